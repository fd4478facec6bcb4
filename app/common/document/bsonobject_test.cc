/*
 * Pins down how BSONObject and BSONArray behave as handles on shared BSON bytes. Each test parses
 * JSON text into a document through parseJSON, then reads it by dotted path, copies it, derives
 * new documents from it or appends to it, and compares the outcome with exact values or text. Two
 * distinctions run through the tests: a null object (no document at all) against an empty one, and
 * an independent copy against a view that looks into its parent's bytes. The tests share no state,
 * so they can run in any order.
 */
#include "app/common/document/bsonobject.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/common/document/bsontest_util.h"

namespace quorvi {
namespace {

using testing::parseJSON;

// A path is split at dots and each part must match a key exactly, including case and trailing
// spaces. With duplicate keys the first wins, so "dup" gives 1. Array elements are found by their
// index text: "list.1" is 20, while "list.01" matches nothing. Empty parts are refused even though
// the document really holds empty keys, so "" does not find 9 and "x." does not find 8.
TEST(BSONObjectTest, DottedPaths) {
  BSONObject doc = parseJSON(
      R"({"a": {"b": {"c": 5}}, "s": "str", "dup": 1, "dup": 2, "list": [10, 20, 30],
          "people": [{"name": "ann"}], "": 9, "x": {"": 8}})");
  struct Case {
    const char* path;
    int type;
    double number;
  } cases[] = {
      {"a.b.c", BSON_TYPE_INT32, 5},
      {"a.b", BSON_TYPE_DOCUMENT, 0},
      {"dup", BSON_TYPE_INT32, 1},
      {"list.1", BSON_TYPE_INT32, 20},
      {"people.0.name", BSON_TYPE_UTF8, 0},
      {"missing", 0, 0},
      {"s.x", 0, 0},
      {"a.b.c.d", 0, 0},
      {"", 0, 0},
      {".a", 0, 0},
      {"a..b", 0, 0},
      {"a.b.", 0, 0},
      {"x.", 0, 0},
      {"list.01", 0, 0},
      {"list.3", 0, 0},
      {"A.b.c", 0, 0},
      {"a.b.c ", 0, 0},
  };
  // A type of 0 in the table means the path must not resolve; has() and get() have to agree on
  // that. The number is compared only for numeric values, and other types count as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.type != 0, doc.has(c.path));
    BSONValue v = doc.get(c.path);
    EXPECT_EQ(c.type, v.type());
    EXPECT_EQ(c.number, v.isNumber() ? v.asDouble() : 0);
  }
  // An embedded NUL is part of the path, not its end.
  EXPECT_FALSE(doc.has(std::string("s\0x", 3)));
  // An object without a document answers lookups as if nothing were found.
  EXPECT_FALSE(BSONObject().has("a"));
  EXPECT_EQ(0, BSONObject().get("a").type());
}

// Null and empty differ in isNull() and data(), but both report isEmpty() and a size of 0. For a
// non-empty document size() is the full BSON length, and count() covers the top level only: "a"
// and "b" make 2, and the nested "c" is not counted.
TEST(BSONObjectTest, SizesAndEmptiness) {
  BSONObject none;
  BSONObject empty = parseJSON("{}");
  BSONObject two = parseJSON(R"({"a": 1, "b": {"c": 2}})");
  EXPECT_TRUE(none.isNull());
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(0u, none.count());
  EXPECT_EQ(0u, none.size());
  EXPECT_EQ(nullptr, none.data());
  EXPECT_FALSE(empty.isNull());
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(0u, empty.size());
  EXPECT_EQ(2u, two.count());
  EXPECT_EQ(two.document()->len, two.size());
  EXPECT_EQ(BSON_TYPE_DOCUMENT, two.type());
  EXPECT_EQ(BSON_TYPE_ARRAY, BSONArray().type());

  // Copying an object shares the document, so clear() on one holder must drop just that holder's
  // reference and leave the elements to the other.
  BSONObject shared = two;
  shared.clear();
  EXPECT_TRUE(shared.isNull());
  EXPECT_EQ(2u, two.count());
  // clear() leaves an object that is already empty as it is.
  empty.clear();
  EXPECT_FALSE(empty.isNull());
}

