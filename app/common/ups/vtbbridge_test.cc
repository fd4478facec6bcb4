/*
 * Runs a list of writes against a real value table and compares the status text and the resulting
 * bytes. Each row holds the entry's type and bytes, a JSON document, and the status and bytes
 * expected afterwards. Comparing the whole storage shows both what was converted and what had to
 * stay. One loop builds a new table for each row, and a second test covers a missing entry and an
 * entry without storage, which the rows cannot express.
 */
#include "app/common/ups/vtbbridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/bsontest_util.h"
#include "assets/lib/valtable/valtable.h"

namespace quorvi {
namespace {

using Bytes = std::vector<unsigned char>;

// Lays the values out in the host's byte order, as the code under test does with memcpy. Callers
// name T so that plain literals get the entry's width: Of<int16_t>({10, 20, 9}) is six bytes.
template <typename T>
Bytes Of(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values) std::memcpy(out.data() + sizeof(T) * i++, &v, sizeof(T));
  return out;
}

// The length is passed in because the expected texts contain NULs, at which a C string would end.
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }

BSONObject Doc(const std::string& json) { return testing::parseJSON(json.c_str()); }

struct Case {
  const char* what;
  int32_t type;
  Bytes before;      // the entry's bytes (and size) before the write
  std::string json;  // the document
  // The full text of Status::toString, so a row fixes the kind of error as well as its message.
  std::string status;
  Bytes after;  // the entry's bytes after the write
};

std::vector<Case> Cases() {
  // Two members written over these three elements must leave the 9 in place.
  const Bytes seven = Of<int16_t>({7, 8, 9});
  const Bytes shortPartial = {1, 1, 2, 2, 0xAB};  // two SHORTs and one spare byte
  // Failure rows repeat their old bytes as the expected ones, which proves that nothing was
  // written. Rows with bytes spelled out, such as {3, 0, 0xFF, 0xFF, 0xAB}, assume a little-endian
  // host. The two number paths differ beyond the range: the single int64 4294967297 is 2^32 + 1
  // and leaves 1 in a LONG, while 1e12 in an array stops at INT32_MAX. They also differ in what
  // they accept, as a single LONG refuses 2.5 but a SHORT array cuts 2.9 to 2.
  return {
      {"LONG single int64", VTB_LONG, Of<int32_t>({0}), R"({"value": {"$numberLong": "5"}})", "OK",
       Of<int32_t>({5})},
      {"LONG single from int64 beyond 32 bits", VTB_LONG, Of<int32_t>({0}),
       R"({"value": {"$numberLong": "4294967297"}})", "OK", Of<int32_t>({1})},
      {"SHORT array converts toward zero", VTB_SHORT, Of<int16_t>({0, 0, 0}),
       R"({"value": [1, 2.9, -3.7]})", "OK", Of<int16_t>({1, 2, -3})},
      {"SHORT short array keeps the rest", VTB_SHORT, seven, R"({"value": [10, 20]})", "OK",
       Of<int16_t>({10, 20, 9})},
      {"SHORT longer array is cut", VTB_SHORT, Of<int16_t>({0, 0}), R"({"value": [1, 2, 3, 4]})",
       "OK", Of<int16_t>({1, 2})},
      {"SHORT partial element keeps its byte", VTB_SHORT, shortPartial, R"({"value": [3, -1]})",
       "OK", Bytes{3, 0, 0xFF, 0xFF, 0xAB}},
      {"SHORT single keeps the spare byte", VTB_SHORT, Bytes{0, 0, 0x5A}, R"({"value": -2})", "OK",
       Bytes{0xFE, 0xFF, 0x5A}},
      {"SHORT single from bool", VTB_SHORT, Of<int16_t>({0}), R"({"value": true})", "OK",
       Of<int16_t>({1})},
      {"USHORT array low 16 bits and saturation", VTB_USHORT, Of<uint16_t>({9, 9, 9}),
       R"({"value": [70000, -1, 65535]})", "OK", Of<uint16_t>({4464, 0, 65535})},
      {"USHORT single keeps the low 16 bits", VTB_USHORT, Of<uint16_t>({0}),
       R"({"value": {"$numberLong": "70000"}})", "OK", Of<uint16_t>({4464})},
      {"LONG single keeps the partial element", VTB_LONG, Bytes{0, 0, 0, 0, 0x11, 0x22},
       R"({"value": -1})", "OK", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22}},
      {"LONG single from a double", VTB_LONG, Of<int32_t>({6}), R"({"value": 2.5})",
       "Failed: Get Value.", Of<int32_t>({6})},
      {"DOUBLE too small", VTB_DOUBLE, Bytes(4, 3), R"({"value": 1.0})",
       "Invalid argument: Variable size.", Bytes(4, 3)},
      {"USHORT single number for two elements", VTB_USHORT, Of<uint16_t>({1, 2}), R"({"value": 7})",
       "Failed: Get Values.", Of<uint16_t>({1, 2})},
      {"LONG array saturates", VTB_LONG, Of<int32_t>({1, 1, 1}),
       R"({"value": [1e12, -1e12, {"$numberDouble": "NaN"}]})", "OK",
       Of<int32_t>({INT32_MAX, INT32_MIN, 0})},
      {"ULONG array saturates", VTB_ULONG, Of<uint32_t>({1, 1, 1}),
       R"({"value": [-5, 5e9, 4000000000.7]})", "OK", Of<uint32_t>({0, UINT32_MAX, 4000000000u})},
      {"ULONG single", VTB_ULONG, Of<uint32_t>({0}), R"({"value": 123})", "OK",
       Of<uint32_t>({123})},
      {"DOUBLE single from a string", VTB_DOUBLE, Of<double>({0}), R"({"value": "3.5"})", "OK",
       Of<double>({3.5})},
      {"DOUBLE array of mixed members", VTB_DOUBLE, Of<double>({0, 0}),
       R"({"value": [1.25, "2.5"]})", "OK", Of<double>({1.25, 2.5})},
      {"STRING padded", VTB_STRING, Bytes(8, 'x'), R"({"value": "abc"})", "OK",
       Text("abc\0\0\0\0\0", 8)},
      {"STRING cut", VTB_STRING, Bytes(8, 'x'), R"({"value": "123456789"})", "OK",
       Text("1234567\0", 8)},
      {"BYTE from a number's text", VTB_BYTE, Bytes(3, 'x'), R"({"value": 42})", "OK",
       Text("42\0", 3)},
      {"STRING missing value", VTB_STRING, Bytes(4, 'x'), R"({"other": "a"})", "Failed: Get Value.",
       Bytes(4, 'x')},
      {"STRING of size 0", VTB_STRING, Bytes(), R"({"value": "a"})",
       "Invalid argument: Variable size.", Bytes()},
      {"SHORT too small", VTB_SHORT, Bytes{5}, R"({"value": 1})",
       "Invalid argument: Variable size.", Bytes{5}},
      {"SHORT single from a string", VTB_SHORT, Of<int16_t>({4}), R"({"value": "1"})",
       "Failed: Get Value.", Of<int16_t>({4})},
      {"LONG array missing", VTB_LONG, Of<int32_t>({1, 2}), R"({"x": [1, 2]})",
       "Failed: Get Values.", Of<int32_t>({1, 2})},
      {"unknown type", 9, Bytes(4, 1), R"({"value": 1})", "Not implemented: Value Type.",
       Bytes(4, 1)},
  };
}

