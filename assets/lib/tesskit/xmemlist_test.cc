/*
 * Exercises the memory list through its public functions, both in memory and through its binary
 * file form. The fixture sets up a list of small records before each of its tests and frees it
 * afterwards. Tests append records by id and then compare the ids read back from head to tail, a
 * walk that also checks the back links, the tail and the count. A derived fixture adds saving and
 * loading through files in a temporary directory. The count limit and the pipe case use lists of
 * their own, which they free themselves.
 */
#include "assets/lib/tesskit/xmemlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer an allocation beyond 256 MiB is reported, so a load
// that lets a forged header decide a large buffer fails the test.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256"; }
#endif

namespace {

using quorvi::testing::TempDir;

// Four bytes of id and four of tag leave no padding, so an element is 8 bytes and two records can
// be compared byte for byte.
struct Rec {
  int32_t id;
  char tag[4];
};

class MemListTest : public ::testing::Test {
 protected:
  void SetUp() override { XMemListInit(&list_, sizeof(Rec)); }
  void TearDown() override { XMemListFree(&list_); }

  void Add(int32_t id) {
    Rec r{id, {'r', static_cast<char>('0' + id % 10), 0, 0}};
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_NE(XMemListAddTail(&list_, &r), nullptr);
  }
  // Ids from head to tail, checking the back links on the way.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    Rec r;
    XMEMLISTNODE* prev = nullptr;
    // The loop header has no step because XMemListGetNext both copies the record of n and returns
    // the node after it. prev must be set before that call overwrites n.
    for (XMEMLISTNODE* n = XMemListGetHead(&list_); n != nullptr;) {
      EXPECT_EQ(n->prev, prev);
      prev = n;
      n = XMemListGetNext(&list_, n, &r);
      ids.push_back(r.id);
    }
    // prev is now the last node visited, or null if the list was empty, so this holds for an empty
    // list too.
    EXPECT_EQ(XMemListGetTail(&list_), prev);
    EXPECT_EQ(static_cast<size_t>(XMemListGetCount(&list_)), ids.size());
    return ids;
  }

  XMEMLIST list_{};
};

TEST_F(MemListTest, AddWalkAndPosition) {
  for (int i = 1; i <= 3; ++i) Add(i);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));
  // With three elements the valid positions are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(XMemListGetAt(&list_, 3), nullptr);
  EXPECT_EQ(XMemListGetAt(&list_, -1), nullptr);
  Rec r;
  XMemListGetData(&list_, XMemListGetAt(&list_, 1), &r);
  EXPECT_EQ(r.id, 2);

  // Walking backwards from the tail.
  std::vector<int32_t> back;
  for (XMEMLISTNODE* n = XMemListGetTail(&list_); n != nullptr;) {
    n = XMemListGetPrev(&list_, n, &r);
    back.push_back(r.id);
  }
  EXPECT_EQ(back, (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(MemListTest, ElementsAreCopies) {
  Rec r{7, {'a', 0, 0, 0}};
  XMEMLISTNODE* n = XMemListAddHead(&list_, &r);
  // Changing the caller's record after the add must not reach the list: the element still reads 7
  // until XMemListSetData stores 99.
  r.id = 99;
  Rec out;
  XMemListGetData(&list_, n, &out);
  EXPECT_EQ(out.id, 7);
  XMemListSetData(&list_, n, &r);
  ASSERT_EQ(XMemListGetHeadData(&list_, &out), 1);
  EXPECT_EQ(out.id, 99);
}

TEST_F(MemListTest, InsertAtEndsAndInside) {
  Add(2);
  Rec r{1, {}};
  XMemListInsertBefore(&list_, XMemListGetHead(&list_), &r);
  r.id = 4;
  XMemListInsertAfter(&list_, XMemListGetTail(&list_), &r);
  r.id = 3;
  // The list is 1, 2, 4 here, so position 1 holds 2 and the new 3 goes between 2 and 4.
  XMemListInsertAfter(&list_, XMemListGetAt(&list_, 1), &r);
  r.id = 0;
  XMemListInsertBefore(&list_, nullptr, &r);
  r.id = 5;
  XMemListInsertAfter(&list_, nullptr, &r);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(MemListTest, RemoveHeadTailAndInner) {
  Rec out{};
  XMemListRemoveHead(&list_, &out);  // empty list: nothing happens
  XMemListRemoveTail(&list_, nullptr);
  EXPECT_EQ(XMemListIsEmpty(&list_), 1);

  // Removing the only element has to reset both ends, not just the one named in the call.
  Add(1);
  XMemListRemoveHead(&list_, &out);
  EXPECT_EQ(out.id, 1);
  EXPECT_EQ(XMemListGetHead(&list_), nullptr);
  EXPECT_EQ(XMemListGetTail(&list_), nullptr);
  EXPECT_EQ(XMemListGetCount(&list_), 0);

  for (int i = 1; i <= 4; ++i) Add(i);
  XMemListRemoveTail(&list_, &out);
  EXPECT_EQ(out.id, 4);
  // After the tail is gone the list is 1, 2, 3; position 1 is the inner node 2, whose two
  // neighbours must be joined.
  XMemListRemove(&list_, XMemListGetAt(&list_, 1));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3}));
  XMemListRemove(&list_, XMemListGetHead(&list_));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3}));
}

