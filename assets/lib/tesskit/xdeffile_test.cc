/*
 * Tests the profile reader in three ways: parsers fed with literal lines, XDEFFILE objects opened
 * on a common models.def, and exports into temporary target profiles. The parameterized fixture
 * runs its cases on the plain file and on a scrambled copy it makes itself, so both must give the
 * same answers. Expected indexes, counts and texts mirror the content and line order of
 * models.def, so a change there has to be followed here. Export tests destroy the target before
 * they read its file back. The process-wide instance is used by one test only, which expects it
 * closed at the start and leaves it closed.
 */
#include "assets/lib/tesskit/xdeffile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "assets/lib/tesskit/xconfig.h"
#include "testing/temp_dir.h"

namespace {

const char kModels[] = QUORVI_TESTDATA_DIR "/models.def";

// XDefClose frees the object as well as closing it, so a Def may hold only what XDefOpen or
// XDefOpenDefault returned, not a record on the stack.
struct DefCloser {
  void operator()(XDEFFILE* d) const { XDefClose(d); }
};
using Def = std::unique_ptr<XDEFFILE, DefCloser>;

// Compares raw bytes, padding included, so it holds only for records that were cleared as a whole
// block. The reference is filled with memset because an initializer need not clear padding.
template <typename R>
bool IsZero(const R& r) {
  R zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

// Returns the buffer whether or not the field was there, so XDefGetField must leave a terminated
// text even when it reports 0. The flag is what tells a missing field from a present but empty
// one.
std::string Field(const char* line, int n, bool* present = nullptr) {
  char out[XDEF_FIELD_SIZE];
  int ok = XDefGetField(out, sizeof out, line, n);
  if (present) *present = ok != 0;
  return out;
}

TEST(XDefFieldTest, TrimsAndUnquotes) {
  // The two quotes are dropped independently of each other: "open loses its only quote, and say
  // "hi" keeps the inner one but loses the last, giving say "hi. Spaces alone make a field
  // missing, while a pair of quotes makes it present and empty.
  struct Case {
    const char* line;
    int n;
    bool present;
    const char* text;
  } cases[] = {
      {"a| \"abc\" |c", 1, true, "abc"},
      {"a|   |c", 1, false, ""},
      {"a||c", 1, false, ""},
      {"a|\"\"|c", 1, true, ""},
      {"a|b", 2, false, ""},
      {"\"open|x", 0, true, "open"},
      {"  say \"hi\"  ", 0, true, "say \"hi"},
      {"a|b", -1, false, ""},
  };
  for (const Case& c : cases) {
    bool present = false;
    EXPECT_EQ(Field(c.line, c.n, &present), c.text) << c.line << " " << c.n;
    EXPECT_EQ(present, c.present) << c.line << " " << c.n;
  }
  // Fields are taken up to 511 characters; small buffers are respected.
  std::string longField(600, 'x');
  // The field buffer has 512 bytes and one goes to the terminator, so 511 of the 600 characters
  // remain.
  EXPECT_EQ(Field(longField.c_str(), 0), std::string(511, 'x'));
  char small[4];
  // Cutting a text to fit is no failure: four bytes take "abc" and the terminator, and the result
  // is still 1.
  EXPECT_EQ(XDefGetField(small, sizeof small, "abcdef", 0), 1);
  EXPECT_STREQ(small, "abc");
}

TEST(XDefFieldTest, Numbers) {
  // The trailing '|' opens a ninth field, number 8, which is empty and so counts as missing when
  // it is read as a number below.
  const char* line = "12|-7|0x1F|0XaB|2.5|x|0x0102ff|70000|";
  int32_t l = 0;
  int16_t s = 0;
  uint32_t h = 0;
  double d = 0;
  char c = 0;
  EXPECT_TRUE(XDefGetLong(line, 0, &l) && l == 12);
  EXPECT_TRUE(XDefGetLong(line, 1, &l) && l == -7);
  EXPECT_FALSE(XDefGetLong(line, 5, &l));
  EXPECT_FALSE(XDefGetLong(line, 8, &l));
  // A 16-bit read wraps instead of saturating: 70000 - 65536 = 4464 is stored and the call still
  // succeeds.
  EXPECT_TRUE(XDefGetShort(line, 7, &s) && s == static_cast<int16_t>(70000));
  EXPECT_TRUE(XDefGetHex(line, 2, &h) && h == 0x1F);
  EXPECT_TRUE(XDefGetHex(line, 3, &h) && h == 0xAB);
  // "12" consists of valid hex digits but lacks the "0x" prefix, which is required.
  EXPECT_FALSE(XDefGetHex(line, 0, &h));
  EXPECT_TRUE(XDefGetDouble(line, 4, &d) && d == 2.5);
  EXPECT_FALSE(XDefGetDouble(line, 5, &d));
  EXPECT_TRUE(XDefGetChar(line, 5, &c) && c == 'x');
  uint8_t bytes[2] = {0, 0};
  EXPECT_EQ(XDefGetHexBytes(line, 6, bytes, 2), 2);  // three in the field, two fit
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0x02);
  EXPECT_EQ(XDefGetHexBytes(line, 0, bytes, 2), 0);

  // Numbers beyond 32 bits saturate as on the 32-bit target, whatever the
  // width of long here.
  EXPECT_TRUE(XDefGetLong("4294967297|-99999999999", 0, &l) && l == INT32_MAX);
  // 4294967297 is 2^32 + 1, so cutting a 64-bit value down to 32 bits would have given 1 in the
  // check above.
  EXPECT_TRUE(XDefGetLong("4294967297|-99999999999", 1, &l) && l == INT32_MIN);
}

TEST(XDefRecordTest, Events) {
  XDefEvent e;
  EXPECT_EQ(XDefParseEvent("1|n|d|q|t|f", &e), 0);  // no field 6
  EXPECT_TRUE(IsZero(e));
  // Fields 4 and 5 are there but empty, which counts as missing, so both jobs take their default
  // texts; fields 7 and 8 are absent and read as 0.
  ASSERT_EQ(XDefParseEvent("5|n|d|q|||ALWAYS", &e), 1);
  EXPECT_EQ(e.Id, 5);
  EXPECT_STREQ(e.Name, "n");
  EXPECT_STREQ(e.TrueJob, "CFG");
  EXPECT_STREQ(e.FalseJob, "EXECUTEJOB");
  EXPECT_EQ(e.Always, 1);
  EXPECT_EQ(e.AlarmId, 0);
  // The word in field 6 is matched with its case: "always" satisfies the required field but leaves
  // Always at 0.
  ASSERT_EQ(XDefParseEvent("5|n|d|q|job|stop|always|9|3", &e), 1);
  EXPECT_STREQ(e.TrueJob, "job");
  EXPECT_STREQ(e.FalseJob, "stop");
  EXPECT_EQ(e.Always, 0);
  EXPECT_EQ(e.AlarmId, 9);
  EXPECT_EQ(e.QMode, 3);
  EXPECT_EQ(XDefParseEvent("x|n|d|q|||ALWAYS", &e), 0);
  // A required text of spaces only is as good as missing and fails the whole record.
  EXPECT_EQ(XDefParseEvent("5|n| |q|||ALWAYS", &e), 0);
}

TEST(XDefRecordTest, Functions) {
  XDefFunction f;
  // The text after '(' is "a,b)". With 0 in field 3 the ')' turns into a comma, so the parameters
  // become "a,b," while szFull keeps the field as it was.
  ASSERT_EQ(XDefParseFunction("Start(a,b)|x|y|0|z", &f), 1);
  EXPECT_STREQ(f.szName, "Start");
  EXPECT_STREQ(f.szParams, "a,b,");
  EXPECT_STREQ(f.szFull, "Start(a,b)");
  EXPECT_EQ(f.lField3, 0);
  ASSERT_EQ(XDefParseFunction("Start(a,b)|x|y|1|z", &f), 1);
  EXPECT_STREQ(f.szParams, "a,b");
  // The trailing '|' supplies the fifth field. It has to be counted but may be empty, whereas the
  // same kind of line without it is refused below.
  ASSERT_EQ(XDefParseFunction("Plain|x|y|1|", &f), 1);
  EXPECT_STREQ(f.szName, "Plain");
  EXPECT_STREQ(f.szParams, "");
  EXPECT_EQ(XDefParseFunction("Start(a,b)|x|y|0", &f), 0);  // four fields
  EXPECT_TRUE(IsZero(f));
  EXPECT_EQ(XDefParseFunction("Start(a,b)|x|y|n|z", &f), 0);
}

TEST(XDefRecordTest, UpsNeedsFourteenValidFields) {
  XDefUps u;
  // Exactly fourteen fields, 0 to 13, the smallest line that is accepted. Field 7 fills two
  // members, and field 2 is stored as a character code.
  ASSERT_EQ(XDefParseUps("\"M\"|1|S|3|4|0x1F|6|7.5|8|9|10|11|12|13", &u), 1);
  EXPECT_STREQ(u.szName, "M");
  EXPECT_EQ(u.wReserved, 0);
  EXPECT_EQ(u.lField1, 1);
  EXPECT_EQ(u.wField2, 'S');
  EXPECT_EQ(u.wField5, 0x1F);
  EXPECT_EQ(u.dField7, 7.5);
  EXPECT_EQ(u.dField7Again, 7.5);
  EXPECT_EQ(u.dField13, 13.0);
  EXPECT_EQ(u.dUnused[8], 0.0);
  EXPECT_EQ(XDefParseUps("\"M\"|1|S|3|4|0x1F|6|7.5|8|9|10|11|12", &u), 0);  // 13 fields
  EXPECT_TRUE(IsZero(u));
  EXPECT_EQ(XDefParseUps("\"M\"|1|S|3|4|31|6|7.5|8|9|10|11|12|13", &u), 0);  // no 0x
  EXPECT_TRUE(IsZero(u));
  // There are fourteen fields here, but the last holds only spaces: counting them is not enough,
  // each must also be readable.
  EXPECT_EQ(XDefParseUps("\"M\"|1|S|3|4|0x1F|6|7.5|8|9|10|11|12|   ", &u), 0);
}

TEST(XDefRecordTest, SmallRecords) {
  XDefIdText it;
  ASSERT_EQ(XDefParseIdText("4|four", &it), 1);
  EXPECT_STREQ(it.szText, "four");
  ASSERT_EQ(XDefParseIdText("4|four|x", &it), 1);  // text only with exactly 2 fields
  EXPECT_STREQ(it.szText, "");
  XDefText6 t6;
  // The two optional texts fall back differently: field 4 becomes empty, field 5 repeats field 1,
  // here "b".
  ASSERT_EQ(XDefParseText6("a|b|c|d", &t6), 1);
  EXPECT_STREQ(t6.szText4, "");
  EXPECT_STREQ(t6.szText5, "b");
  ASSERT_EQ(XDefParseText6("a|b|c|d|e|f", &t6), 1);
  EXPECT_STREQ(t6.szText5, "f");
  XDefText4 t4;
  EXPECT_EQ(XDefParseText4("a|b|c", &t4), 0);
  XDefTextId ti;
  ASSERT_EQ(XDefParseTextId("a|b|7", &ti), 1);
  EXPECT_EQ(ti.lValue, 7);
  XDefPair p;
  EXPECT_EQ(XDefParsePair("1", &p), 0);
  XDefVariable v;
  // Field 2 is not among the required ones, so leaving it empty does no harm; the next line
  // empties field 3 instead and fails.
  EXPECT_EQ(XDefParseVariable("1|name||unit|3", &v), 1);
  EXPECT_EQ(XDefParseVariable("1|name|x||3", &v), 0);
  XDefVersion ver;
  XDefParseVersion("1.2", &ver);
  EXPECT_EQ(ver.v[1], 2);
  EXPECT_EQ(ver.v[2], 0);
  char text[32];
  XDefFormatVersion(&ver, text, sizeof text);
  EXPECT_STREQ(text, "1.2.0.0");
}

// The same profile read plain in mode 1 and scrambled in the default mode 3.
class XDefFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // The scrambled run first saves the plain profile in mode 3 and checks that "Alpha" cannot be
  // found in the raw file. Without that check the run could pass on a copy that was never
  // scrambled.
  void SetUp() override {
    std::string path = kModels;
    if (GetParam()) {
      XCONFIG* plain = XCfgCreate(kModels, 1);
      ASSERT_NE(plain, nullptr);
      path = tmp_.File("models.scr");
      ASSERT_EQ(XCfgSaveAs(plain, path.c_str(), 3), 1);
      XCfgDestroy(&plain);
      ASSERT_EQ(quorvi::testing::TempDir::Read(path).find("Alpha"), std::string::npos);
      def_.reset(XDefOpenDefault(path.c_str()));
    } else {
      def_.reset(XDefOpen(path.c_str(), 1));
    }
    ASSERT_TRUE(def_);
    path_ = path;
  }
  // def_ is declared last and so destroyed first, which closes the profile while the temporary
  // directory object still exists.
  quorvi::testing::TempDir tmp_;
  std::string path_;
  Def def_;
};

