/*
 * Checks single document elements as seen through BSONValue and BSONPair. Documents are parsed
 * from JSON, or built with BSONBuilder where raw binary values are needed, and elements are
 * fetched by key and compared with tables of expected types, sizes and conversions. The setter
 * test relies on values and object copies sharing one set of bytes: it writes through one handle
 * and reads through another. Further tests fix the diagnostic text, the way iteration ends and the
 * storage of native pointers.
 */
#include "app/common/document/bsonvalue.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/common/document/bsontest_util.h"

namespace quorvi {
namespace {

using testing::parseJSON;

// The values are picked to separate near cases: 9000000000 does not fit 32 bits, -1500 ms tells
// truncation from flooring, "e" is present but empty, and "num" and "word" are strings with and
// without a number in them.
const char* const kAllTypes = R"({
  "d": 1.5, "s": "text", "o": {"x": 1}, "a": [1, 2], "bin": {"$binary": {"base64": "AQID", "subType": "00"}},
  "b": true, "t": {"$date": {"$numberLong": "-1500"}}, "n": null, "i": 7, "l": {"$numberLong": "9000000000"},
  "u": {"$undefined": true}, "e": "", "num": "12.5", "word": "abc"
})";

// Each accessor must return its neutral value for the other types in the table. The matching type
// is skipped in the loop and tested with its real value afterwards.
TEST(BSONValueTest, TypedAccessorsAnswerOnlyTheirType) {
  BSONObject doc = parseJSON(kAllTypes);
  // Sizes count value bytes. {"x": 1} is 4 for the length, 1 type byte, 2 for the key with its
  // NUL, 4 for the int32 and 1 final byte: 12. [1, 2] has two such 7-byte elements: 4 + 14 + 1 =
  // 19.
  struct Case {
    const char* key;
    int type;
    bool number;
    uint32_t size;
  } cases[] = {
      {"d", BSON_TYPE_DOUBLE, true, 8},     {"s", BSON_TYPE_UTF8, false, 4},
      {"o", BSON_TYPE_DOCUMENT, false, 12}, {"a", BSON_TYPE_ARRAY, false, 19},
      {"bin", BSON_TYPE_BINARY, false, 3},  {"b", BSON_TYPE_BOOL, false, 1},
      {"t", BSON_TYPE_DATE_TIME, false, 8}, {"n", BSON_TYPE_NULL, false, 0},
      {"i", BSON_TYPE_INT32, true, 4},      {"l", BSON_TYPE_INT64, true, 8},
      {"e", BSON_TYPE_UTF8, false, 0},      {"missing", BSON_TYPE_EOD, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    BSONValue v = doc.get(c.key);
    EXPECT_EQ(c.type, v.type());
    EXPECT_EQ(c.number, v.isNumber());
    EXPECT_EQ(c.size, v.size());
    EXPECT_EQ(c.type == BSON_TYPE_EOD, v.isNull());
    // The missing element has an empty key rather than the key that was asked for.
    EXPECT_EQ(c.type == BSON_TYPE_EOD ? "" : c.key, v.key());
    // The empty string "e" still has a data pointer although its size is 0; only null and missing
    // elements in the table have none.
    bool hasData = c.type != BSON_TYPE_NULL && c.type != BSON_TYPE_EOD;
    EXPECT_EQ(hasData, v.data() != nullptr);
    EXPECT_NE(nullptr, v.getString());
    if (c.type != BSON_TYPE_BOOL) {
      EXPECT_FALSE(v.getBool());
    }
    if (c.type != BSON_TYPE_INT32) {
      EXPECT_EQ(0, v.getInt32());
    }
    if (c.type != BSON_TYPE_INT64) {
      EXPECT_EQ(0, v.getInt64());
    }
    if (c.type != BSON_TYPE_DOUBLE) {
      EXPECT_EQ(0.0, v.getDouble());
    }
    if (c.type != BSON_TYPE_DATE_TIME) {
      EXPECT_EQ(0, v.getTime());
    }
    if (c.type != BSON_TYPE_UTF8) {
      EXPECT_STREQ("", v.getString());
    }
    if (c.type != BSON_TYPE_BINARY) {
      EXPECT_EQ(nullptr, v.getBinary(nullptr, nullptr));
    }
  }
  EXPECT_EQ(1.5, doc.get("d").getDouble());
  EXPECT_STREQ("text", doc.get("s").getString());
  EXPECT_TRUE(doc.get("b").getBool());
  EXPECT_EQ(7, doc.get("i").getInt32());
  EXPECT_EQ(9000000000LL, doc.get("l").getInt64());
  // Truncation toward zero, not flooring.
  EXPECT_EQ(-1, doc.get("t").getTime());
  // Comparing 5 bytes includes the terminating NUL, which is stored although size() does not count
  // it.
  EXPECT_EQ(0, std::memcmp(doc.get("s").data(), "text", 5));
  // Fixed-width values: data() is the value field itself.
  int32_t seven;
  // Copying the raw field into a native integer gives the right number only on a little-endian
  // machine, the byte order of BSON.
  std::memcpy(&seven, doc.get("i").data(), 4);
  EXPECT_EQ(7, seven);
  int64_t big, millis;
  std::memcpy(&big, doc.get("l").data(), 8);
  std::memcpy(&millis, doc.get("t").data(), 8);
  EXPECT_EQ(9000000000LL, big);
  EXPECT_EQ(-1500, millis);
  double half;
  std::memcpy(&half, doc.get("d").data(), 8);
  EXPECT_EQ(1.5, half);
  EXPECT_EQ(1, *doc.get("b").data());
  EXPECT_EQ(nullptr, doc.get("u").data());

  // The variables start with values that no result here produces, so the tests below show that
  // getBinary really writes both, even when it returns null for a string.
  uint8_t subtype = 0xEE;
  uint32_t length = 99;
  const uint8_t* bytes = doc.get("bin").getBinary(&subtype, &length);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(0, subtype);
  EXPECT_EQ(3u, length);
  EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x03", 3));
  subtype = 0xEE;
  length = 99;
  EXPECT_EQ(nullptr, doc.get("s").getBinary(&subtype, &length));
  EXPECT_EQ(0, subtype);
  EXPECT_EQ(0u, length);
}

// asBool follows presence for most types: the empty string, "abc" and the date-time are true
// although asDouble gives 0 for them. asString returns text for strings only, so the int32 7 gives
// "".
TEST(BSONValueTest, Conversions) {
  BSONObject doc = parseJSON(kAllTypes);
  struct Case {
    const char* key;
    bool asBool;
    double asDouble;
    const char* asString;
  } cases[] = {
      {"missing", false, 0.0, ""}, {"u", false, 0.0, ""},       {"n", false, 0.0, ""},
      {"d", true, 1.5, ""},        {"i", true, 7.0, ""},        {"l", true, 9e9, ""},
      {"b", true, 1.0, ""},        {"num", true, 12.5, "12.5"}, {"word", true, 0.0, "abc"},
      {"e", true, 0.0, ""},        {"o", true, 0.0, ""},        {"t", true, 0.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    BSONValue v = doc.get(c.key);
    EXPECT_EQ(c.asBool, v.asBool());
    EXPECT_EQ(c.asDouble, v.asDouble());
    EXPECT_EQ(c.asString, v.asString());
  }
  // Zero and false are elements that exist yet count as false, unlike the missing one in the
  // table.
  EXPECT_FALSE(parseJSON(R"({"z": 0, "f": false, "zd": 0.0})").get("z").asBool());
  EXPECT_FALSE(parseJSON(R"({"f": false})").get("f").asBool());
}

TEST(BSONValueTest, InPlaceSettersWriteOnlyTheirOwnTypeAndShowInEveryCopy) {
  BSONObject doc =
      parseJSON(R"({"i": 1, "l": {"$numberLong": "2"}, "d": 0.5, "b": false, "s": "abcd"})");
  // The copy holds the same document, which is why writes made through doc's values are read back
  // through it.
  BSONObject copy = doc;
  BSONValue i = doc.get("i");
  i.setInt32(42);
  EXPECT_EQ(42, copy.get("i").getInt32());
  i.setDouble(3.0);  // wrong type: nothing happens
  i.setInt64(3);
  EXPECT_EQ(42, copy.get("i").getInt32());

  BSONValue l = doc.get("l");
  // The int32 write must be ignored by an int64 element, or 9 would overwrite half of it.
  l.setInt32(9);
  l.setInt64(-7);
  EXPECT_EQ(-7, copy.get("l").getInt64());
  BSONValue d = doc.get("d");
  d.setDouble(2.25);
  EXPECT_EQ(2.25, copy.get("d").getDouble());
  BSONValue b = doc.get("b");
  b.setBool(true);
  EXPECT_TRUE(copy.get("b").getBool());

  // Strings keep their stored length: shorter text is padded, longer cut.
  BSONValue s = doc.get("s");
  s.setString("xy");
  EXPECT_STREQ("xy", copy.get("s").getString());
  // The size stays 4 after writing "xy" because the stored length does not change; the remaining
  // two bytes are now NUL.
  EXPECT_EQ(4u, copy.get("s").size());
  s.setString("0123456789");
  // Only the first 4 of the 10 characters fit the stored length.
  EXPECT_EQ("0123", copy.get("s").asString());
  EXPECT_EQ("e", copy.getString("missing", std::string("e")));
  EXPECT_EQ(5u, copy.count());  // the document still parses whole

  BSONValue none;
  none.setInt32(1);  // no element: no effect, no crash
  EXPECT_TRUE(none.isNull());
}

// The object's toString takes showKeys and recurse and passes them down, so the nested levels
// follow the same choice. Null has no text form and prints as "Ops".
TEST(BSONValueTest, TextForms) {
  BSONObject doc = parseJSON(
      R"({"a": {"b": true}, "c": [1, 2], "d": 1.5, "s": "q", "l": {"$numberLong": "-5"},
          "n": null})");
  EXPECT_EQ(R"({ "a": { "b": true }, "c": [ 1, 2 ], "d": 1.500000, "s": "q", "l": -5, "n": Ops })",
            doc.toString(true, true));
  // Without recursion, nested documents and arrays are replaced by a placeholder, while their keys
  // stay.
  EXPECT_EQ(R"({ "a": <Object>, "c": <Array>, "d": 1.500000, "s": "q", "l": -5, "n": Ops })",
            doc.toString(true, false));
  // Dropping keys reaches the inner document as well: "b" disappears together with "a".
  EXPECT_EQ(R"({ { true }, [ 1, 2 ], 1.500000, "q", -5, Ops })", doc.toString(false, true));
  EXPECT_EQ(R"("d": 1.500000)", doc.get("d").toString(true, false, false));
  // The last argument marks an array element, which suppresses the key even though showKeys is
  // true.
  EXPECT_EQ("1.500000", doc.get("d").toString(true, false, true));
  EXPECT_EQ("", doc.get("missing").toString());
  // Types without a text of their own print "Ops".
  BSONObject others = parseJSON(
      R"({"i": -7, "f": false, "t": {"$date": 5}, "bin": {"$binary": {"base64": "AQ==", "subType": "00"}},
          "u": {"$undefined": true}, "oid": {"$oid": "0123456789abcdef01234567"}})");
  EXPECT_EQ(R"({ "i": -7, "f": false, "t": Ops, "bin": Ops, "u": Ops, "oid": Ops })",
            others.toString(true, true));
  // A null object and an empty one print alike, with two spaces because nothing stands between the
  // opening and closing ones.
  EXPECT_EQ("{  }", BSONObject().toString());
  EXPECT_EQ("[  ]", BSONArray().toString());
  EXPECT_EQ("{  }", parseJSON("{}").toString());
  // A double needs far more than a fixed buffer holds.
  std::string big = parseJSON(R"({"x": 1e300})").get("x").toString(false, false);
  // 1e300 has 301 digits before the point, followed by the point and six decimals.
  EXPECT_EQ(301u + 7u, big.size());
}

