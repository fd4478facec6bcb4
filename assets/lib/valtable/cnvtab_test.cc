/*
 * Checks conversion tables: building them from value-table ids, writing their entries as one
 * separated text and reading such a text back. Elements within an entry are joined by ':' and an
 * entry ends with the separator passed in. The fixture prepares the value table before a test and
 * afterwards releases the conversion table first, then the value table. Tests of the text format
 * alone hand over UMLCnvEntry arrays that point at local variables, so the values read back can be
 * checked there.
 */
#include "assets/lib/valtable/cnvtab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assets/lib/valtable/valtable.h"

namespace {

std::string Take(char* text) {
  // The text is released with free(), so it must come from malloc. Null becomes "<null>", which
  // keeps a failed conversion distinct from an empty text.
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return text != nullptr ? std::string(text) : std::string("<null>");
}

class CnvTabTest : public ::testing::Test {
 protected:
  void SetUp() override { VTBInit(); }
  void TearDown() override {
    UMLFreeCnvTab(&tab_);
    VTBFree();
  }
  void* Data(int32_t id) {
    void* p = nullptr;
    VTBGetData(id, &p);
    return p;
  }
  // Zeroed here because TearDown passes it to UMLFreeCnvTab even in tests that never build a
  // table.
  UMLCnvTab tab_{};
};

TEST_F(CnvTabTest, HeaderTableToText) {
  // Eight bytes of VTB_LONG hold two 32-bit elements, which the text shows as "1:-2".
  ASSERT_EQ(1, VTBInsertNode(1, VTB_LONG, 8, nullptr, "l"));
  ASSERT_EQ(1, VTBInsertNode(2, VTB_STRING, 8, nullptr, "s"));
  const int32_t longs[2] = {1, -2};
  VTBSetData(1, longs);
  VTBSetText(2, "STRING", "abc");
  const int32_t ids[] = {1, 2};
  ASSERT_EQ(1, UMLBuildCnvTabWithHeaderEx(&tab_, ids, 2));
  // Three header numbers come before the two ids, so 3 + 2 = 5 entries.
  ASSERT_EQ(5, tab_.count);
  tab_.header[0] = 203;
  EXPECT_EQ("203|0|0|1:-2|abc|", Take(UMLCnvTabToText(tab_.entries, tab_.count, '|')));
  // Setting the header to 4 and 5 also puts the first number back from 203 to 0.
  UMLSetHeader(tab_.header, 4, 5);
  EXPECT_EQ("0|4|5|1:-2|abc|", Take(UMLCnvTabToText(tab_.entries, tab_.count, '|')));
}

TEST_F(CnvTabTest, BuildFailures) {
  ASSERT_EQ(1, VTBInsertNode(1, VTB_LONG, 4, nullptr, "l"));
  ASSERT_EQ(1, VTBInsertNode(2, 12, 4, nullptr, "odd"));
  const int32_t missing[] = {1, 99};
  EXPECT_EQ(0, UMLBuildCnvTabWithHeaderEx(&tab_, missing, 2));
  EXPECT_EQ(nullptr, tab_.entries);
  const int32_t unknown[] = {2};
  EXPECT_EQ(0, UMLBuildCnvTabWithHeaderEx(&tab_, unknown, 1));
  // The three header entries count here too: -3 + 3 leaves an empty table, which succeeds without
  // storage, while -2 with no ids fails.
  EXPECT_EQ(1, UMLBuildCnvTabWithHeaderEx(&tab_, nullptr, -3));
  EXPECT_EQ(0, tab_.count);
  EXPECT_EQ(nullptr, tab_.entries);
  EXPECT_EQ(0, UMLBuildCnvTabWithHeaderEx(&tab_, nullptr, -2));

  ASSERT_EQ(1, UMLBuildRawCnvTab(&tab_, 2));
  EXPECT_EQ(5, tab_.count);
  // Header entries point into the table's own header array; the entries after them start with type
  // 0.
  EXPECT_EQ(&tab_.header[2], tab_.entries[2].data);
  EXPECT_EQ(0, tab_.entries[3].type);
}

// One entry of each type: written text and what reading it back gives.
TEST_F(CnvTabTest, EveryTypeBothWays) {
  int16_t s[2] = {-5, 7};
  uint16_t us[1] = {65535};
  int32_t l[1] = {-100000};
  uint32_t ul[1] = {4000000000u};
  double d[2] = {2.5, 1.0 / 3};
  uint8_t b[2] = {200, 65};
  char str[6] = "hi:x";
  const UMLCnvEntry entries[] = {{VTB_SHORT, s, 2},   {VTB_USHORT, us, 1}, {VTB_LONG, l, 1},
                                 {VTB_ULONG, ul, 1},  {VTB_DOUBLE, d, 2},  {VTB_BYTE, b, 2},
                                 {VTB_STRING, str, 6}};
  const std::string text = Take(UMLCnvTabToText(entries, 7, '|'));
  // Doubles are written with two decimals, so 1/3 comes back as 0.33 below. The ':' inside "hi:x"
  // is plain text, since a string is not split into elements.
  EXPECT_EQ("-5:7|65535|-100000|4000000000|2.50:0.33|200:65|hi:x|", text);

  std::memset(s, 0, sizeof s);
  std::memset(us, 0, sizeof us);
  l[0] = 0;
  ul[0] = 0;
  d[0] = d[1] = 0;
  b[0] = b[1] = 0;
  std::memset(str, 0, sizeof str);
  ASSERT_EQ(1, UMLTextToCnvTab(entries, 7, text.c_str(), '|'));
  EXPECT_EQ(-5, s[0]);
  EXPECT_EQ(7, s[1]);
  EXPECT_EQ(65535, us[0]);
  EXPECT_EQ(-100000, l[0]);
  EXPECT_EQ(4000000000u, ul[0]);
  EXPECT_EQ(2.5, d[0]);
  EXPECT_EQ(0.33, d[1]);
  // Bytes survive the round trip as decimal numbers.
  EXPECT_EQ(200, b[0]);
  EXPECT_EQ(65, b[1]);
  EXPECT_STREQ("hi:x", str);
}

TEST_F(CnvTabTest, ReadingBadTexts) {
  int16_t a[2] = {9, 9};
  int16_t c[1] = {9};
  char str[4] = "zzz";
  const UMLCnvEntry entries[] = {{VTB_SHORT, a, 2}, {VTB_SHORT, c, 1}, {VTB_STRING, str, 4}};

  struct Case {
    const char* text;
    int result;
    int16_t a0, a1, c0;
    const char* str;
  };
  // The start values 9 and "zzz" show which targets were left alone. Fields are stored as they are
  // read, so a text that fails late has already changed the earlier entries. 70000 - 65536 gives
  // 4464, -40000 + 65536 gives 25536, and the low 16 bits of INT32_MAX give -1.
  const Case cases[] = {
      {"5:|7|abc|", 1, 5, 0, 7, "abc"},                // empty element gives 0
      {"5|7|abc|", 1, 5, 0, 7, "abc"},                 // missing element gives 0
      {"x:3|y|abcdef|", 1, 9, 3, 9, "abc"},            // non-numbers stay, long text cut
      {"1:2:3:4|8|q|", 1, 1, 2, 8, "q"},               // surplus elements ignored
      {"70000:-40000|+4|a|", 1, 4464, 25536, 4, "a"},  // 16-bit targets keep low bits
      {"99999999999:1|2|a|", 1, -1, 1, 2, "a"},        // saturates at 32 bits first
      {"1:1|2|abc", 0, 1, 1, 2, "zzz"},                // last separator missing
      {"1:1|2", 0, 1, 1, 9, "zzz"},
      {"", 0, 9, 9, 9, "zzz"},
      {"||||", 1, 0, 0, 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    a[0] = a[1] = c[0] = 9;
    std::strcpy(str, "zzz");
    EXPECT_EQ(k.result, UMLTextToCnvTab(entries, 3, k.text, '|'));
    EXPECT_EQ(k.a0, a[0]);
    EXPECT_EQ(k.a1, a[1]);
    EXPECT_EQ(k.c0, c[0]);
    EXPECT_STREQ(k.str, str);
  }
  EXPECT_EQ(0, UMLTextToCnvTab(entries, 3, nullptr, '|'));
}

TEST_F(CnvTabTest, EntriesWithoutStorage) {
  // Null storage writes a 0 per number element and an empty string; on reading, the fields are
  // consumed but not stored, and the result is still 1.
  const UMLCnvEntry entries[] = {{VTB_LONG, nullptr, 2}, {VTB_STRING, nullptr, 8}};
  EXPECT_EQ("0:0||", Take(UMLCnvTabToText(entries, 2, '|')));
  EXPECT_EQ(1, UMLTextToCnvTab(entries, 2, "1:2|x|", '|'));
}

}  // namespace