TEST_F(MemListTest, FindByBytesAndTest) {
  for (int i = 1; i <= 4; ++i) Add(i);
  int32_t three = 3;
  // The id is the first member of Rec, so matching the leading four bytes matches the id alone and
  // ignores the tag.
  XMEMLISTNODE* n = XMemListFind(&list_, &three, sizeof three, nullptr);
  ASSERT_EQ(n, XMemListGetAt(&list_, 2));
  // The search starts at id 4, past the match, and must not wrap round to the head.
  EXPECT_EQ(XMemListFind(&list_, &three, sizeof three, XMemListGetAt(&list_, 3)), nullptr);
  EXPECT_EQ(XMemListFind(&list_, &three, 0, nullptr), XMemListGetHead(&list_));
  EXPECT_EQ(XMemListFind(&list_, &three, 0, n), n);
  // 64 bytes are more than an 8-byte element holds, so no element can begin with them.
  char big[64] = {};
  EXPECT_EQ(XMemListFind(&list_, big, sizeof big, nullptr), nullptr);

  // Without captures the lambda converts to the plain function pointer XMemListTest; the call
  // counter travels through pUser instead.
  auto even = [](void* user, const void* e) {
    ++*static_cast<int*>(user);
    return static_cast<const Rec*>(e)->id % 2 == 0 ? 0 : 1;
  };
  int calls = 0;
  EXPECT_EQ(XMemListFindIf(&list_, &calls, even, nullptr), XMemListGetAt(&list_, 1));
  // Ids 1 and 2 are tested, and the search stops at the first 0 returned.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(XMemListFindIf(&list_, &calls, even, XMemListGetAt(&list_, 2)),
            XMemListGetAt(&list_, 3));
}

TEST_F(MemListTest, FreeMarksNotInUseAndClearKeepsSize) {
  Add(1);
  XMemListClear(&list_);
  EXPECT_EQ(XMemListGetSize(&list_), static_cast<int32_t>(sizeof(Rec)));
  EXPECT_EQ(XMemListGetHead(&list_), nullptr);
  Add(2);
  // TearDown frees the list again, so XMemListFree has to accept a list that is already freed.
  XMemListFree(&list_);
  EXPECT_EQ(XMemListGetSize(&list_), 0);
  EXPECT_EQ(XMemListGetCount(&list_), 0);
  EXPECT_EQ(XMemListLock(&list_), &list_);
  EXPECT_EQ(XMemListUnlock(&list_), &list_);
}

// The count is an int16_t, so one add beyond 32767 would turn it negative. One-byte elements keep
// the full list small.
TEST(MemListLimit, CountNeverWraps) {
  XMEMLIST list{};
  XMemListInit(&list, 1);
  char c = 'x';
  for (int i = 0; i < XMEMLIST_MAX_COUNT; ++i) ASSERT_NE(XMemListAddTail(&list, &c), nullptr);
  EXPECT_EQ(XMemListAddTail(&list, &c), nullptr);
  EXPECT_EQ(XMemListAddHead(&list, &c), nullptr);
  EXPECT_EQ(XMemListInsertAfter(&list, list.head, &c), nullptr);
  EXPECT_EQ(XMemListGetCount(&list), XMEMLIST_MAX_COUNT);
  XMemListFree(&list);
}