// The typed getters do not convert: an int32 read as int64, double, bool or time gives the
// caller's default. Only getNumber converts, and it accepts fewer types than BSONValue::asDouble
// does.
TEST(BSONObjectTest, PathGettersFallBackToTheDefault) {
  BSONObject doc = parseJSON(
      R"({"l": {"$numberLong": "5"}, "i": 3, "d": 2.5, "s": "7.25", "w": "abc", "b": true,
          "t": {"$date": {"$numberLong": "1999"}}})");
  EXPECT_EQ(-1, doc.getInt32("l", -1));
  EXPECT_EQ(5, doc.getInt64("l", -1));
  EXPECT_EQ(3, doc.getInt32("i", -1));
  EXPECT_EQ(-1, doc.getInt64("i", -1));
  EXPECT_EQ(2.5, doc.getDouble("d", -1));
  EXPECT_EQ(-1, doc.getDouble("i", -1));
  EXPECT_TRUE(doc.getBool("b", false));
  // The default is true here so that the result shows the fallback; converting the int32 3 would
  // give true as well, but the "getTime" and "getDouble" lines rule conversion out for their
  // types.
  EXPECT_TRUE(doc.getBool("i", true));
  // 1999 milliseconds are cut to 1 whole second, not rounded to 2.
  EXPECT_EQ(1, doc.getTime("t", -1));
  EXPECT_EQ(-1, doc.getTime("i", -1));

  const char* def = "def";
  EXPECT_STREQ("7.25", doc.getString("s", def));
  // This compares pointers, not text: the const char* form hands back the caller's own default
  // pointer.
  EXPECT_EQ(def, doc.getString("i", def));
  EXPECT_EQ("abc", doc.getString("w", std::string("x")));
  EXPECT_EQ("x", doc.getString("missing", std::string("x")));

  struct Case {
    const char* path;
    double expected;
  } numbers[] = {{"l", 5.0}, {"i", 3.0}, {"d", 2.5}, {"s", 7.25},
                 {"w", 0.0}, {"b", -1},  {"t", -1},  {"missing", -1}};
  // "w" gives 0.0 and not -1, because a string counts as convertible even when no number can be
  // read from it. Bool and date-time values fall back to the default, although asDouble would turn
  // true into 1.0.
  for (const Case& c : numbers) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, doc.getNumber(c.path, -1));
  }

  BSONObject none;
  EXPECT_EQ(4, none.getInt32("i", 4));
  EXPECT_EQ(nullptr, none.getBinary("b", nullptr, nullptr));
  EXPECT_EQ(nullptr, none.getPointer("b"));
}

// Integer targets take int32, int64 and bool values and keep just the low bits that fit. Strings,
// doubles and missing paths return false.
TEST(BSONObjectTest, GetValueIntegers) {
  BSONObject doc = parseJSON(
      R"({"big": {"$numberLong": "70000"}, "neg": -2, "t": true, "s": "12",
          "huge": {"$numberLong": "4294967297"}, "d": 3.9})");
  short s = 99;
  EXPECT_TRUE(getValue(s, "big", doc));
  // 70000 does not fit 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(4464, s);
  s = 99;
  EXPECT_FALSE(getValue(s, "s", doc));
  EXPECT_FALSE(getValue(s, "d", doc));
  EXPECT_FALSE(getValue(s, "missing", doc));
  // Three refused reads in a row must leave the target as it was.
  EXPECT_EQ(99, s);
  unsigned short us = 0;
  EXPECT_TRUE(getValue(us, "neg", doc));
  // -2 wraps to 65536 - 2 in an unsigned 16-bit target.
  EXPECT_EQ(65534, us);
  int i = 0;
  EXPECT_TRUE(getValue(i, "t", doc));
  EXPECT_EQ(1, i);
  // long and unsigned long keep the device's 32-bit width on every machine.
  long l = 0;
  EXPECT_TRUE(getValue(l, "huge", doc));
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1, even where long has 64 bits.
  EXPECT_EQ(1, l);
  EXPECT_TRUE(getValue(l, "neg", doc));
  EXPECT_EQ(-2, l);
  unsigned long ul = 0;
  EXPECT_TRUE(getValue(ul, "neg", doc));
  EXPECT_EQ(4294967294UL, ul);
}