TEST_P(XDefFileTest, Models) {
  XDEFFILE* d = def_.get();
  EXPECT_EQ(XDefIsOpen(d), 1);
  // Counting does not parse: the third line has too few fields for a record but is still counted.
  EXPECT_EQ(XDefCountUps(d), 3);
  EXPECT_EQ(XDefFindUps(d, "alpha 1000"), 0);
  EXPECT_EQ(XDefFindUps(d, "Beta 2000"), 1);
  EXPECT_EQ(XDefFindUps(d, "Gamma"), -1);

  char line[XDEF_LINE_SIZE];
  ASSERT_EQ(XDefGetUpsLine(d, "Beta 2000", line, sizeof line), 1);
  // The line comes back raw, with the quotes and the space before '|', although the name was
  // matched against the trimmed and unquoted field.
  EXPECT_EQ(std::string(line).substr(0, 15), "\"Beta 2000\" |2|");
  EXPECT_EQ(XDefGetUpsLine(d, "beta 2000", line, sizeof line), 0);  // exact name only

  XDefUps u;
  // Unlike XDefGetUpsLine above, this lookup ignores case.
  ASSERT_EQ(XDefGetUpsByName(d, &u, "ALPHA 1000"), 1);
  EXPECT_STREQ(u.szName, "Alpha 1000");
  EXPECT_EQ(u.dField8, 8.25);
  ASSERT_EQ(XDefGetUps(d, &u, 1), 1);
  EXPECT_EQ(u.wField2, 'P');
  EXPECT_EQ(u.wField5, 0x0a);
  // Index 2 exists but cannot be parsed, while index 3 below lies past the last line; both report
  // 0.
  EXPECT_EQ(XDefGetUps(d, &u, 2), 0);  // 13 fields
  EXPECT_TRUE(IsZero(u));
  EXPECT_EQ(XDefGetUps(d, &u, 3), 0);

  char field[XDEF_FIELD_SIZE];
  ASSERT_EQ(XDefGetUpsField(d, "Alpha 1000", 17, field), 1);
  EXPECT_STREQ(field, "Alpha");
  EXPECT_EQ(XDefGetUpsField(d, "Beta 2000", 17, field), 0);
  EXPECT_EQ(XDefCountUpsTopic(d, "Alpha 1000", XDEF_FIELD_COUNTED), 3);
  ASSERT_EQ(XDefGetUpsTopicLine(d, line, 2, "Alpha 1000", XDEF_FIELD_COUNTED), 1);
  EXPECT_STREQ(line, "e3");
}