class VTBBridgeTest : public ::testing::Test {
 protected:
  // Each test starts with a newly set up table, so ids used in one test cannot clash with those of
  // another.
  void SetUp() override { VTBInit(); }
  void TearDown() override { VTBFree(); }
};

TEST_F(VTBBridgeTest, EveryTypeAndSize) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // SetUp or the previous row has left a table behind, so it is freed before the new one is set
    // up. That lets id 77 be inserted again and carries no bytes from row to row.
    VTBFree();
    VTBInit();
    ASSERT_EQ(1, VTBInsertNode(77, c.type, static_cast<int32_t>(c.before.size()), nullptr, "v"));
    void* data = nullptr;
    ASSERT_EQ(1, VTBGetData(77, &data));
    // The row of size 0 has nothing to copy, and memcpy wants valid pointers even for a length of
    // 0.
    if (!c.before.empty()) std::memcpy(data, c.before.data(), c.before.size());
    EXPECT_EQ(c.status, writeValTableEntry(77, Doc(c.json)).toString());
    // Reads through the pointer fetched before the write, so the test also relies on the write
    // filling the existing storage instead of replacing it.
    EXPECT_EQ(c.after, Bytes(static_cast<unsigned char*>(data),
                             static_cast<unsigned char*>(data) + c.after.size()));
  }
}

TEST_F(VTBBridgeTest, MissingEntryOrStorage) {
  // The table is still empty here, so id 5 is unknown and the write stops at its first step.
  EXPECT_EQ("Failed: Get Entry from ValTable.",
            writeValTableEntry(5, Doc(R"({"value": 1})")).toString());
  // An entry whose storage was taken away.
  ASSERT_EQ(1, VTBInsertNode(6, VTB_LONG, 4, nullptr, "v"));
  // The size stays 4, enough for one LONG, so the write gets past its type and size checks and
  // reads the document. It fails only when the final copy asks for the data pointer, hence the
  // different message.
  ASSERT_EQ(1, VTBSetDataPointer(6, nullptr, 4));
  EXPECT_EQ("Failed: Get Values from ValTable.",
            writeValTableEntry(6, Doc(R"({"value": 1})")).toString());
}

}  // namespace
}  // namespace quorvi