class MemListFileTest : public MemListTest {
 protected:
  std::string Save() {
    std::string path = dir_.File("list.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(XMemListSave(f, &list_), 1);
    // Closing flushes the buffered output, so it must come before the file is read back.
    std::fclose(f);
    return TempDir::Read(path);
  }
  // Loads bytes into a fresh list, returning the result of XMemListLoad.
  int Load(const std::string& bytes, XMEMLIST* out) {
    std::string path = dir_.Write("in.bin", bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    int result = XMemListLoad(f, out);
    std::fclose(f);
    return result;
  }
  TempDir dir_;
};

TEST_F(MemListFileTest, SavedBytesAreLittleEndian) {
  Add(1);
  Add(2);
  std::string bytes = Save();
  ASSERT_EQ(bytes.size(), 6 + 2 * sizeof(Rec));
  // The length is given because the literal contains zero bytes: element size 8 in four bytes,
  // then count 2 in two.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x08\x00\x00\x00\x02\x00", 6));
  EXPECT_EQ(bytes.substr(6, 4), std::string("\x01\x00\x00\x00", 4));
}

TEST_F(MemListFileTest, RoundTrip) {
  for (int i = 1; i <= 5; ++i) Add(i);
  std::string bytes = Save();
  // Zeroed but never initialised with a size: the load takes cbData from the file.
  XMEMLIST back{};
  ASSERT_EQ(Load(bytes, &back), 1);
  EXPECT_EQ(XMemListGetSize(&back), static_cast<int32_t>(sizeof(Rec)));
  EXPECT_EQ(XMemListGetCount(&back), 5);
  Rec a, b;
  for (XMEMLISTNODE *x = list_.head, *y = back.head; x != nullptr; x = x->next, y = y->next) {
    ASSERT_NE(y, nullptr);
    XMemListGetData(&list_, x, &a);
    XMemListGetData(&back, y, &b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&a), sizeof a),
              std::string(reinterpret_cast<char*>(&b), sizeof b));
  }
  // Loading again into a list in use replaces its elements.
  ASSERT_EQ(Load(bytes, &back), 1);
  EXPECT_EQ(XMemListGetCount(&back), 5);
  XMemListFree(&back);
}

TEST_F(MemListFileTest, BadFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    int32_t count;
  };
  const std::string header4 = std::string("\x04\x00\x00\x00", 4);
  // Elements are 4 bytes unless a case gives its own size. Two of them need 8 bytes, so "abcdef"
  // ends inside the second, and the first must not remain in the list. The bytes ff 7f claim 32767
  // elements, and ff ff read as -1. A count of zero is a valid file, so it gives result 1 with an
  // empty list.
  const Case cases[] = {
      {"empty file", "", 0, 0},
      {"header cut short", std::string("\x04\x00\x00", 3), 0, 0},
      {"count missing", header4, 0, 0},
      {"count zero", header4 + std::string("\x00\x00", 2), 1, 0},
      {"cut inside elements", header4 + std::string("\x02\x00", 2) + "abcdef", 0, 0},
      {"count claims more", header4 + std::string("\xff\x7f", 2) + "abcd", 0, 0},
      {"negative count", header4 + std::string("\xff\xff", 2) + "abcd", 0, 0},
      {"negative size", std::string("\xff\xff\xff\xff\x01\x00", 6) + "abcd", 0, 0},
      {"element size far beyond the file", std::string("\xff\xff\xff\x7f\x01\x00", 6) + "abcd", 0,
       0},
      {"exact", header4 + std::string("\x02\x00", 2) + "abcdefgh", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMEMLIST l{};
    EXPECT_EQ(Load(c.bytes, &l), c.result);
    EXPECT_EQ(XMemListGetCount(&l), c.count);
    if (c.count == 0) {
      EXPECT_EQ(XMemListGetHead(&l), nullptr);
    }
    XMemListFree(&l);
  }
}

// A stream that cannot tell its length (a pipe) holding a header that claims a
// 2 GiB element and then ends: the load fails without reserving that much.
TEST(MemListPipe, ElementBeyondTheStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = std::string("\xff\xff\xff\x7f\x01\x00", 6) + "abcd";
  // Ten bytes fit in the pipe's buffer, so the write finishes although nothing is reading yet.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The reader sees the end of the stream only once the write end is closed; left open, the load
  // could block.
  close(fds[1]);
  FILE* f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  XMEMLIST l{};
  EXPECT_EQ(XMemListLoad(f, &l), 0);
  EXPECT_EQ(XMemListGetCount(&l), 0);
  // The stream took over fds[0] in fdopen, so this closes the read end as well.
  std::fclose(f);
  XMemListFree(&l);
}

}  // namespace