TEST_P(XDefFileTest, FindUpsAnswersTheCachedNameWithoutASearch) {
  XDEFFILE* d = def_.get();
  ASSERT_EQ(XDefFindUps(d, "Beta 2000"), 1);
  d->lastIndex = 7;  // visible only when the cache answers
  // The cached name is compared ignoring case too, so another spelling still gets the planted 7.
  EXPECT_EQ(XDefFindUps(d, "BETA 2000"), 7);
  EXPECT_EQ(XDefFindUps(d, "Alpha 1000"), 0);  // another name searches again
  // A new hit must replace the cached index along with the name, or the planted 7 would later be
  // returned for the wrong model.
  EXPECT_EQ(d->lastIndex, 0);
}

TEST_P(XDefFileTest, VersionAndTexts) {
  XDEFFILE* d = def_.get();
  char text[64];
  ASSERT_EQ(XDefGetVersionText(d, text, sizeof text), 1);
  EXPECT_STREQ(text, "2.5.0.17");
  ASSERT_EQ(XDefGetVersionText(d, text, 4), 1);
  EXPECT_STREQ(text, "2.5");
  ASSERT_EQ(XDefGetFileDate(d, text, sizeof text), 1);
  EXPECT_STREQ(text, "2024-03-01");
  XDefFileVersion v;
  ASSERT_EQ(XDefGetVersion(d, &v), 1);
  EXPECT_EQ(v.oemId, 42);
  EXPECT_EQ(v.version.v[0], 2);
  EXPECT_EQ(v.version.v[3], 17);

  char all[64];
  ASSERT_EQ(XDefGetTopicText(d, all, sizeof all, "ALPHA_EXTRA"), 1);
  EXPECT_STREQ(all, "e1\ne2\ne3\n");
  // Five bytes hold four characters and the terminator, so the text ends inside the second line
  // and the result is still 1.
  ASSERT_EQ(XDefGetTopicText(d, all, 5, "ALPHA_EXTRA"), 1);
  EXPECT_STREQ(all, "e1\ne");
  EXPECT_EQ(XDefGetTopicText(d, all, sizeof all, "NOPE"), 0);
}