// The optional last argument makes getValue report an empty result as false. Strings accept
// several value types through their text form, while document and array targets insist on their
// own type.
TEST(BSONObjectTest, GetValueDoublesStringsAndDocuments) {
  BSONObject doc = parseJSON(
      R"({"i": 42, "d": 1.5, "b": true, "e": "", "s": "on", "o": {"k": 1}, "eo": {},
          "a": [1], "ea": []})");
  double d = -1;
  EXPECT_TRUE(getValue(d, "s", doc));  // whatever the type: asDouble
  EXPECT_EQ(0.0, d);
  EXPECT_TRUE(getValue(d, "b", doc));
  EXPECT_EQ(1.0, d);

  struct Case {
    const char* path;
    const char* text;
  } texts[] = {{"i", "42"}, {"d", "1.500000"}, {"b", "true"},
               {"s", "on"}, {"o", "<Object>"}, {"a", "<Array>"}};
  // A string comes out without the quotes that BSONValue::toString would add, and nested documents
  // and arrays are reduced to a placeholder.
  for (const Case& c : texts) {
    SCOPED_TRACE(c.path);
    std::string out;
    EXPECT_TRUE(getValue(out, c.path, doc, true));
    EXPECT_EQ(c.text, out);
  }
  std::string out = "old";
  EXPECT_TRUE(getValue(out, "e", doc));
  out = "old";
  // Returning false does not mean untouched here: "old" has already been replaced by the empty
  // text.
  EXPECT_FALSE(getValue(out, "e", doc, true));
  EXPECT_EQ("", out);

  BSONObject sub;
  EXPECT_FALSE(getValue(sub, "s", doc));
  EXPECT_TRUE(sub.isNull());
  // An array is not accepted as a document, nor a document as an array further down, although BSON
  // stores both in the same layout.
  EXPECT_FALSE(getValue(sub, "a", doc));
  EXPECT_TRUE(getValue(sub, "o", doc, true));
  EXPECT_EQ(1, sub.getInt32("k", 0));
  EXPECT_TRUE(getValue(sub, "eo", doc));
  // "eo" was accepted just above; with the flag set, an empty document is reported as false.
  EXPECT_FALSE(getValue(sub, "eo", doc, true));

  BSONArray arr;
  EXPECT_FALSE(getValue(arr, "o", doc));
  EXPECT_TRUE(getValue(arr, "a", doc, true));
  EXPECT_EQ(1, arr.getInt32("0", 0));
  EXPECT_FALSE(getValue(arr, "ea", doc, true));
}

// The inner scope destroys the parent. Afterwards only the copies are read, because the view does
// not keep the parent's bytes alive and must not be used once they are gone.
TEST(BSONObjectTest, SubDocumentCopiesOutliveTheParentViewsShareItsBytes) {
  BSONObject copy, view;
  BSONArray arrayCopy;
  {
    BSONObject parent = parseJSON(R"({"cfg": {"n": 3, "deep": {"x": 1}}, "list": [4, 5]})");
    copy = parent.getObject("cfg", true);
    arrayCopy = parent.getArray("list", true);
    view = parent.getObject("cfg", false);
    EXPECT_FALSE(copy.marker());
    EXPECT_TRUE(view.marker());
    EXPECT_EQ(3, view.getInt32("n", 0));
    EXPECT_EQ(1, view.getInt32("deep.x", 0));
    const uint8_t* start = parent.data();
    // The view's bytes must lie inside the parent's buffer, which proves that nothing was copied.
    EXPECT_TRUE(view.data() > start && view.data() < start + parent.size());
    EXPECT_NE(copy.data(), view.data());
    // Views are read-only: appending to one is refused, not a crash.
    EXPECT_FALSE(view.append(copy));

    // A value of the wrong type gives an empty array as a view but a null one as a copy. A path
    // that is missing altogether gives null even when a view is asked for.
    EXPECT_TRUE(parent.getArray("cfg", false).isEmpty());
    EXPECT_TRUE(parent.getArray("cfg", true).isNull());
    EXPECT_TRUE(parent.getObject("list", true).isNull());
    EXPECT_TRUE(parent.getObject("missing", false).isNull());
    EXPECT_EQ("[ 4, 5 ]", parent.getArray("list", false).toString());
  }
  EXPECT_EQ(3, copy.getInt32("n", 0));
  EXPECT_EQ(5, arrayCopy.getInt32("1", 0));

  // From a value that is not a document: no document (copy), an empty one (view).
  BSONObject doc = parseJSON(R"({"s": "x"})");
  EXPECT_TRUE(BSONObject(doc.get("s"), true).isNull());
  BSONObject emptyView(doc.get("s"), false);
  EXPECT_FALSE(emptyView.isNull());
  EXPECT_TRUE(emptyView.isEmpty());
  EXPECT_TRUE(BSONArray(doc.get("s"), false).isEmpty());
}

