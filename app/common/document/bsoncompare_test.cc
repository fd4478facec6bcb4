/*
 * Pins down the signs and ranks of value comparison, the byte order of whole documents and the
 * walk of the visitor hooks. Most value cases take named entries from one shared JSON document, so
 * a case is just a pair of keys and the expected sign. Reports are observed by putting a
 * DebugCapture on the stack around the call; its texts live in one static list that each new
 * capture empties, so captures must not overlap.
 */
#include "app/common/document/bsoncompare.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/document/bsontest_util.h"
#include "assets/lib/tesskit/xdebug.h"

namespace quorvi {
namespace {

using testing::parseJSON;

int Sign(int v) { return (v > 0) - (v < 0); }

// Collects Information reports through the debug-report filter while alive.
class DebugCapture {
 public:
  DebugCapture() {
    texts().clear();
    oldBits_ = XDbgSetLevelFlags(XDBG_INFO, XDBG_STREAM);
    oldStream_ = XDbgSetLevelStream(XDBG_INFO, nullptr);
    oldHook_ = XDbgSetHook(&DebugCapture::hook);
  }
  ~DebugCapture() {
    XDbgSetHook(oldHook_);
    XDbgSetLevelStream(XDBG_INFO, oldStream_);
    XDbgSetLevelFlags(XDBG_INFO, oldBits_);
  }
  // The hook is a plain function without an object pointer, so the list has to be static.
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }

 private:
  static int hook(int level, int, char* text, int) {
    if (level == XDBG_INFO) texts().push_back(text);
    return 0;
  }
  int oldBits_;
  FILE* oldStream_;
  XDbgHook oldHook_;
};

// The entries i5, l5, d5 and s5 hold five as int32, int64, double and text, and the t entries with
// digits are milliseconds. No entry is called "missing": looking that key up gives the tests their
// absent value.
const char* const kValues = R"({
  "i5": 5, "l5": {"$numberLong": "5"}, "d5": 5.0, "s5": "5", "ab": "ab", "abc": "abc",
  "null": null, "i0": 0, "f": false, "t": true, "i7": 7,
  "t1000": {"$date": {"$numberLong": "1000"}}, "t1999": {"$date": {"$numberLong": "1999"}},
  "t2000": {"$date": {"$numberLong": "2000"}}, "u": {"$undefined": true},
  "o1": {"x": 1}, "o2": {"x": 2}, "a1": [1], "a2": [1, 2], "nan": {"$numberDouble": "NaN"},
  "bin": {"$binary": {"base64": "AQ==", "subType": "00"}},
  "oid": {"$oid": "0123456789abcdef01234567"}, "re": {"$regex": "a", "$options": "i"},
  "dbp": {"$dbPointer": {"$ref": "c", "$id": {"$oid": "0123456789abcdef01234567"}}},
  "code": {"$code": "x"}, "scope": {"$code": "x", "$scope": {}}, "sym": {"$symbol": "s"},
  "ts": {"$timestamp": {"t": 1, "i": 2}}, "min": {"$minKey": 1}, "max": {"$maxKey": 1},
  "dec1": {"$numberDecimal": "1"}, "dec2": {"$numberDecimal": "2"}
})";

TEST(CompareValuesTest, DependsOnTheFirstValuesType) {
  BSONObject doc = parseJSON(kValues);
  // The first type is in charge of each pair: i5 against s5 reads the text as 5 and ties, while s5
  // against i5 compares texts and gives 1. Likewise null against i0 compares ranks 5 and 10, but
  // i0 against null compares numbers and ties.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"i5", "l5", 0},
      {"l5", "d5", 0},
      {"i5", "s5", 0},
      {"s5", "i5", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"ab", "ab", 0},
      {"null", "i0", -1},
      {"i0", "null", 0},
      {"null", "null", 0},
      {"u", "null", -1},
      {"null", "u", 1},
      {"missing", "u", 0},
      {"f", "i7", -1},
      {"t", "i7", 1},
      {"t", "t", 0},
      {"f", "f", 0},
      {"t1000", "t1999", 0},
      {"t1000", "t2000", -1},
      {"t2000", "t1000", 1},
      {"i5", "i7", -1},
      {"i7", "t", 1},
      {"nan", "nan", 1},
      {"i5", "nan", 1},
      {"o1", "o2", -1},
      {"o1", "o1", 0},
      {"o1", "i5", 1},
      {"a1", "a2", -1},
      // decimal128 goes by rank only: any two are equal.
      {"dec1", "dec2", 0},
      {"dec2", "dec1", 0},
      {"dec1", "i5", 1},
      {"dec1", "o1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(c.sign, Sign(BSONValue::compareValues(doc.get(c.a), doc.get(c.b))));
  }
  EXPECT_EQ(1, BSONValue::compareValues(doc.get("s5"), doc.get("i5")));
  EXPECT_EQ(-1, BSONValue::compareValues(doc.get("ab"), doc.get("abc")));
}