TEST_P(XDefFileTest, Variables) {
  XDEFFILE* d = def_.get();
  EXPECT_EQ(XDefCountVariables(d), 3);
  XDefVariable v;
  ASSERT_EQ(XDefGetVariable(d, &v, 1), 1);
  EXPECT_STREQ(v.szName, "Current");
  ASSERT_EQ(XDefGetVariableByName(d, &v, "TEMP"), 1);
  EXPECT_EQ(v.lId, 3);
  EXPECT_EQ(v.wField4, 2);
  ASSERT_EQ(XDefGetVariableById(d, &v, 1), 1);
  EXPECT_STREQ(v.szName, "Voltage");
  EXPECT_STREQ(v.szField3, "V");
  EXPECT_EQ(XDefGetVariableById(d, &v, 9), 0);
  // The record still held "Voltage" from the call before, so this shows that a failed lookup
  // clears it.
  EXPECT_TRUE(IsZero(v));
}

TEST_P(XDefFileTest, FunctionsAndEvents) {
  XDEFFILE* d = def_.get();
  EXPECT_EQ(XDefCountFunctions(d, nullptr), 2);
  EXPECT_EQ(XDefCountFunctions(d, "EXTRA_FUNCS"), 3);
  XDefFunction f;
  ASSERT_EQ(XDefGetFunction(d, &f, 1, "EXTRA_FUNCS"), 1);
  EXPECT_STREQ(f.szName, "Stop");
  ASSERT_EQ(XDefGetFunction(d, &f, 2, "EXTRA_FUNCS"), 1);
  EXPECT_STREQ(f.szName, "Extra");
  EXPECT_STREQ(f.szParams, "x,");
  EXPECT_EQ(XDefGetFunction(d, &f, 2, nullptr), 0);

  EXPECT_EQ(XDefCountEvents(d, "Alpha 1000"), 2);
  XDefEvent e;
  ASSERT_EQ(XDefGetEvent(d, &e, 0, "Alpha 1000"), 1);
  EXPECT_EQ(e.Id, 100);
  EXPECT_STREQ(e.Descript, "Mains failed");
  EXPECT_EQ(e.Always, 1);
  EXPECT_EQ(e.AlarmId, 7);
  EXPECT_EQ(e.QMode, 2);
  ASSERT_EQ(XDefGetEventFrom(d, &e, 1, "ALPHA_EVENTS"), 1);
  EXPECT_STREQ(e.TrueJob, "job");
  EXPECT_EQ(e.Always, 0);
  // This model names no event topic, which gives an ordinary 0 and not some other model's events.
  EXPECT_EQ(XDefGetEvent(d, &e, 0, "Beta 2000"), 0);
  char topic[XDEF_FIELD_SIZE];
  ASSERT_EQ(XDefGetEventTopic(d, "Alpha 1000", topic), 1);
  EXPECT_STREQ(topic, "ALPHA_EVENTS");
}