// assignCopy gives what a copying constructor gives, whatever the target
// held: nothing, a document of its own (written over in place), a document
// someone else shares (left alone), a read-only view, or its own bytes.
TEST(BSONObjectTest, AssignCopyIsAnIndependentCopy) {
  const BSONObject source = parseJSON(R"({"cfg": {"n": 3, "deep": {"x": 1}}, "s": "x"})");
  const BSONValue cfg = source.get("cfg");
  const std::string cfgText = R"({ "n" : 3, "deep" : { "x" : 1 } })";

  BSONObject none;
  none.assignCopy(cfg);
  EXPECT_EQ(cfgText, none.toJSON());
  EXPECT_FALSE(none.marker());

  // The old document is longer than the new one, so leftover bytes from it would show up in the
  // text.
  BSONObject own = parseJSON(R"({"old": "a longer document than the new one, by far"})");
  own.assignCopy(cfg);
  EXPECT_EQ(cfgText, own.toJSON());
  EXPECT_NE(source.getObject("cfg", false).data(), own.data());

  BSONObject shared = parseJSON(R"({"old": 1})");
  // A second holder must keep the old document, so the assignment may not write into the shared
  // bytes.
  const BSONObject other = shared;
  shared.assignCopy(cfg);
  EXPECT_EQ(cfgText, shared.toJSON());
  EXPECT_EQ(R"({ "old" : 1 })", other.toJSON());

  // Assigning to a view has to detach it first. Writing through it would change the source, which
  // must still read 3.
  BSONObject view = source.getObject("cfg", false);
  view.assignCopy(source.get("cfg.deep"));
  EXPECT_EQ(R"({ "x" : 1 })", view.toJSON());
  EXPECT_EQ(3, source.getInt32("cfg.n", 0));

  // The value being copied lies inside the document being replaced, so its bytes have to survive
  // until the copy is finished.
  BSONObject self = parseJSON(R"({"in": {"y": 2}})");
  self.assignCopy(self.get("in"));
  EXPECT_EQ(R"({ "y" : 2 })", self.toJSON());

  BSONObject notDocument = parseJSON(R"({"old": 1})");
  notDocument.assignCopy(source.get("s"));
  EXPECT_TRUE(notDocument.isNull());
}

