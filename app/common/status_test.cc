/*
 * Tests status values through their public interface: creation by code, copying, moving, the text
 * form and the limits of the message length. Replaced array allocation operators count heap
 * blocks, so a test takes the count before an operation and compares it afterwards. The text form
 * serves as the main probe, since it shows the code prefix and the stored message together. The
 * death tests cover the two contract checks that end the process.
 */
#include "app/common/status.h"

#include <atomic>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

// Counts array allocations (the kind a status block uses) so the tests can
// show that OK statuses make none.
static std::atomic<long> g_allocations{0};

// Replaces the array form for the whole test program. Strings allocate through the non-array form,
// so building expected texts or calling toString does not disturb the count.
void* operator new[](std::size_t n) {
  ++g_allocations;
  return ::operator new(n);
}
// Both array deletes must be replaced along with the new, because the memory came from the
// non-array operator and has to go back to its counterpart.
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace quorvi {
namespace {

// Copying and assigning OK only passes a null pointer around, so the count must not change even
// after the destructors have run.
TEST(StatusTest, OkCarriesNothingAndAllocatesNothing) {
  long before = g_allocations;
  {
    Status a;
    Status b = Status::OK();
    Status c(a);
    b = c;
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(Status::kOk, b.code());
    EXPECT_FALSE(c.isOkInfo());
  }
  EXPECT_EQ(before, g_allocations);
  EXPECT_EQ("OK", Status().toString());
}

TEST(StatusTest, FailureCostsOneAllocationPerCopy) {
  Status s = Status::Failed("x");
  // The count is taken after the source exists, so only the block of the copy is measured.
  long before = g_allocations;
  Status copy(s);
  EXPECT_EQ(before + 1, g_allocations);
}

// Moving hands the block on: no allocation, the source becomes OK, and a
// target that held an error of its own frees it (the leak check sees that).
TEST(StatusTest, MovingAnErrorTakesItsBlockOver) {
  // Standard containers such as std::vector move elements on growth only if the move cannot throw;
  // otherwise they copy, at one allocation per error status.
  static_assert(std::is_nothrow_move_constructible<Status>::value, "noexcept move");
  static_assert(std::is_nothrow_move_assignable<Status>::value, "noexcept move");
  Status s = Status::Failed("Buzzer Cfg.");
  Status other = Status::Unexpected("old");
  Status ok;
  // All blocks exist by now, so the final comparison covers every move below.
  long before = g_allocations;

  Status moved(std::move(s));
  EXPECT_TRUE(s.ok());
  EXPECT_EQ("OK", s.toString());
  EXPECT_EQ("Failed: Buzzer Cfg.", moved.toString());

  other = std::move(moved);  // over an error
  EXPECT_TRUE(moved.ok());
  EXPECT_EQ("Failed: Buzzer Cfg.", other.toString());

  ok = std::move(other);  // over OK
  EXPECT_TRUE(other.ok());
  EXPECT_EQ("Failed: Buzzer Cfg.", ok.toString());

  // Going through a reference makes this a self-move. The address check in the move assignment
  // must stop it; without that check the block would be freed and the message lost.
  Status& self = ok;
  ok = std::move(self);
  EXPECT_EQ("Failed: Buzzer Cfg.", ok.toString());

  // The source was emptied earlier, so null replaces null.
  s = std::move(moved);  // OK over OK
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(before, g_allocations);
}

// One row ties a factory to everything derived from its code. The type of make picks the C string
// overload, since each factory name also has a std::string one.
struct FactoryCase {
  Status (*make)(const char*, const char*);
  bool (Status::*is)() const;
  Status::eCode code;
  const char* prefix;
  bool ok;
};

TEST(StatusTest, EveryFactoryHasItsCodePredicateAndPrefix) {
  const FactoryCase cases[] = {
      {&Status::OkInfo, &Status::isOkInfo, Status::kOkInfo, "OK: ", true},
      {&Status::Aborted, &Status::isAborted, Status::kAborted, "Aborted: ", false},
      {&Status::AccessDenied, &Status::isAccessDenied, Status::kAccessDenied,
       "Access denied: ", false},
      {&Status::Failed, &Status::isFailed, Status::kFailed, "Failed: ", false},
      {&Status::InvalidArgument, &Status::isInvalidArgument, Status::kInvalidArgument,
       "Invalid argument: ", false},
      {&Status::InvalidHandle, &Status::isInvalidHandle, Status::kInvalidHandle,
       "Invalid handle: ", false},
      {&Status::InvalidPointer, &Status::isInvalidPointer, Status::kInvalidPointer,
       "Invalid pointer: ", false},
      {&Status::NoInterface, &Status::isNoInterface, Status::kNoInterface, "No interface: ", false},
      {&Status::NotImplemented, &Status::isNotImplemented, Status::kNotImplemented,
       "Not implemented: ", false},
      {&Status::OutOfMemory, &Status::isOutOfMemory, Status::kOutOfMemory,
       "Out of memory: ", false},
      {&Status::PendingOperation, &Status::isPendingOperation, Status::kPendingOperation,
       "Pending operation: ", false},
      {&Status::Unexpected, &Status::isUnexpected, Status::kUnexpected, "Unexpected: ", false},
      {&Status::Forbidden, &Status::isForbidden, Status::kForbidden, "Forbidden: ", false},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    // A call through a function pointer gets no default arguments, so the null detail is spelled
    // out.
    Status s = c.make("done", nullptr);
    EXPECT_EQ(c.code, s.code());
    EXPECT_EQ(static_cast<int>(c.code), static_cast<int>(s.code()));
    EXPECT_TRUE((s.*c.is)());
    EXPECT_EQ(c.ok, s.ok());
    EXPECT_EQ(std::string(c.prefix) + "done", s.toString());
    // Only its own predicate answers.
    int hits = 0;
    // Runs every predicate on this one status; a total of 1 shows that no two factories share a
    // code.
    for (const FactoryCase& o : cases) hits += (s.*o.is)() ? 1 : 0;
    EXPECT_EQ(1, hits);
  }
}

TEST(StatusTest, DetailComposition) {
  EXPECT_EQ("Failed: can not close com port", Status::Failed("can not close com port").toString());
  // The separator is added whatever the text ends with, hence the double colon: 18 bytes of text,
  // 2 of separator and 4 of detail make a 24-byte message.
  EXPECT_EQ("Failed: Unknown parameter:: mode",
            Status::Failed("Unknown parameter:", "mode").toString());
  // An empty detail is the same as none.
  EXPECT_EQ("Failed: text", Status::Failed("text", "").toString());
  // The string overload turns an empty detail into null while the C string overload measures it as
  // 0 bytes; both end up without a separator.
  EXPECT_EQ("Failed: text", Status::Failed(std::string("text"), std::string()).toString());
  EXPECT_EQ("Failed: a: b", Status::Failed(std::string("a"), std::string("b")).toString());
  // An empty message is valid: the block holds only its header, and the text is the bare prefix.
  EXPECT_EQ("Not implemented: ", Status::NotImplemented("", "").toString());
  // The string overload measures with strlen: an embedded NUL ends the text.
  EXPECT_EQ("Failed: ab: cd",
            Status::Failed(std::string("ab\0xy", 5), std::string("cd\0zz", 5)).toString());
}

// The source is overwritten and then destroyed before the last look at the copy, so a shared block
// would show up as freed memory.
TEST(StatusTest, CopiesAreDeep) {
  Status copy;
  {
    Status src = Status::InvalidArgument("bad", "value");
    copy = src;
    Status constructed(src);
    src = Status::OK();
    EXPECT_EQ("Invalid argument: bad: value", constructed.toString());
  }
  EXPECT_EQ("Invalid argument: bad: value", copy.toString());

  Status& alias = copy;
  // Self-assignment returns early because both sides hold the same pointer.
  copy = alias;
  EXPECT_EQ("Invalid argument: bad: value", copy.toString());

  // Moving in a temporary OK frees the old block and leaves the null pointer.
  copy = Status();
  EXPECT_TRUE(copy.ok());
  EXPECT_EQ("OK", copy.toString());
}

// Codes past the prefix table still work and count as failures. 20 prints as 0x14, and 255, the
// largest value the code byte can hold, prints as 0xff.
TEST(StatusTest, UnknownCodePrintsInHex) {
  Status s(static_cast<Status::eCode>(20), "odd");
  EXPECT_EQ(static_cast<Status::eCode>(20), s.code());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ("Unknown code(0x14): odd", s.toString());
  EXPECT_EQ("Unknown code(0xff): ", Status(static_cast<Status::eCode>(255), "").toString());
}

// Without the cut, 70000 would wrap in the 16-bit length field to 4464; with it, the first 65535
// bytes survive.
TEST(StatusTest, OverlongMessageIsCutToTheLengthField) {
  const std::string prefix = "Failed: ";
  std::string text(70000, 'a');
  Status s = Status::Failed(text.c_str());
  EXPECT_EQ(prefix + std::string(65535, 'a'), s.toString());

  // Exactly at the limit nothing is lost; the detail is cut, not the text.
  std::string main(65533, 'm');
  // 65533 bytes of text plus the 2 of the separator fill the block exactly, so nothing of the
  // detail remains.
  EXPECT_EQ(prefix + main + ": ", Status::Failed(main.c_str(), "detail").toString());
  // 65532 + 2 + 1 is exactly 65535, the longest message that is kept whole.
  std::string edge(65535 - 3, 'e');
  EXPECT_EQ(prefix + edge + ": d", Status::Failed(edge.c_str(), "d").toString());
  // A copy of the largest block needs 65539 bytes with its header, which must be computed wider
  // than 16 bits.
  Status copy(s);
  EXPECT_EQ(s.toString(), copy.toString());
}

// The patterns pin the position of each assert in status.cc as well as its expression, so moving
// either assert means updating them here.
TEST(StatusDeathTest, ContractViolationsEndTheProcess) {
  EXPECT_DEATH(Status(Status::kOk, "msg"), "app/common/status.cc:57:.*kOk != code");
  EXPECT_DEATH(Status(Status::kFailed, nullptr), "app/common/status.cc:96:.*nullptr != pszMsg");
}

}  // namespace
}  // namespace quorvi