TEST_P(XDefFileTest, PerModelTopics) {
  XDEFFILE* d = def_.get();
  const char* m = "Alpha 1000";
  char topic[XDEF_FIELD_SIZE];
  EXPECT_EQ(XDefCountPairs(d, m), 2);
  XDefPair p;
  ASSERT_EQ(XDefGetPair(d, &p, 1, m), 1);
  EXPECT_EQ(p.lId, 2);
  EXPECT_EQ(p.wValue, 20);
  ASSERT_EQ(XDefGetPairTopic(d, m, topic), 1);
  EXPECT_STREQ(topic, "ALPHA_PAIRS");
  EXPECT_EQ(XDefCountIds(d, m), 2);
  XDefId id;
  ASSERT_EQ(XDefGetId(d, &id, 1, m), 1);
  EXPECT_EQ(id.lId, 3);
  EXPECT_EQ(XDefCountIdTexts(d, m), 2);
  XDefIdText it;
  ASSERT_EQ(XDefGetIdText(d, &it, 0, m), 1);
  EXPECT_STREQ(it.szText, "second");
  ASSERT_EQ(XDefGetIdTextFrom(d, &it, 1, "ALPHA_IDT"), 1);
  // The line holds an id alone; the record is valid and its text stays empty.
  EXPECT_EQ(it.lId, 3);
  EXPECT_STREQ(it.szText, "");
  XDefTextPair tp;
  EXPECT_EQ(XDefCountTextPairs(d, m), 1);
  ASSERT_EQ(XDefGetTextPair(d, &tp, 0, m), 1);
  EXPECT_STREQ(tp.szText1, "b");
  EXPECT_EQ(XDefCountPairs(d, "Beta 2000"), 0);
  EXPECT_EQ(XDefGetPair(d, &p, 0, "Beta 2000"), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndScrambled, XDefFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Scrambled" : "Plain";
                         });

// Both files use id 1 for different variables. If the line copies made on the first lookup by id
// were shared, the second object would answer "Voltage".
TEST(XDefObjectTest, EachObjectHasItsOwnVariables) {
  quorvi::testing::TempDir tmp;
  std::string other = tmp.Write("other.def", "[VARIABLEN]\n1|Frequency|x|Hz|4\n");
  Def a(XDefOpen(kModels, 1));
  Def b(XDefOpen(other.c_str(), 1));
  ASSERT_TRUE(a && b);
  XDefVariable v;
  ASSERT_EQ(XDefGetVariableById(a.get(), &v, 1), 1);
  EXPECT_STREQ(v.szName, "Voltage");
  ASSERT_EQ(XDefGetVariableById(b.get(), &v, 1), 1);
  EXPECT_STREQ(v.szName, "Frequency");
}

