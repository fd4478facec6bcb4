#include "assets/lib/serial/xplring.h"

#include <cstdint>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace {

struct RingDeleter {
  void operator()(XPLRing* r) const { XPLRingDestroy(r); }
};
using Ring = std::unique_ptr<XPLRing, RingDeleter>;

std::string TakeAll(XPLRing* ring) {
  std::string out;
  uint8_t b;
  while (XPLRingTake(ring, &b)) out.push_back(static_cast<char>(b));
  return out;
}

void PutAll(XPLRing* ring, const std::string& bytes) {
  for (char c : bytes) ASSERT_EQ(XPLRingPut(ring, static_cast<uint8_t>(c)), 1);
}

TEST(XPLRing, HoldsCapacityBytesAcrossTheWrap) {
  Ring ring(XPLRingCreate(4));
  ASSERT_NE(ring, nullptr);
  PutAll(ring.get(), "abc");
  EXPECT_EQ(TakeAll(ring.get()), "abc");
  // The next four bytes run past the end of the storage.
  PutAll(ring.get(), "defg");
  EXPECT_EQ(XPLRingPut(ring.get(), 'h'), 0);
  EXPECT_EQ(XPLRingFree(ring.get()), 0);

  std::string peeked;
  uint8_t b;
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_EQ(XPLRingPeek(ring.get(), n, &b), 1);
    peeked.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(peeked, "defg");
  EXPECT_EQ(XPLRingPeek(ring.get(), 5, &b), 0);
  EXPECT_EQ(XPLRingPeek(ring.get(), 0, &b), 0);
  EXPECT_EQ(TakeAll(ring.get()), "defg");
  EXPECT_EQ(XPLRingTake(ring.get(), &b), 0);
}

TEST(XPLRing, UngetUndoesOnlyTheLastTake) {
  Ring ring(XPLRingCreate(2));
  uint8_t b;
  // Storage has 3 bytes: after "ab" and "c" the take of 'c' wraps the read
  // position to the start, so unget must look at the last storage byte.
  PutAll(ring.get(), "ab");
  EXPECT_EQ(TakeAll(ring.get()), "ab");
  PutAll(ring.get(), "c");
  ASSERT_EQ(XPLRingTake(ring.get(), &b), 1);
  EXPECT_EQ(b, 'c');
  EXPECT_EQ(ring->readPos, ring->start);

  EXPECT_EQ(XPLRingUnget(ring.get(), 'x'), 0);
  EXPECT_EQ(XPLRingUnget(ring.get(), 'c'), 1);
  EXPECT_EQ(ring->count, 1);
  PutAll(ring.get(), "d");
  EXPECT_EQ(XPLRingUnget(ring.get(), 'b'), 0);  // full
  EXPECT_EQ(TakeAll(ring.get()), "cd");
}

TEST(XPLRing, UngetPutsBackOnlyBytesTakenSinceTheReset) {
  // A fresh ring: its zeroed storage must not pass for a taken 0 byte.
  Ring fresh(XPLRingCreate(2));
  EXPECT_EQ(XPLRingUnget(fresh.get(), 0), 0);
  EXPECT_EQ(fresh->count, 0);

  // 'z' lands in the last storage byte and is discarded by the reset, which
  // rewinds the read position to just after it.
  Ring ring(XPLRingCreate(2));
  uint8_t b;
  PutAll(ring.get(), "xy");
  EXPECT_EQ(TakeAll(ring.get()), "xy");
  PutAll(ring.get(), "z");
  XPLRingReset(ring.get());
  EXPECT_EQ(XPLRingUnget(ring.get(), 'z'), 0);

  // Two ungets after one take: only the take is undone.
  PutAll(ring.get(), "p");
  ASSERT_EQ(XPLRingTake(ring.get(), &b), 1);
  EXPECT_EQ(XPLRingUnget(ring.get(), 'p'), 1);
  EXPECT_EQ(XPLRingUnget(ring.get(), 'z'), 0);
  EXPECT_EQ(TakeAll(ring.get()), "p");
}

TEST(XPLRing, ResetEmptiesAndRewinds) {
  Ring ring(XPLRingCreate(3));
  PutAll(ring.get(), "ab");
  uint8_t b;
  XPLRingTake(ring.get(), &b);
  XPLRingReset(ring.get());
  EXPECT_EQ(ring->count, 0);
  EXPECT_EQ(ring->readPos, ring->start);
  EXPECT_EQ(ring->writePos, ring->start);
  EXPECT_EQ(XPLRingTake(ring.get(), &b), 0);
  PutAll(ring.get(), "xyz");
  EXPECT_EQ(TakeAll(ring.get()), "xyz");
}

TEST(XPLRing, LargestCapacityCountsItsStorageWithoutOverflow) {
  // Storage of capacity + 1 bytes: for the largest capacity that count
  // does not fit 32 bits. The memory is only touched where bytes go.
  Ring ring(XPLRingCreate(INT32_MAX));
  if (!ring) GTEST_SKIP() << "no memory for the ring";
  uint8_t b = 0;
  PutAll(ring.get(), "ab");
  ASSERT_EQ(XPLRingPeek(ring.get(), 2, &b), 1);
  EXPECT_EQ(b, 'b');
  ASSERT_EQ(XPLRingTake(ring.get(), &b), 1);
  EXPECT_EQ(XPLRingUnget(ring.get(), 'a'), 1);
  EXPECT_EQ(TakeAll(ring.get()), "ab");
}

TEST(XPLRing, RefusesCapacityBelowOne) {
  EXPECT_EQ(XPLRingCreate(0), nullptr);
  EXPECT_EQ(XPLRingCreate(-5), nullptr);
}

}  // namespace
