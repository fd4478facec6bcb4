// Table of the storage a Q program may reach through pointers: variables,
// arrays, text buffers, MALLOC blocks and host variables. Every load and
// store through a pointer is checked against the regions alive here.
// Process-wide, like the shared symbol space; one thread at a time.
#ifndef QUORVI_ASSETS_LIB_Q_QMEMORY_H_
#define QUORVI_ASSETS_LIB_Q_QMEMORY_H_

#include <cstddef>

enum QRegionKind {
  kQRegionVariable = 1,  // scalar slot of a variable
  kQRegionText = 2,      // owned text buffer
  kQRegionArray = 3,     // array storage of a variable
  kQRegionMalloc = 4,    // block from MALLOC
  kQRegionHost = 5,      // storage of a host variable
  kQRegionOwned = 6,     // storage whose live parts its owner tells (QMemAddOwned)
};

// For a region of kQRegionOwned: the bytes alive from offset (inside the
// region) to the end of the live part that holds it, 0 when none does.
typedef size_t (*QMemRoom)(const void* owner, size_t offset);

// Adds a region; the same base added twice is counted and must be removed
// as often.
void QMemAdd(const void* base, size_t size, QRegionKind kind);
// Adds the storage of a text array: a table of element pointers and then
// the element buffers, each cellSize bytes, from cellsFrom bytes on.
void QMemAddCells(const void* base, size_t size, size_t cellsFrom, size_t cellSize);
// Adds a region whose live parts change without table work: every check
// inside it asks room(owner, offset).
void QMemAddOwned(const void* base, size_t size, QMemRoom room, const void* owner);
void QMemRemove(const void* base);
// Drops every entry of regions that begin in [base, base + size), when that
// storage is finally freed.
void QMemForget(const void* base, size_t size);
// Bytes from addr to the end of the live region that holds it, 0 when no
// region holds it.
size_t QMemAvail(const void* addr);
// Room for a text at addr: as QMemAvail, but inside the element buffers of
// a text array only up to the end of the element that holds addr.
size_t QMemTextRoom(const void* addr);
// True when [addr, addr + n) lies in one live region.
bool QMemCheck(const void* addr, size_t n);
// True when base is the start of a live region of that kind.
bool QMemIsBlock(const void* base, QRegionKind kind);

#endif  // QUORVI_ASSETS_LIB_Q_QMEMORY_H_