TEST(XDefObjectTest, LongNamesAndMissingVersion) {
  quorvi::testing::TempDir tmp;
  // lastName holds 63 characters and a terminator. Caching a cut name would let it answer for
  // another name with the same beginning.
  const std::string longName(70, 'L');
  Def d(XDefOpen(tmp.Write("long.def", "[UPS]\n\"short\"|1\n\"" + longName + "\"|2\n").c_str(), 1));
  ASSERT_TRUE(d);
  // Found, but a name beyond 63 characters is not cached.
  EXPECT_EQ(XDefFindUps(d.get(), longName.c_str()), 1);
  EXPECT_EQ(d->lastIndex, -1);
  EXPECT_EQ(XDefFindUps(d.get(), "SHORT"), 0);
  // Without VENDOR/OemId and CUSTOM/Version the numbers are 0.
  XDefFileVersion v;
  // Filling the record with ones first proves that the zeros checked below were written by the
  // call.
  std::memset(&v, 0xFF, sizeof v);
  ASSERT_EQ(XDefGetVersion(d.get(), &v), 1);
  EXPECT_TRUE(IsZero(v));
}

TEST(XDefObjectTest, ClosedMissingAndNull) {
  EXPECT_EQ(XDefOpen("/nonexistent/models.def", 1), nullptr);
  EXPECT_EQ(XDefOpen(kModels, 0), nullptr);
  // 600 characters do not fit the 512-byte path member, and the open is refused rather than the
  // path cut.
  std::string longPath(600, 'p');
  EXPECT_EQ(XDefOpen(longPath.c_str(), 1), nullptr);
  XDefClose(nullptr);
  XDEFFILE closed;
  std::memset(&closed, 0, sizeof closed);
  char line[XDEF_LINE_SIZE];
  XDefUps u;
  EXPECT_EQ(XDefIsOpen(nullptr), 0);
  EXPECT_EQ(XDefCountUps(&closed), 0);
  // A failed search gives -1 here where the counts give 0, because 0 is a valid model index.
  EXPECT_EQ(XDefFindUps(&closed, "Alpha 1000"), -1);
  EXPECT_EQ(XDefFindUps(nullptr, "Alpha 1000"), -1);
  EXPECT_EQ(XDefGetLine(&closed, line, "UPS", 0), 0);
  EXPECT_EQ(XDefGetUps(nullptr, &u, 0), 0);
  EXPECT_EQ(XDefCountVariables(&closed), 0);
  XDefFileVersion v;
  EXPECT_EQ(XDefGetVersion(&closed, &v), 0);
}

TEST(XDefGlobalTest, OpenUseClose) {
  // Relies on no other test leaving the process-wide instance open.
  EXPECT_EQ(XDefIsOpenGlobal(), 0);
  EXPECT_EQ(XDefFindUpsGlobal("Alpha 1000"), -1);
  ASSERT_EQ(XDefOpenGlobal(kModels, 1), 1);
  EXPECT_EQ(XDefIsOpenGlobal(), 1);
  EXPECT_EQ(XDefFindUpsGlobal("beta 2000"), 1);
  EXPECT_EQ(XDefCountVariablesGlobal(), 3);
  XDefVariable v;
  EXPECT_EQ(XDefGetVariableByIdGlobal(&v, 2), 1);
  // Opening again closes the old file first.
  ASSERT_EQ(XDefOpenGlobal(kModels, 1), 1);
  EXPECT_EQ(XDefCountUpsGlobal(), 3);
  XDefCloseGlobal();
  EXPECT_EQ(XDefIsOpenGlobal(), 0);
  EXPECT_EQ(XDefCountUpsGlobal(), 0);
  EXPECT_EQ(XDefOpenGlobal("/nonexistent", 1), 0);
  // The open just before failed, so this closes an instance that is not open, which must be
  // harmless.
  XDefCloseGlobal();
}

TEST(XDefDumpTest, PrintsTheRecord) {
  XDefEvent e;
  ASSERT_EQ(XDefParseEvent("5|n|d|q|||ALWAYS|3", &e), 1);
  // Parsing leaves the run-time members at 0, so they are set by hand. dCountJobs decides how many
  // flags are printed: 2 gives "0;1;".
  e.dCountJobs = 2;
  e.bExecuteJob[1] = 1;
  ::testing::internal::CaptureStdout();
  XDefDumpEvent(&e);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            ">>>UpsEvent>>>>>>>>>>>>>>>>>>>>>>>>>\n"
            "Id: 5\nName: n\nDescript: d\nQ: q\nTrueJob: CFG\nFalseJob: EXECUTEJOB\nAlways: 1\n"
            "Executed: 0\nAlarmId: 3\nResult: 0\nLastResult: 0\nQMode: 0\ndCountJobs: 2\n"
            "bExecuteJob: 0;1;\n\n");
}