TEST(CompareValuesTest, UnsupportedTypeIsReportedAndOrdersFirst) {
  BSONObject doc = parseJSON(kValues);
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {
      {"bin", "compareValues: bad type 0x5"},   {"oid", "compareValues: bad type 0x7"},
      {"re", "compareValues: bad type 0xb"},    {"dbp", "compareValues: bad type 0xc"},
      {"code", "compareValues: bad type 0xd"},  {"sym", "compareValues: bad type 0xe"},
      {"scope", "compareValues: bad type 0xf"}, {"ts", "compareValues: bad type 0x11"},
      {"max", "compareValues: bad type 0x7f"},  {"min", "compareValues: bad type 0xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new capture per case empties the list, so the check below also proves that one comparison
    // makes exactly one report.
    DebugCapture capture;
    EXPECT_EQ(-1, BSONValue::compareValues(doc.get(c.key), doc.get(c.key)));
    EXPECT_EQ(std::vector<std::string>{c.message}, DebugCapture::texts());
  }
}

TEST(CompareTest, RankThenKeyThenValue) {
  BSONObject doc = parseJSON(kValues);
  BSONObject other = parseJSON(R"({"i5": 5, "x5": 5, "i9": 9})");
  EXPECT_EQ(5, doc.get("i0").compare(doc.get("null"), false));  // rank 10 - 5
  EXPECT_EQ(0, doc.get("i5").compare(doc.get("l5"), false));
  EXPECT_NE(0, doc.get("i5").compare(doc.get("l5"), true));  // keys differ
  EXPECT_TRUE(doc.get("i5") == other.get("i5"));
  EXPECT_TRUE(doc.get("i5") != other.get("x5"));
  // The key decides before the value: both hold 5, and "i5" sorts before "x5". The next line is
  // settled by the keys too, at '5' against '9', without reaching the numbers.
  EXPECT_TRUE(doc.get("i5") < other.get("x5"));
  EXPECT_TRUE(other.get("i5") < other.get("i9"));
  EXPECT_TRUE(other.get("i9") >= other.get("i5"));
  EXPECT_TRUE(other.get("i9") > other.get("i5"));
  EXPECT_TRUE(other.get("i5") <= other.get("i5"));
  // Strings rank after numbers whatever their text.
  EXPECT_TRUE(doc.get("s5") > doc.get("i7"));

  // A missing value shares rank 0 with undefined, and the minimum and maximum keys share -1. The
  // 19 is decimal128's 0x13.
  struct Rank {
    const char* key;
    int rank;
  } ranks[] = {{"missing", 0}, {"u", 0},    {"null", 5}, {"d5", 10},  {"l5", 10},    {"ab", 15},
               {"o1", 20},     {"a1", 25},  {"bin", 30}, {"t", 40},   {"t1000", 45}, {"sym", 15},
               {"oid", 35},    {"ts", 45},  {"re", 50},  {"dbp", 55}, {"code", 60},  {"scope", 65},
               {"dec1", 19},   {"min", -1}, {"max", -1}};
  for (const Rank& r : ranks) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(r.rank, doc.get(r.key).typeRank());
  }
}

