// Live storage regions, kept in an ordered map by start address.
#include "assets/lib/q/qmemory.h"

#include <cstdint>
#include <map>

namespace {

struct Region {
  size_t size;
  QRegionKind kind;
  int count;
  size_t cellsFrom;  // text arrays: where the element buffers begin
  size_t cellSize;   // and the size of each; 0 for other regions
  QMemRoom room;     // kQRegionOwned: what is alive inside, told by owner
  const void* owner;
};

using Table = std::map<uintptr_t, Region>;

Table& regions() {
  // Allocated once and never deleted, so code that runs during static destruction can still use
  // the table.
  static Table* table = new Table();
  return *table;
}

// Entries found by base lately: text buffers of cells and locals come and
// go at the same few addresses, so most finds hit here.
const int kRecent = 256;
uintptr_t g_recentBase[kRecent];
// Map iterators stay valid while other entries come and go, so a slot goes stale only when its own
// entry is erased.
Table::iterator g_recent[kRecent];

// Bases 2048 bytes apart share a slot: 0x1000 and 0x1800 both give 0, and the later find takes it
// over.
int recentSlot(uintptr_t base) { return static_cast<int>((base >> 3) % kRecent); }

Table::iterator find(uintptr_t base) {
  Table& table = regions();
  int i = recentSlot(base);
  // Base 0 marks an empty slot, so it must not count as a hit.
  if (g_recentBase[i] == base && base != 0) return g_recent[i];
  auto it = table.find(base);
  if (it != table.end()) {
    g_recentBase[i] = base;
    g_recent[i] = it;
  }
  return it;
}

void erase(Table::iterator it) {
  int i = recentSlot(it->first);
  // Without this a later find of the same base would return an iterator to an erased entry.
  if (g_recentBase[i] == it->first) g_recentBase[i] = 0;
  regions().erase(it);
}

// The live region that holds addr, or none.
const std::pair<const uintptr_t, Region>* holder(const void* addr) {
  auto& table = regions();
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  // The first region that starts after addr; the one before it is the only candidate, and none
  // exists if this is already the first.
  auto it = table.upper_bound(a);
  if (it == table.begin()) return nullptr;
  --it;
  return it->second.count > 0 && a < it->first + it->second.size ? &*it : nullptr;
}

}  // namespace

void QMemAdd(const void* base, size_t size, QRegionKind kind) {
  if (base == nullptr) return;
  auto& table = regions();
  auto it = find(reinterpret_cast<uintptr_t>(base));
  if (it != table.end()) {
    // A repeated add can only widen the region, and the kind of the first add stays.
    if (size > it->second.size) it->second.size = size;
    it->second.count++;
    return;
  }
  table.emplace(reinterpret_cast<uintptr_t>(base), Region{size, kind, 1, 0, 0, nullptr, nullptr});
}

void QMemAddCells(const void* base, size_t size, size_t cellsFrom, size_t cellSize) {
  QMemAdd(base, size, kQRegionArray);
  if (base == nullptr) return;
  // The entry exists by now; the null check above keeps the index operator from creating one at
  // address 0.
  Region& r = regions()[reinterpret_cast<uintptr_t>(base)];
  r.cellsFrom = cellsFrom;
  r.cellSize = cellSize;
}

void QMemRemove(const void* base) {
  if (base == nullptr) return;
  auto& table = regions();
  auto it = find(reinterpret_cast<uintptr_t>(base));
  if (it == table.end()) return;
  if (--it->second.count <= 0) erase(it);
}

void QMemAddOwned(const void* base, size_t size, QMemRoom room, const void* owner) {
  if (base == nullptr) return;
  QMemAdd(base, size, kQRegionOwned);
  Region& r = regions()[reinterpret_cast<uintptr_t>(base)];
  r.room = room;
  r.owner = owner;
}

void QMemForget(const void* base, size_t size) {
  auto& table = regions();
  uintptr_t b = reinterpret_cast<uintptr_t>(base);
  // Matches by start address alone and ignores counts, so a region added several times goes at
  // once.
  auto it = table.lower_bound(b);
  while (it != table.end() && it->first < b + size) erase(it++);
}

size_t QMemAvail(const void* addr) {
  auto* h = holder(addr);
  if (h == nullptr) return 0;
  uintptr_t off = reinterpret_cast<uintptr_t>(addr) - h->first;
  if (h->second.room != nullptr) return h->second.room(h->second.owner, off);
  return h->second.size - off;
}

size_t QMemTextRoom(const void* addr) {
  auto* h = holder(addr);
  if (h == nullptr) return 0;
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  size_t off = a - h->first;
  const Region& r = h->second;
  if (r.room != nullptr) return r.room(r.owner, off);
  size_t room = r.size - off;
  // With cellsFrom 24, cellSize 10 and size 54, offset 37 leaves 17 bytes in the region but 10 -
  // 13 % 10 = 7 in its element, so 7 is returned. Offsets in the pointer table before cellsFrom
  // get no such cap.
  if (r.cellSize != 0 && off >= r.cellsFrom) {
    size_t inCell = r.cellSize - (off - r.cellsFrom) % r.cellSize;
    if (inCell < room) room = inCell;
  }
  return room;
}

bool QMemCheck(const void* addr, size_t n) {
  if (addr == nullptr) return false;
  // A length of 0 fails too, and comparing against the room left avoids an addr + n that could
  // overflow.
  return QMemAvail(addr) >= n && n > 0;
}

bool QMemIsBlock(const void* base, QRegionKind kind) {
  auto& table = regions();
  auto it = table.find(reinterpret_cast<uintptr_t>(base));
  // Only the exact start matches; a pointer into the middle of a block gives false.
  return it != table.end() && it->second.count > 0 && it->second.kind == kind;
}