// Exports into a new writable plain profile and returns the file's text
// after its header line.
std::string Export(uint32_t mask, const std::string& existing = "") {
  quorvi::testing::TempDir tmp;
  std::string path = tmp.File("export.ini");
  // The old content has to be on disk before the target is opened on it.
  if (!existing.empty()) tmp.Write("export.ini", existing);
  Def d(XDefOpen(kModels, 1));
  XCONFIG* target = XCfgCreate(path.c_str(), 2);
  EXPECT_TRUE(d && target);
  // A fatal gtest assertion returns without a value and cannot be used in a function that returns
  // a string, hence the EXPECT followed by a plain return.
  if (!d || !target) return "";
  // The unknown model is tried first on the same target, so stray lines from a failed export would
  // show up in the comparisons of the callers.
  EXPECT_EQ(XDefExport(d.get(), target, 0, "Nope", 0), 0);
  EXPECT_EQ(XDefExport(d.get(), target, mask, "Alpha 1000", 0), 1);
  XCfgDestroy(&target);
  std::string text = quorvi::testing::TempDir::Read(path);
  // The cut keeps the line feed that ends the header, so the result starts with it. With existing
  // content the text is returned whole.
  if (existing.empty()) text = text.substr(text.find('\n'));
  return text;
}

// Must equal the model's line in models.def byte for byte. Mask bit i selects field 14 + i: bit 0
// is ALPHA_PAIRS, bit 4 ALPHA_EVENTS, bit 9 ALPHA_CODES and bit 15 ALPHA_EXTRA.
const char kAlphaLine[] =
    "\"Alpha 1000\"|1|S|3|4|0x1F|6|7.5|8.25|9|10|11|12|13|ALPHA_PAIRS|ALPHA_IDS|ALPHA_IDT|"
    "Alpha|ALPHA_EVENTS|ALPHA_TEXTS|t20|t21|t22|ALPHA_CODES|t24|25|t26|t27|t28|ALPHA_EXTRA";

TEST(XDefExportTest, MaskZeroWritesOemAndModelLine) {
  EXPECT_EQ(Export(0), std::string("\n\n[VENDOR]\nOemID=42\n\n[UPS]\n") + kAlphaLine + "\n");
}

TEST(XDefExportTest, TopicsCodesAndVariables) {
  // Pairs (bit 0), ids (1), id texts (2) and the codes topic of field 23 (9).
  std::string text = Export(0x1 | 0x2 | 0x4 | 0x200);
  EXPECT_NE(text.find("\n[ALPHA_PAIRS]\n1|10\n2|20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[ALPHA_IDS]\n1\n3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[ALPHA_IDT]\n2|second\n3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[ALPHA_CODES]\nc1\n"), std::string::npos) << text;
  // Bit 9 brings a second topic along, named after the first with "_CODE" appended.
  EXPECT_NE(text.find("\n[ALPHA_CODES_CODE]\nk1\n"), std::string::npos) << text;
  // Ids of the id texts first (2, 3), then the ids (1; 3 is there already).
  EXPECT_NE(text.find("\n[VARIABLEN]\n2|Current|x|A|3\n3|Temp|x|C|2\n1|Voltage|x|V|3\n"),
            std::string::npos)
      << text;
  // The bracket is part of the search because the copied model line itself contains the topic
  // name; only a topic header would match.
  EXPECT_EQ(text.find("ALPHA_EVENTS]"), std::string::npos);
}