// clone, without and replace build new documents and leave the source unchanged. Both without and
// replace act on each top-level element with the key, so the two "k" elements are both dropped or
// both replaced, and the nested "k" stays.
TEST(BSONObjectTest, DerivedDocuments) {
  BSONObject doc = parseJSON(R"({"k": 1, "sub": {"k": 2}, "m": 3, "k": 4})");
  BSONObject clone = doc.clone();
  EXPECT_TRUE(clone == doc);
  EXPECT_NE(clone.data(), doc.data());

  EXPECT_EQ(R"({ "sub": { "k": 2 }, "m": 3 })", doc.without("k").toString());
  // Only top-level keys match.
  EXPECT_TRUE(parseJSON(R"({"a": {"x": 1}})").without("x") == parseJSON(R"({"a": {"x": 1}})"));
  EXPECT_TRUE(doc.without("zz") == doc);

  BSONObject repl = parseJSON(R"({"k": "new"})");
  EXPECT_EQ(R"({ "k": "new", "sub": { "k": 2 }, "m": 3, "k": "new" })",
            doc.replace(repl.get("k")).toString());
  // The value's own key selects what to replace. A key the document lacks, or a value with no
  // element, gives an equal document.
  EXPECT_TRUE(doc.replace(parseJSON(R"({"zz": 1})").get("zz")) == doc);
  EXPECT_TRUE(doc.replace(BSONValue()) == doc);
  EXPECT_EQ(R"({ "k": 1, "sub": { "k": 2 }, "m": 3, "k": 4 })", doc.toString());

  // Derived documents take the source's marker.
  for (bool marker : {true, false}) {
    BSONObject source(doc.document(), marker);
    EXPECT_EQ(marker, source.clone().marker());
    EXPECT_EQ(marker, source.without("k").marker());
    EXPECT_EQ(marker, source.replace(repl.get("k")).marker());
  }

  BSONObject none;
  EXPECT_TRUE(none.clone().isNull());
  EXPECT_TRUE(none.without("k").isNull());
  EXPECT_TRUE(none.replace(repl.get("k")).isNull());
}

// Append changes the shared document itself, so other holders see the new elements without being
// reassigned.
TEST(BSONObjectTest, AppendIsSeenByEveryHolder) {
  BSONObject doc = parseJSON(R"({"a": 1})");
  BSONObject holder = doc;
  EXPECT_TRUE(doc.append(parseJSON(R"({"b": 2})")));
  EXPECT_EQ(2, holder.getInt32("b", 0));
  // Appending a null object succeeds and adds nothing.
  EXPECT_TRUE(doc.append(BSONObject()));
  // Appending the document to itself (the bytes move while being copied).
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(doc.append(holder));
  // The document has 2 elements when the loop starts and doubles six times: 2 * 64 = 128.
  EXPECT_EQ(128u, holder.count());
  BSONObject nested =
      parseJSON(R"({"n": {"x": 1, "pad": "0123456789012345678901234567890123456789"}})");
  BSONObject view = nested.getObject("n", false);
  // The sub-document is looked up again on each pass, since the previous append may have moved the
  // bytes. Each pass adds "x" and "pad", so the single "n" grows to 13 elements.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(nested.append(nested.getObject("n", false)));
  EXPECT_EQ(1 + 2 * 6u, nested.count());
  // A null object has no document to append to, so this is refused.
  EXPECT_FALSE(BSONObject().append(doc));
}

// toJSON puts spaces around the colon, unlike toString, and prints a null object like an empty
// one. Validation still tells them apart: a null object fails.
TEST(BSONObjectTest, JsonTextAndValidation) {
  EXPECT_EQ("{ }", BSONObject().toJSON());
  EXPECT_EQ("{ }", parseJSON("{}").toJSON());
  EXPECT_EQ(R"({ "a" : 1, "b" : [ "x" ] })", parseJSON(R"({"a": 1, "b": ["x"]})").toJSON());

  EXPECT_TRUE(parseJSON(R"({"a": {"b": 1}})").validate().ok());
  BSONBuilder b;
  b.appendInt32("ok", 1);
  b.appendInt32("$bad", 1);
  Status dollar = b.toObject(false).validate();
  // The offset is that of the offending element: 4 bytes of document length, then 8 for "ok" (1
  // type byte, 3 for the key with its NUL, 4 for the int32), which makes 12 or 0xc.
  EXPECT_EQ("Failed: BSONObject: BSON is invalid at offset 0xc.\n", dollar.toString());
  b.reset();
  b.appendInt32("dot.key", 1);
  EXPECT_FALSE(b.toObject(false).validate().ok());
  EXPECT_FALSE(BSONObject().validate().ok());
}

}  // namespace
}  // namespace quorvi
