/*
 * Checks the hash table's index function, creation, storage modes and assertion texts. Most tests
 * create a table, drive it through insert, get and remove, and destroy it again. Output pointers
 * are often preset to a bogus non-null value, so a null seen afterwards proves that the call wrote
 * it. The fixture runs one sequence over two table sizes; the other tests use tables of their own.
 */
#include "assets/lib/tesskit/xhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(HashIndex, KnownValues) {
  struct Case {
    const char* key;
    uint32_t size;
    uint32_t index;
  };
  const Case cases[] = {
      {"A", 1000, 630},       {"AB", 1000, 936}, {"TOPIC", 1000, 757},
      {"GENERAL", 1000, 540}, {"", 1000, 0},     {"anything", 1, 0},
  };
  // The exact indexes pin the hash function. With size 1 the only valid index is 0, whatever the
  // key.
  for (const Case& c : cases) EXPECT_EQ(calcHashIndex(c.key, c.size), c.index) << c.key;
  // Bytes above 127 are taken as unsigned.
  EXPECT_LT(calcHashIndex("\xff\xfe\x80", 1000), 1000u);
}

TEST(HashCreate, RefusesEmptyTableAndIgnoresBlockSizeOutsideBlockMode) {
  XHASH* h = reinterpret_cast<XHASH*>(0x1);
  EXPECT_EQ(HashCreate(0, &h, STRING_COPY_HASH_MODE, 0), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(HashCreate(-5, &h, REFERENCE_HASH_MODE, 0), 0);
  // The block size 99 is accepted but stored as 0, because only block mode uses it.
  ASSERT_EQ(HashCreate(7, &h, REFERENCE_HASH_MODE, 99), 1);
  EXPECT_EQ(h->BlockSize, 0);
  EXPECT_EQ(h->TblSize, 7);
  // Buckets of a new table are not yet set up as lists.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(testXMEMLISTInitialized(&h->Tbl[i]), 0);
  HashDestroy(h);
  // Destroying a null table must simply return.
  HashDestroy(nullptr);
}

// Each mode over a many-bucket table and a one-bucket table (every key in
// bucket 0, so the chains are long).
class HashModeTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { ASSERT_EQ(HashCreate(GetParam(), &t_, STRING_COPY_HASH_MODE, 0), 1); }
  void TearDown() override { HashDestroy(t_); }
  // Returns a std::string, so the result stays valid after the table replaces or frees its copy. A
  // failed lookup must also null the output pointer.
  std::string Get(const char* key) {
    void* v = reinterpret_cast<void*>(0x1);
    if (!HashGet(t_, key, &v)) {
      EXPECT_EQ(v, nullptr);
      return "<absent>";
    }
    return static_cast<const char*>(v);
  }
  XHASH* t_ = nullptr;
};

TEST_P(HashModeTest, InsertReplaceGetRemove) {
  char value[8] = "one";
  ASSERT_EQ(HashInsert(t_, "X", value), 1);
  std::strcpy(value, "zzz");  // the table holds its own copy
  EXPECT_EQ(Get("X"), "one");
  ASSERT_EQ(HashInsert(t_, "X", "two"), 1);
  EXPECT_EQ(Get("X"), "two");
  // Keys that differ only in case are separate entries; the lookup of "Abc" below matches neither.
  ASSERT_EQ(HashInsert(t_, "abc", "lower"), 1);
  ASSERT_EQ(HashInsert(t_, "ABC", "upper"), 1);
  EXPECT_EQ(Get("abc"), "lower");
  EXPECT_EQ(Get("ABC"), "upper");
  EXPECT_EQ(Get("Abc"), "<absent>");

  // Summing over the buckets makes the check independent of the table size. A replace that
  // appended instead would give 4.
  int entries = 0;
  for (int32_t i = 0; i < t_->TblSize; ++i) entries += t_->Tbl[i].count;
  EXPECT_EQ(entries, 3);  // "X" once

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(HashRemove(t_, "abc", &out), 1);
  EXPECT_EQ(out, nullptr);  // the copy is freed
  EXPECT_EQ(Get("abc"), "<absent>");
  EXPECT_EQ(HashRemove(t_, "abc", &out), 0);
  // The output pointer may be null when the caller does not want the data.
  EXPECT_EQ(HashRemove(t_, "never", nullptr), 0);
  // With one bucket, "ABC" shared a chain with the removed "abc" and must survive its removal.
  EXPECT_EQ(Get("ABC"), "upper");
}

INSTANTIATE_TEST_SUITE_P(Sizes, HashModeTest, ::testing::Values(1000, 1));

TEST(HashReference, KeepsAndHandsBackCallerPointer) {
  XHASH* t = nullptr;
  ASSERT_EQ(HashCreate(10, &t, REFERENCE_HASH_MODE, 0), 1);
  // Both live on the stack, so the table must never free them.
  int a = 1, b = 2;
  ASSERT_EQ(HashInsert(t, "a", &a), 1);
  ASSERT_EQ(HashInsert(t, "a", &b), 1);  // the old pointer is just dropped
  void* v = nullptr;
  ASSERT_EQ(HashGet(t, "a", &v), 1);
  EXPECT_EQ(v, &b);
  ASSERT_EQ(HashRemove(t, "a", &v), 1);
  EXPECT_EQ(v, &b);
  HashDestroy(t);
}

