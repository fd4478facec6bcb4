// Receive ring of a serial port: a byte queue of fixed capacity whose
// storage (capacity + 1 bytes) follows the header in one allocation.
// Positions wrap from the last storage byte to the first.
#ifndef QUORVI_ASSETS_LIB_SERIAL_XPLRING_H_
#define QUORVI_ASSETS_LIB_SERIAL_XPLRING_H_

#include <cstdint>

struct XPLRing {
  int32_t capacity;  // at most this many bytes are held
  int32_t count;     // bytes held
  uint8_t* start;    // first storage byte
  uint8_t* readPos;
  uint8_t* writePos;
  int32_t undoable;  // takes since the last reset that unget may still undo
  // capacity + 1 storage bytes follow.
};

// A new empty ring, or null when capacity is below 1 or memory runs out.
XPLRing* XPLRingCreate(int32_t capacity);
void XPLRingDestroy(XPLRing* ring);
// Empties the ring: count 0, both positions at the start, nothing to undo.
void XPLRingReset(XPLRing* ring);
// Free space: capacity - count.
int32_t XPLRingFree(const XPLRing* ring);
// Appends a byte; 0 when the ring is full.
int32_t XPLRingPut(XPLRing* ring, uint8_t byte);
// Takes the oldest byte; 0 when empty.
int32_t XPLRingTake(XPLRing* ring, uint8_t* byte);
// The n-th held byte (1 = oldest) without taking it; 0 when n is out of range.
int32_t XPLRingPeek(const XPLRing* ring, int32_t n, uint8_t* byte);
// Undoes the last take when byte is the byte before the read position;
// 0 when it is not, when the ring is full, or when no take since the last
// reset is left to undo (the byte there was never taken, or was flushed).
int32_t XPLRingUnget(XPLRing* ring, uint8_t byte);

#endif  // QUORVI_ASSETS_LIB_SERIAL_XPLRING_H_