TEST(XDefExportTest, KeepsWhatTheTargetHolds) {
  // Variable 3 exists in the target under another name. The comparison goes by id, so "Mine" stays
  // and only 2 and 1 are appended. The ids topic is extended after its 9 in the same way.
  std::string text = Export(0x2, "[VARIABLEN]\n3|Mine|x|C|2\n[ALPHA_IDS]\n9\n");
  EXPECT_NE(text.find("[VARIABLEN]\n3|Mine|x|C|2\n2|Current|x|A|3\n1|Voltage|x|V|3\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("3|Temp"), std::string::npos) << text;
  EXPECT_NE(text.find("[ALPHA_IDS]\n9\n1\n3\n"), std::string::npos) << text;
}

TEST(XDefExportTest, AnyMaskButZeroCopiesTheVariablesOfBothIdTopics) {
  // Only the pairs topic is asked for; the variables still follow the model.
  std::string text = Export(0x1);
  EXPECT_NE(text.find("\n[ALPHA_PAIRS]\n1|10\n2|20\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[VARIABLEN]\n2|Current|x|A|3\n3|Temp|x|C|2\n1|Voltage|x|V|3\n"),
            std::string::npos)
      << text;
  // The ids are taken from the source profile, so the variables arrive even though the topic
  // listing them was not copied.
  EXPECT_EQ(text.find("[ALPHA_IDS]"), std::string::npos) << text;
}

TEST(XDefExportTest, AMissingIdTextTopicStandsForTheDefaultOne) {
  quorvi::testing::TempDir tmp;
  std::string path = tmp.File("export.ini");
  Def d(XDefOpen(kModels, 1));
  XCONFIG* target = XCfgCreate(path.c_str(), 2);
  ASSERT_TRUE(d && target);
  // "Beta 2000" names no topics: bit 2 copies IDP_DEFAULT, bit 0 nothing.
  EXPECT_EQ(XDefExport(d.get(), target, 0x1 | 0x4, "Beta 2000", 0), 1);
  XCfgDestroy(&target);
  std::string text = quorvi::testing::TempDir::Read(path);
  EXPECT_NE(text.find("\n[IDP_DEFAULT]\n1|default\n"), std::string::npos) << text;
  // The default topic lists id 1, yet no variable follows: the default name stands in when the
  // topic is copied, not when variables are chosen.
  EXPECT_EQ(text.find("[VARIABLEN]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[ALPHA_PAIRS]"), std::string::npos) << text;
}

TEST(XDefExportTest, ModelLinesOfTheTargetAreKept) {
  quorvi::testing::TempDir tmp;
  // These two lines already occupy the first temporary keys, so the model line has to take the
  // next free one or it would overwrite "first".
  std::string path = tmp.Write("export.ini", "[UPS]\nfirst\nsecond\n");
  Def d(XDefOpen(kModels, 1));
  XCONFIG* target = XCfgCreate(path.c_str(), 2);
  ASSERT_TRUE(d && target);
  EXPECT_EQ(XDefExport(d.get(), target, 0, "Alpha 1000", 0), 1);
  // Export copies the line as it stands, so even a model with too few fields for XDefGetUps can be
  // exported.
  EXPECT_EQ(XDefExport(d.get(), target, 0, "Short", 0), 1);
  XCfgDestroy(&target);
  std::string text = quorvi::testing::TempDir::Read(path);
  EXPECT_NE(text.find(std::string("[UPS]\nfirst\nsecond\n") + kAlphaLine + "\n\"Short\"|"),
            std::string::npos)
      << text;

  // Two models into a new profile: the second line follows the first.
  std::string fresh = tmp.File("fresh.ini");
  target = XCfgCreate(fresh.c_str(), 2);
  ASSERT_NE(target, nullptr);
  // Both exports go through one open target: the second must see the key that the first has just
  // taken.
  EXPECT_EQ(XDefExport(d.get(), target, 0, "Alpha 1000", 0), 1);
  EXPECT_EQ(XDefExport(d.get(), target, 0, "Short", 0), 1);
  XCfgDestroy(&target);
  text = quorvi::testing::TempDir::Read(fresh);
  EXPECT_NE(text.find(std::string("[UPS]\n") + kAlphaLine + "\n\"Short\"|"), std::string::npos)
      << text;
}

// A model line read with its tab trimmed away holds a key line's '=': the
// target would read it back as a key line and hold no model. A model line
// ending in CR would lose that CR to the target's trimmed read (as the CR of
// a CR LF line end), the name with it when the line is the name alone.
// Either the target finds the model after it is written back, or the export
// fails.
TEST(XDefExportTest, ModelLineReadsBackAsAModelLine) {
  quorvi::testing::TempDir tmp;
  // In "Cr\r\r\n" the last CR belongs to the line end and the one before it to the name, so the
  // model is called "Cr\r". The other CR line has its extra CR after field 13.
  const std::string defs = tmp.Write(
      "tab.def",
      "[UPS]\n\tTab=1|1|S|3|4|0x1F|6|7.5|8.25|9|10|11|12|13\nPlain|1|S|3|4|0x1F|6|7.5|8.25|9|10|11|12|13\n"
      "Cr\r\r\nLastCr|1|S|3|4|0x1F|6|7.5|8.25|9|10|11|12|13\r\r\n");
  // "LastCr" is refused although its name would survive, because the line as a whole would come
  // back changed.
  struct Case {
    const char* model;
    int result;
  } cases[] = {{"Tab=1", 0}, {"Plain", 1}, {"Cr\r", 0}, {"LastCr", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Def d(XDefOpen(defs.c_str(), 1));
    ASSERT_TRUE(d);
    // Each case gets its own target file, so a model written by one cannot be found by the next.
    const std::string path = tmp.File(std::string(c.model) + ".ini");
    XCONFIG* target = XCfgCreate(path.c_str(), 2);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(XDefExport(d.get(), target, 0, c.model, 0), c.result);
    XCfgDestroy(&target);
    Def back(XDefOpen(path.c_str(), 1));
    ASSERT_TRUE(back);
    // Checks both directions: an accepted model must be found again, and a refused one must not
    // have left a line that can be found.
    EXPECT_EQ(XDefFindUps(back.get(), c.model) >= 0, c.result == 1);
  }
}

}  // namespace