TEST(HashBlock, CopiesBlockSizeBytes) {
  struct Block {
    int32_t x;
    void* p;
  };
  XHASH* t = nullptr;
  ASSERT_EQ(HashCreate(1000, &t, COPY_BLOCK_HASH_MODE, sizeof(Block)), 1);
  // The member p points at the source block itself, which shows that the copy is shallow: the
  // stored p still equals &in.
  Block in{42, &in};
  ASSERT_EQ(HashInsert(t, "TOPIC", &in), 1);
  // Changing the source after the insert tells a real copy (42) from a kept pointer (0).
  in.x = 0;
  void* v = nullptr;
  ASSERT_EQ(HashGet(t, "TOPIC", &v), 1);
  ASSERT_NE(v, &in);
  EXPECT_EQ(static_cast<Block*>(v)->x, 42);
  EXPECT_EQ(static_cast<Block*>(v)->p, &in);
  HashDestroy(t);  // frees the copy
}

// EXPECT_DEATH runs its statement in a child process, so t stays usable here between the checks.
// The second argument is a regular expression matched against the error output.
TEST(HashDeathTest, PreconditionsStopWithTheirText) {
  XHASH* t = nullptr;
  ASSERT_EQ(HashCreate(3, &t, REFERENCE_HASH_MODE, 0), 1);
  void* v = nullptr;
  // One variable serves as key and data below, which guarantees equal pointers; two equal literals
  // need not share an address.
  const char* key = "k";
  EXPECT_DEATH(HashCreate(3, nullptr, REFERENCE_HASH_MODE, 0), "hHash");
  EXPECT_DEATH(HashCreate(3, &t, 4, 0), "HashMode==REFERENCE_HASH_MODE");
  EXPECT_DEATH(HashCreate(3, &t, COPY_BLOCK_HASH_MODE, 0), "BlockSize>0");
  EXPECT_DEATH(HashInsert(nullptr, "k", &v), "hHash");
  EXPECT_DEATH(HashInsert(t, nullptr, &v), "Key");
  EXPECT_DEATH(HashInsert(t, key, nullptr), "Data");
  EXPECT_DEATH(HashInsert(t, key, key), "Key!=Data");
  EXPECT_DEATH(HashGet(t, "k", nullptr), "Data");
  XMEMLIST* bucket = nullptr;
  XMEMLISTNODE* node = nullptr;
  EXPECT_DEATH(findHashEntry(nullptr, "k", &bucket, &node), "t");
  EXPECT_DEATH(findHashEntry(t, "k", nullptr, &node), "Assertion failed: m,");
  EXPECT_DEATH(findHashEntry(t, "k", &bucket, nullptr), "Assertion failed: pos,");
  EXPECT_DEATH(emptyHashEntry(nullptr, REFERENCE_HASH_MODE), "Assertion failed: h,");
  HASHENTRY_t entry{};
  EXPECT_DEATH(initHashEntry(&entry, 9, 0, "k", &v), "Assertion failed: 0,");
  EXPECT_DEATH(HashGet(nullptr, "k", &v), "Assertion failed: hHash,");
  EXPECT_DEATH(HashRemove(nullptr, "k", &v), "Assertion failed: hHash,");
  EXPECT_DEATH(HashGet(t, nullptr, &v), "Assertion failed: Key,");
  EXPECT_DEATH(HashRemove(t, nullptr, &v), "Assertion failed: Key,");
  EXPECT_DEATH(calcHashIndex(nullptr, 3), "Assertion failed: Key,");
  // No index can be below a table size of 0, so the range assertion fires.
  EXPECT_DEATH(calcHashIndex("k", 0), "Assertion failed: n<TblSize,");
  EXPECT_DEATH(initHashEntry(&entry, COPY_BLOCK_HASH_MODE, 0, "k", &v), "BlockSize>0");
  EXPECT_DEATH(initHashEntry(&entry, REFERENCE_HASH_MODE, 0, key, key), "Key!=Data");
  EXPECT_DEATH(emptyHashEntry(&entry, 0), "Assertion failed: 0,");
  EXPECT_DEATH(testXMEMLISTInitialized(nullptr), "Assertion failed: m,");
  XHASH no_buckets{nullptr, 3, REFERENCE_HASH_MODE, 0};
  EXPECT_DEATH(HashDestroy(&no_buckets), "t->Tbl");
  EXPECT_DEATH(HashInsert(&no_buckets, "k", &v), "t->Tbl");
  // This changes the table in the test process itself, so each child started afterwards sees the
  // bad element size.
  t->Tbl[calcHashIndex("k", 3)].cbData = 3;  // a broken bucket
  EXPECT_DEATH(HashInsert(t, "k", &v), "m->cbData==sizeof\\(HASHENTRY_t\\)");
  EXPECT_DEATH(HashGet(t, "k", &v), "m->cbData==sizeof\\(HASHENTRY_t\\)");
  // Puts back the unused state before HashDestroy walks the buckets. The inserts above died in
  // their children, so this bucket holds no entry.
  t->Tbl[calcHashIndex("k", 3)].cbData = 0;
  HashDestroy(t);
}

}  // namespace