// Iteration stays on one level: the nested key "x" is not visited, so the keys join to "abc".
TEST(BSONPairTest, IteratesOneLevelAndEndsOnTheEndPair) {
  BSONObject doc = parseJSON(R"({"a": 1, "b": {"x": 2}, "c": 3})");
  std::string keys;
  for (BSONPair p = doc.begin(); p != doc.end(); ++p) keys += p.key();
  EXPECT_EQ("abc", keys);

  BSONPair p = doc.begin();
  // The postfix form returns the position before the step, so old stays on "a" while p moves to
  // "b".
  BSONPair old = p++;
  EXPECT_EQ("a", old.key());
  EXPECT_EQ("b", p.key());
  EXPECT_TRUE(p != old);
  // Two steps lead from "b" past "c", the last element, to the end.
  ++p;
  ++p;
  EXPECT_TRUE(p == doc.end());
  EXPECT_TRUE(p.isNull());
  ++p;  // stays at the end
  EXPECT_TRUE(p == BSONPair(true));

  // The end pairs come from different documents and still compare equal, because an end pair
  // refers to no bytes.
  EXPECT_TRUE(parseJSON("{}").begin() == doc.end());
  EXPECT_TRUE(BSONObject().begin() == doc.end());
  EXPECT_TRUE(BSONPair(true).marker() == false);
  EXPECT_TRUE(BSONPair(false).marker());
}

