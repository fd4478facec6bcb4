// Counts the allocations a program makes through operator new, for tests
// and benchmarks that hold code to an allocation budget. The header replaces
// the global operator new and delete, so a program includes it in exactly
// one source file. The count is process-wide and not meant for threads
// that allocate while a count is being taken.
#ifndef QUORVI_TESTING_ALLOC_COUNT_H_
#define QUORVI_TESTING_ALLOC_COUNT_H_

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quorvi {
namespace testing {

inline std::atomic<long>& allocationCounter() {
  static std::atomic<long> count{0};
  return count;
}

// Allocations made through operator new so far.
inline long allocationCount() { return allocationCounter().load(std::memory_order_relaxed); }

}  // namespace testing
}  // namespace quorvi

// All out of line, so that the compiler does not see malloc behind a new or
// free behind a delete and warn of a mismatch where they meet.
__attribute__((noinline)) void* operator new(std::size_t size) {
  quorvi::testing::allocationCounter().fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  quorvi::testing::allocationCounter().fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
__attribute__((noinline)) void* operator new[](std::size_t size,
                                               const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Over-aligned types (libbson's document header is one).
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t align) {
  quorvi::testing::allocationCounter().fetch_add(1, std::memory_order_relaxed);
  void* p = nullptr;
  const std::size_t a = static_cast<std::size_t>(align);
  if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return p;
}
__attribute__((noinline)) void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif  // QUORVI_TESTING_ALLOC_COUNT_H_