TEST(BSONObjectCompareTest, WholeDocumentsCompareAsBytes) {
  BSONObject i32 = parseJSON(R"({"v": 1})");
  BSONObject i64 = parseJSON(R"({"v": {"$numberLong": "1"}})");
  EXPECT_FALSE(i32 == i64);
  EXPECT_TRUE(i32 != i64);
  EXPECT_FALSE(parseJSON(R"({"a": 1, "b": 2})") == parseJSON(R"({"b": 2, "a": 1})"));
  EXPECT_TRUE(parseJSON(R"({"a": 1, "b": 2})") == parseJSON(R"({"a": 1, "b": 2})"));
  BSONObject small = parseJSON(R"({"a": 1})");
  BSONObject large = parseJSON(R"({"a": 2})");
  // Integers are stored low byte first, so byte order need not follow numeric order: 2 sorts after
  // 1, but 256 would sort before it.
  EXPECT_TRUE(small < large);
  EXPECT_TRUE(small <= large);
  EXPECT_TRUE(large > small);
  EXPECT_TRUE(large >= small);
  // Both match through "a"; then the short one ends with 0 where the long one has the type byte
  // 0x10.
  EXPECT_TRUE(parseJSON(R"({"a": 1})") < parseJSON(R"({"a": 1, "b": 1})"));
  // No document orders as an empty document.
  EXPECT_TRUE(BSONObject() == parseJSON("{}"));
  EXPECT_TRUE(BSONObject() < small);
}

TEST(BSONObjectCompareTest, ChangeDetectionOnSubDocumentCopies) {
  auto report = [](int relay, bool widen) {
    BSONBuilder b, sub;
    b.appendString("name", "r");
    b.beginDocument("buzzer", &sub);
    if (widen) {
      sub.appendInt64("relay", relay);
    } else {
      sub.appendInt32("relay", relay);
    }
    b.endDocument(&sub);
    // The whole object is a temporary that ends here, so the sub-document returned must stay
    // usable without it.
    return b.toObject(false).getObject("buzzer", true);
  };
  BSONObject last;
  auto changed = [&last](const BSONObject& next) {
    // The first report counts as a change because last starts empty. The final one does too, since
    // 1 as int64 has other bytes than 1 as int32.
    bool c = last.isEmpty() || last != next;
    if (c) last = next;
    return c;
  };
  EXPECT_TRUE(changed(report(0, false)));
  EXPECT_FALSE(changed(report(0, false)));
  EXPECT_TRUE(changed(report(1, false)));
  EXPECT_TRUE(changed(report(1, true)));
}

// visitDocument passes the address of base to the hook, which casts it back to StopVisitor; that
// works only while base is the first member.
struct StopVisitor {
  BSONVisitor base;
  std::vector<std::string> seen;
};

bool stopAtB(const bson_iter_t*, const char* key, void* data) {
  StopVisitor* v = static_cast<StopVisitor*>(data);
  v->seen.push_back(key);
  return std::string(key) == "b";
}

TEST(VisitTest, HooksSeeTopLevelElements) {
  BSONObject doc = parseJSON(R"({"a": 1, "b": {"x": 1}, "c": [1], "d": "s"})");

  bson_visitor_t diagnostics = {};
  diagnostics.visit_before = &visitPreOrder;
  diagnostics.visit_after = &visitPostOrder;
  BSONVisitor visitor = {&diagnostics};
  {
    DebugCapture capture;
    // The walk runs to the end and gives false. Keys a and d hold no document or array, and x lies
    // inside b, which no hook enters, so none of them is reported.
    EXPECT_FALSE(visitDocument(doc.document().get(), &visitor));
    std::vector<std::string> expected = {"visitPreOrder: 'b'", "visitPostOrder: 'b'",
                                         "visitPreOrder: 'c'", "visitPostOrder: 'c'"};
    EXPECT_EQ(expected, DebugCapture::texts());
  }

  bson_visitor_t stopping = {};
  stopping.visit_before = &stopAtB;
  StopVisitor stop = {{&stopping}, {}};
  EXPECT_TRUE(visitDocument(doc.document().get(), &stop.base));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), stop.seen);

  EXPECT_FALSE(visitDocument(nullptr, &visitor));
}

}  // namespace
}  // namespace quorvi