// A stored pointer is recognised by subtype and exact width together. "short" has the right
// subtype but 4 bytes, and "othersub" has the right width but another subtype.
TEST(BSONValueTest, PointerValuesHoldTheNativeWidth) {
  int target = 0;
  BSONBuilder b;
  ASSERT_TRUE(b.appendPointer("p", &target));
  uint8_t four[4] = {1, 2, 3, 4};
  uint8_t native[sizeof(void*)] = {};
  ASSERT_TRUE(b.appendBinary("short", kPointerSubtype, four, sizeof(four)));
  ASSERT_TRUE(b.appendBinary("othersub", 0x80, native, sizeof(native)));
  BSONObject doc = b.toObject(false);

  uint8_t subtype = 0;
  uint32_t length = 0;
  doc.get("p").getBinary(&subtype, &length);
  EXPECT_EQ(0x81, subtype);
  EXPECT_EQ(sizeof(void*), length);
#if defined(__arm__) && !defined(__aarch64__)
  // The adapter's own machine: 32-bit pointers, so exactly 4 bytes.
  EXPECT_EQ(4u, length);
  // A 4-byte value of the pointer subtype is a pointer here (little-endian).
  EXPECT_EQ(reinterpret_cast<void*>(uintptr_t{0x04030201}), doc.get("short").getPointer());
#endif
  EXPECT_EQ(&target, doc.get("p").getPointer());
  EXPECT_EQ(&target, doc.getPointer("p"));
  // On a machine with 4-byte pointers "short" has a valid width, so the null result is expected
  // only where the widths differ.
  if (sizeof(void*) != sizeof(four)) {
    EXPECT_EQ(nullptr, doc.get("short").getPointer());
  }
  EXPECT_EQ(nullptr, doc.get("othersub").getPointer());
  EXPECT_EQ(nullptr, doc.getPointer("missing"));
}

}  // namespace
}  // namespace quorvi
