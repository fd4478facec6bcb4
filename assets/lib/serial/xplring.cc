/*
 * Bytes enter at the write position and leave at the read position; both move forward modulo
 * capacity + 1, while count alone decides full and empty. A take leaves its byte in storage, so
 * unget only steps the read position back. Nothing here locks, so threads sharing a ring must
 * serialize their calls.
 */
#include "assets/lib/serial/xplring.h"

#include <cstdlib>

namespace {

// Storage bytes: one more than the capacity, which for the largest
// capacity does not fit 32 bits.
int64_t Slots(const XPLRing* ring) { return static_cast<int64_t>(ring->capacity) + 1; }

// by must not be negative, as % would keep the sign. With capacity 2, offset 2 plus 1 gives 3 % 3
// = 0.
uint8_t* Advance(const XPLRing* ring, uint8_t* p, int32_t by) {
  return ring->start + (p - ring->start + by) % Slots(ring);
}

uint8_t* Back(const XPLRing* ring, uint8_t* p) {
  return p == ring->start ? ring->start + ring->capacity : p - 1;
}

}  // namespace

XPLRing* XPLRingCreate(int32_t capacity) {
  if (capacity < 1) return nullptr;
  void* mem = std::calloc(1, sizeof(XPLRing) + static_cast<size_t>(capacity) + 1);
  if (!mem) return nullptr;
  XPLRing* ring = static_cast<XPLRing*>(mem);
  ring->capacity = capacity;
  ring->start = reinterpret_cast<uint8_t*>(ring + 1);
  XPLRingReset(ring);
  return ring;
}

// Header and storage are one block, so a single free releases both.
void XPLRingDestroy(XPLRing* ring) { std::free(ring); }

void XPLRingReset(XPLRing* ring) {
  ring->count = 0;
  ring->readPos = ring->start;
  ring->writePos = ring->start;
  ring->undoable = 0;
}

int32_t XPLRingFree(const XPLRing* ring) { return ring->capacity - ring->count; }

int32_t XPLRingPut(XPLRing* ring, uint8_t byte) {
  if (ring->count == ring->capacity) return 0;
  *ring->writePos = byte;
  ring->writePos = Advance(ring, ring->writePos, 1);
  ++ring->count;
  return 1;
}

int32_t XPLRingTake(XPLRing* ring, uint8_t* byte) {
  if (ring->count == 0) return 0;
  *byte = *ring->readPos;
  ring->readPos = Advance(ring, ring->readPos, 1);
  --ring->count;
  // More ungets than the capacity never fit, so the count stops there.
  if (ring->undoable < ring->capacity) ++ring->undoable;
  return 1;
}

int32_t XPLRingPeek(const XPLRing* ring, int32_t n, uint8_t* byte) {
  if (n < 1 || n > ring->count) return 0;
  *byte = *Advance(ring, ring->readPos, n - 1);
  return 1;
}

int32_t XPLRingUnget(XPLRing* ring, uint8_t byte) {
  if (ring->count == ring->capacity || ring->undoable == 0) return 0;
  // With count below capacity at least two slots are free, so later puts have not overwritten the
  // last taken byte.
  uint8_t* before = Back(ring, ring->readPos);
  if (*before != byte) return 0;
  ring->readPos = before;
  ++ring->count;
  --ring->undoable;
  return 1;
}
