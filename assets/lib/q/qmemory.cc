// Live storage regions, kept in an ordered map by start address.
#include "assets/lib/q/qmemory.h"

#include <cstdint>
#include <map>

namespace {

struct Region {
  size_t size;
  QRegionKind kind;
  int count;
};

std::map<uintptr_t, Region>& regions() {
  static std::map<uintptr_t, Region>* table = new std::map<uintptr_t, Region>();
  return *table;
}

}  // namespace

void QMemAdd(const void* base, size_t size, QRegionKind kind) {
  if (base == nullptr) return;
  auto& table = regions();
  auto it = table.find(reinterpret_cast<uintptr_t>(base));
  if (it != table.end()) {
    if (size > it->second.size) it->second.size = size;
    it->second.count++;
    return;
  }
  table.emplace(reinterpret_cast<uintptr_t>(base), Region{size, kind, 1});
}

void QMemRemove(const void* base) {
  if (base == nullptr) return;
  auto& table = regions();
  auto it = table.find(reinterpret_cast<uintptr_t>(base));
  if (it == table.end()) return;
  if (--it->second.count <= 0) table.erase(it);
}

size_t QMemAvail(const void* addr) {
  auto& table = regions();
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  auto it = table.upper_bound(a);
  if (it == table.begin()) return 0;
  --it;
  uintptr_t end = it->first + it->second.size;
  return a < end ? end - a : 0;
}

bool QMemCheck(const void* addr, size_t n) {
  if (addr == nullptr) return false;
  return QMemAvail(addr) >= n && n > 0;
}

bool QMemIsBlock(const void* base, QRegionKind kind) {
  auto& table = regions();
  auto it = table.find(reinterpret_cast<uintptr_t>(base));
  return it != table.end() && it->second.kind == kind;
}
