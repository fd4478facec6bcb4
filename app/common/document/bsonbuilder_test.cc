/*
 * Builds documents through the builder's appends, child builders and raw or JSON input, then reads
 * them back through the objects handed out. Refusals are tested alongside successes, because a
 * refused append or end must leave the builder usable and its bytes unchanged. Several tests
 * append enough to make the buffer move, which exposes hand-outs or arguments that still point at
 * the old bytes. The raw byte cases are laid out by hand, so their length prefixes must be kept in
 * step with their contents.
 */
#include "app/common/document/bsonbuilder.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/document/bsontest_util.h"

namespace quorvi {
namespace {

using testing::parseJSON;

TEST(BSONBuilderTest, AppendsEveryKind) {
  BSONBuilder b;
  EXPECT_TRUE(b.isEmpty());
  // An empty document still takes 5 bytes in BSON (length prefix and final NUL), but size()
  // reports 0 while there is no element.
  EXPECT_EQ(0u, b.size());
  ASSERT_TRUE(b.appendBool("b", true));
  ASSERT_TRUE(b.appendInt32("i", -3));
  ASSERT_TRUE(b.appendInt64("l", 1LL << 40));
  ASSERT_TRUE(b.appendDouble("d", 0.25));
  // The length comes from the std::string, so the NUL inside the text is stored; the size of 3
  // read back below proves that it was not cut at "a".
  ASSERT_TRUE(b.appendString("s", std::string("a\0b", 3)));
  ASSERT_TRUE(b.appendString("c", "text"));
  ASSERT_TRUE(b.appendDocument("o", parseJSON(R"({"x": 1})")));
  ASSERT_TRUE(b.appendArray("a", BSONArray(parseJSON(R"({"0": 7})").document())));
  ASSERT_TRUE(b.appendBinary("bin", 0x05, reinterpret_cast<const uint8_t*>("xyz"), 3));
  // A null pointer is accepted only together with length 0; the same pointer with length 4 is
  // refused further down.
  ASSERT_TRUE(b.appendBinary("nobytes", 0x00, nullptr, 0));
  BSONObject src = parseJSON(R"({"v": "copied"})");
  ASSERT_TRUE(b.appendValue("v", src.get("v")));
  EXPECT_FALSE(b.appendValue("none", BSONValue()));
  EXPECT_FALSE(b.appendDocument("none", BSONObject()));
  EXPECT_FALSE(b.appendString("null", static_cast<const char*>(nullptr)));
  EXPECT_FALSE(b.appendBinary("nulldata", 0, nullptr, 4));
  // A key with an embedded NUL would be stored cut short: every kind of
  // append refuses it.
  const std::string nulKey("k\0ey", 4);
  // Never begun: beginDocument checks the key before it touches the child, so this builder keeps
  // its own document and b has no child open when it is handed out.
  BSONBuilder refused;
  EXPECT_FALSE(b.appendInt32(nulKey, 1));
  EXPECT_FALSE(b.appendString(nulKey, "text"));
  EXPECT_FALSE(b.appendString(nulKey, std::string("text")));
  EXPECT_FALSE(b.appendDocument(nulKey, parseJSON(R"({"x": 1})")));
  EXPECT_FALSE(b.appendValue(nulKey, src.get("v")));
  EXPECT_FALSE(b.appendPointer(nulKey, &b));
  EXPECT_FALSE(b.beginDocument(nulKey, &refused));

  BSONObject doc = b.toObject(false);
  EXPECT_TRUE(doc.marker());
  // Eleven elements: b, i, l, d, s, c, o, a, bin, nobytes and v. The refused appends must have
  // left nothing behind.
  EXPECT_EQ(11u, doc.count());
  EXPECT_TRUE(doc.getBool("b", false));
  EXPECT_EQ(-3, doc.getInt32("i", 0));
  EXPECT_EQ(1LL << 40, doc.getInt64("l", 0));
  EXPECT_EQ(0.25, doc.getDouble("d", 0));
  EXPECT_EQ(3u, doc.get("s").size());
  EXPECT_EQ("text", doc.getString("c", std::string()));
  EXPECT_EQ(1, doc.getInt32("o.x", 0));
  EXPECT_EQ(BSON_TYPE_ARRAY, doc.get("a").type());
  EXPECT_EQ(7, doc.getInt32("a.0", 0));
  uint8_t subtype = 0;
  uint32_t length = 0;
  EXPECT_EQ(0, std::memcmp("xyz", doc.getBinary("bin", &subtype, &length), 3));
  EXPECT_EQ(5, subtype);
  EXPECT_EQ("copied", doc.getString("v", std::string()));
  EXPECT_EQ(doc.size(), b.size());
}

// Room made up front changes nothing in what is built, and only an empty,
// writable document takes it.
TEST(BSONBuilderTest, ReserveKeepsTheDocumentAsBuilt) {
  BSONBuilder plain, roomy, child;
  ASSERT_TRUE(roomy.reserve(4096));
  EXPECT_TRUE(roomy.isEmpty());
  // The room is made by setting the length to the full 4096 and then emptying the document again;
  // without that second step the unused bytes would count as content here.
  EXPECT_EQ("{ }", roomy.toObject(false).toJSON());
  // One child serves both parents in turn, which works because endDocument drops its document and
  // the next beginDocument gives it a new one.
  for (BSONBuilder* b : {&plain, &roomy}) {
    // At 300 characters the text outgrows the storage inside a bson_t, so the two builders reach
    // the same bytes with and without room made beforehand.
    ASSERT_TRUE(b->appendString("name", std::string(300, 'n')));
    ASSERT_TRUE(b->beginDocument("sub", &child));
    ASSERT_TRUE(child.appendInt32("x", 1));
    ASSERT_TRUE(b->endDocument(&child));
  }
  EXPECT_TRUE(plain.toObject(false) == roomy.toObject(false));
  EXPECT_FALSE(roomy.reserve(8192));  // not empty
  ASSERT_TRUE(plain.fromJSON("not json").isFailed());
  EXPECT_FALSE(plain.reserve(64));  // no document
}

TEST(BSONBuilderTest, ChildDocumentsAndArrays) {
  BSONBuilder parent, child, grandchild;
  EXPECT_FALSE(parent.beginDocument("x", nullptr));
  EXPECT_FALSE(parent.beginDocument("x", &parent));
  EXPECT_FALSE(parent.endDocument(&child));  // nothing open: refused, no abort

  ASSERT_TRUE(parent.beginDocument("empty", &child));
  ASSERT_TRUE(parent.endDocument(&child));

  ASSERT_TRUE(parent.beginArray("list", &child));
  EXPECT_FALSE(parent.appendInt32("late", 1));  // child open on the parent
  EXPECT_FALSE(parent.beginDocument("other", &grandchild));
  // The end compares the child's header with the one recorded at begin; the grandchild still holds
  // the document from its own constructor, so it does not match.
  EXPECT_FALSE(parent.endArray(&grandchild));  // not the open child
  ASSERT_TRUE(child.appendInt32("0", 10));
  ASSERT_TRUE(child.beginDocument("1", &grandchild));
  ASSERT_TRUE(grandchild.appendString("name", "g"));
  // This refusal returns before anything is dropped, so the list stays open and can be ended
  // properly once the grandchild is closed.
  EXPECT_FALSE(parent.endArray(&child));  // grandchild still open
  ASSERT_TRUE(child.endDocument(&grandchild));
  ASSERT_TRUE(parent.endArray(&child));
  // After the end the child holds nothing it could write through.
  EXPECT_TRUE(child.isNull());
  EXPECT_FALSE(child.appendInt32("2", 1));
  ASSERT_TRUE(parent.appendInt32("after", 1));

  BSONObject doc = parent.toObject(false);
  // libbson prints a nested empty document with two spaces between the braces, unlike the single
  // space of an empty top-level one.
  EXPECT_EQ(R"({ "empty" : {  }, "list" : [ 10, { "name" : "g" } ], "after" : 1 })", doc.toJSON());
  EXPECT_TRUE(doc.validate().ok());
}

// What a child builder hands out is its own: it keeps showing what the child
// held when it was taken, after the end, the next sibling written through
// the same child, and the parent gone (a use after free under the
// sanitizers otherwise).
TEST(BSONBuilderTest, ChildHandOutOutlivesTheChildAndTheParent) {
  BSONObject first, deep;
  BSONArray array;
  {
    BSONBuilder parent, child, grandchild;
    ASSERT_TRUE(parent.beginDocument("first", &child));
    ASSERT_TRUE(child.appendString("name", "first"));
    // Taken before "deeper" is begun, so the copy must show the name alone, although false asks
    // for a shared document.
    first = child.toObject(false);
    ASSERT_TRUE(child.beginDocument("deeper", &grandchild));
    ASSERT_TRUE(grandchild.appendInt32("x", 1));
    deep = grandchild.toObject(false);
    ASSERT_TRUE(child.endDocument(&grandchild));
    ASSERT_TRUE(parent.endDocument(&child));
    // Beginning the same child again reuses the spare header that "first" was written through; a
    // shared hand-out would now show the sibling's content.
    ASSERT_TRUE(parent.beginDocument("second", &child));
    ASSERT_TRUE(child.appendString("name", "other and longer"));
    ASSERT_TRUE(child.appendInt32("n", 2));
    ASSERT_TRUE(parent.endDocument(&child));
    ASSERT_TRUE(parent.beginArray("list", &child));
    ASSERT_TRUE(child.appendInt32("0", 7));
    array = child.toArray(false);
    ASSERT_TRUE(parent.endArray(&child));
    // Enough appends to move the parent's bytes.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(parent.appendString("k" + std::to_string(i), "v"));
    EXPECT_EQ(R"({ "name" : "first" })", first.toJSON());
  }
  // A child of a document read from text writes through a header of its
  // own, which points into the parent's bytes all the same.
  BSONObject fromText;
  {
    BSONBuilder parent, child;
    ASSERT_TRUE(parent.fromJSON(R"({"a": 1})").ok());
    ASSERT_TRUE(parent.beginDocument("sub", &child));
    ASSERT_TRUE(child.appendInt32("y", 2));
    // Sharing this header would keep the header itself alive but not the parent's bytes it points
    // into, so a copy is needed here too.
    fromText = child.toObject(false);
    ASSERT_TRUE(parent.endDocument(&child));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(parent.appendString("k" + std::to_string(i), "v"));
  }
  EXPECT_EQ(R"({ "y" : 2 })", fromText.toJSON());
  EXPECT_EQ(R"({ "name" : "first" })", first.toJSON());
  EXPECT_EQ(R"({ "x" : 1 })", deep.toJSON());
  EXPECT_EQ("[ 7 ]", array.toString());
  EXPECT_TRUE(first.validate().ok());
}

TEST(BSONBuilderTest, SharedHandOutSeesLaterAppendsCopyDoesNot) {
  BSONObject shared, copy;
  {
    BSONBuilder b;
    b.appendInt32("a", 1);
    shared = b.toObject(false);
    copy = b.toObject(true);
    // Enough to move the bytes out of the inline header.
    for (int i = 0; i < 50; ++i) b.appendString("k" + std::to_string(i), "value");
    // One element from before the hand-out plus the 50 appended after it.
    EXPECT_EQ(51u, shared.count());
  }
  EXPECT_EQ(51u, shared.count());  // the object keeps the document alive
  EXPECT_EQ(1u, copy.count());
  BSONBuilder arr;
  arr.appendInt32("0", 1);
  // The builder's document carries no array mark of its own; the type comes from handing it out as
  // a BSONArray.
  EXPECT_EQ(BSON_TYPE_ARRAY, arr.toArray(false).type());
  EXPECT_EQ("[ 1 ]", arr.toArray(true).toString());
}

TEST(BSONBuilderTest, AppendingFromItsOwnDocument) {
  // Values, texts and documents that point into the builder's own bytes,
  // which each append may move.
  BSONBuilder b;
  b.appendString("s", std::string(200, 'x'));
  b.appendDocument("o", parseJSON(R"({"n": 1})"));
  for (int i = 0; i < 5; ++i) {
    // Shares the builder's document, so what is read from it below lies in the very buffer being
    // appended to, and includes the elements added earlier in the same pass.
    BSONObject self = b.toObject(false);
    ASSERT_TRUE(b.appendValue("v" + std::to_string(i), self.get("s")));
    ASSERT_TRUE(b.appendString("t" + std::to_string(i), self.getString("s", "")));
    ASSERT_TRUE(b.appendDocument("d" + std::to_string(i), self));
    ASSERT_TRUE(b.appendDocument("o" + std::to_string(i), self.getObject("o", false)));
  }
  BSONObject doc = b.toObject(false);
  EXPECT_TRUE(doc.validate().ok());
  EXPECT_EQ(std::string(200, 'x'), doc.getString("v4", std::string()));
  EXPECT_EQ(std::string(200, 'x'), doc.getString("t4", std::string()));
  // Pass 4 stores the whole document as d4 when it already holds d3 from pass 3, which in turn
  // holds s; the path therefore crosses two nested self-copies.
  EXPECT_EQ(std::string(200, 'x'), doc.getString("d4.d3.s", std::string()));
  EXPECT_EQ(1, doc.getInt32("o4.n", 0));
}

TEST(BSONBuilderTest, FromJsonDataAndObject) {
  BSONBuilder b;
  ASSERT_TRUE(b.fromJSON(R"({"a": [1, {"b": "c"}]})").ok());
  EXPECT_EQ("c", b.toObject(false).getString("a.1.b", std::string()));

  Status bad = b.fromJSON(R"({"a": )");
  EXPECT_TRUE(bad.isFailed());
  // Longer than the bare prefix means that the parser's own message was passed on.
  EXPECT_GT(bad.toString().size(), std::string("Failed: ").size());
  EXPECT_TRUE(b.isNull());
  EXPECT_FALSE(b.appendInt32("x", 1));
  EXPECT_TRUE(b.toObject(false).isNull());
  EXPECT_TRUE(b.fromJSON(nullptr).isInvalidArgument());
  // After a failed parse there is no document to append to until reset (or a successful load)
  // supplies one.
  b.reset();
  EXPECT_TRUE(b.appendInt32("x", 1));

  BSONObject source = parseJSON(R"({"k": "v"})");
  ASSERT_TRUE(b.fromObject(source).ok());
  EXPECT_TRUE(b.toObject(false) == source);
  // fromObject goes through fromData, which copies the bytes, so equal content must sit at a
  // different address.
  EXPECT_NE(b.toObject(false).data(), source.data());
  ASSERT_TRUE(b.fromObject(BSONObject()).ok());  // empty: builder unchanged
  EXPECT_TRUE(b.toObject(false) == source);

  // The bytes of {"k": "v"}, 14 in all: prefix 4, type 1, key 2, string length 4, text 2, final
  // NUL 1. The truncated case keeps the prefix of 14 but has 13 bytes.
  std::vector<uint8_t> good(source.data(), source.data() + source.size());
  ASSERT_TRUE(b.fromData(good.data(), good.size()).ok());
  EXPECT_EQ("v", b.toObject(false).getString("k", std::string()));

  // The first four cases break the length prefix or the final NUL, which libbson checks when it
  // takes the bytes. The last two have both right (13 and 9 bytes) and are caught only by the walk
  // over the elements: a string claiming 100 bytes, and a type byte that BSON does not define.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"too short", {4, 0, 0, 0}},
      {"prefix one more than size", {6, 0, 0, 0, 0}},
      {"no final NUL", {5, 0, 0, 0, 1}},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"string runs past the end", {13, 0, 0, 0, 2, 'k', 0, 100, 0, 0, 0, 0, 0}},
      {"unknown type", {9, 0, 0, 0, 0x42, 'k', 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives the builder a document again, so that isNull() below shows the effect of this case and
    // not of the one before.
    b.reset();
    Status s = b.fromData(c.bytes.data(), c.bytes.size());
    EXPECT_EQ("Failed: bsonBuilder: fromData", s.toString());
    EXPECT_TRUE(b.isNull());
  }
  EXPECT_FALSE(b.fromData(nullptr, 5).ok());
}

// Raw bytes of documents nested depth levels deep: {"a": {"a": ... {}}}.
std::vector<uint8_t> Nested(size_t depth) {
  // The innermost empty document takes 5 bytes and each level around it adds 8: prefix 4, type 1,
  // key "a" with its NUL 2, final NUL 1. Depth 2 gives 13. The depth must be at least 1.
  size_t total = 5 + 8 * (depth - 1);
  std::vector<uint8_t> bytes;
  for (size_t level = 0; level < depth; ++level) {
    uint32_t length = static_cast<uint32_t>(total - 8 * level);
    // BSON lengths are little-endian, so the lowest byte goes first.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    if (level + 1 < depth) bytes.insert(bytes.end(), {0x03, 'a', 0});
  }
  // Each document ends right after its only element, so the final NULs of all levels come together
  // at the end.
  bytes.insert(bytes.end(), depth, 0);
  return bytes;
}

TEST(BSONBuilderTest, FromDataBoundsNesting) {
  BSONBuilder b;
  // The top-level document counts as level 1, so 100 levels just fit the limit and 101 do not.
  std::vector<uint8_t> ok = Nested(100);
  ASSERT_TRUE(b.fromData(ok.data(), ok.size()).ok());
  EXPECT_TRUE(b.toObject(false).validate().ok());
  EXPECT_FALSE(b.toObject(false).toString().empty());
  std::vector<uint8_t> deep = Nested(101);
  EXPECT_EQ("Failed: bsonBuilder: fromData", b.fromData(deep.data(), deep.size()).toString());
  // Far deeper than any stack could walk recursively.
  std::vector<uint8_t> abyss = Nested(200000);
  EXPECT_FALSE(b.fromData(abyss.data(), abyss.size()).ok());
}

}  // namespace
}  // namespace quorvi
