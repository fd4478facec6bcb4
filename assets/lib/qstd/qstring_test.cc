#include "assets/lib/qstd/qstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(QstringTest, DigitsAndRanges) {
  EXPECT_TRUE(qstd::isDigits("0123"));
  EXPECT_FALSE(qstd::isDigits(""));
  EXPECT_FALSE(qstd::isDigits("12a"));
  EXPECT_FALSE(qstd::isDigits("-1"));
  EXPECT_FALSE(qstd::isDigits(nullptr));

  EXPECT_TRUE(qstd::isNumberInRange("0", int32_t{0}, int32_t{255}));
  EXPECT_TRUE(qstd::isNumberInRange("255", int32_t{0}, int32_t{255}));
  EXPECT_FALSE(qstd::isNumberInRange("256", int32_t{0}, int32_t{255}));
  EXPECT_FALSE(qstd::isNumberInRange("", int32_t{0}, int32_t{255}));
  // A text beyond 32 bits is never taken as a saturated value in range.
  EXPECT_FALSE(qstd::isNumberInRange("99999999999", int32_t{0}, INT32_MAX));
  EXPECT_TRUE(qstd::isNumberInRange("4294967295", uint32_t{3000000000u}, UINT32_MAX));
  EXPECT_FALSE(qstd::isNumberInRange("4294967296", uint32_t{0}, UINT32_MAX));
}

TEST(QstringTest, MatchWildcard) {
  struct Case {
    const char* text;
    const char* pattern;
    bool cs;
    bool want;
  } cases[] = {
      {"Report.TXT", "*.txt", false, true},
      {"Report.TXT", "*.txt", true, false},
      {"abc", "a?", true, false},
      {"abc", "a?c", true, true},
      {"", "*", true, true},
      {"", "?", true, false},
      {"abc", "", true, false},
      {"", "", true, true},
      {"a.b.c", "*.c", true, true},
      {"abcbc", "*bc", true, true},
      {"ab", "a*b*", true, true},
      {"abc", "*x*", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qstd::matchWildcard(c.text, c.pattern, c.cs), c.want) << c.text << " " << c.pattern;
}

TEST(QstringTest, CaseAndIdentifiers) {
  EXPECT_TRUE(qstd::equalsNoCase("Abc", "aBC"));
  EXPECT_FALSE(qstd::equalsNoCase("Abc", "aBCd"));
  EXPECT_TRUE(qstd::equalsNoCasePrefix("ABCx", "abcy", 3));
  EXPECT_FALSE(qstd::equalsNoCasePrefix("AB", "abc", 3));
  EXPECT_EQ(qstd::toUpper(std::string("aB1")), "AB1");
  EXPECT_EQ(qstd::toLower(std::string("aB1")), "ab1");
  EXPECT_EQ(qstd::toUpper('q'), 'Q');
  EXPECT_TRUE(qstd::isIdentStart('_'));
  EXPECT_FALSE(qstd::isIdentStart('1'));
  EXPECT_TRUE(qstd::isIdentChar('1'));
  EXPECT_FALSE(qstd::isIdentChar('-'));
}

TEST(QstringTest, ToText) {
  EXPECT_EQ(qstd::toText(int32_t{-5}, 10), "-5");
  EXPECT_EQ(qstd::toText(int32_t{-5}, 16), "fffffffb");
  EXPECT_EQ(qstd::toText(uint32_t{4294967295u}, 10), "4294967295");
  EXPECT_EQ(qstd::toText(INT32_MIN, 10), "-2147483648");
  EXPECT_EQ(qstd::toText(int32_t{35}, 36), "z");
  // Radix 2 needs 32 digits; radices outside 2..36 give nothing.
  EXPECT_EQ(qstd::toText(int32_t{-1}, 2), std::string(32, '1'));
  EXPECT_EQ(qstd::toText(int32_t{5}, 1), "");
  EXPECT_EQ(qstd::toText(uint32_t{5}, 37), "");
}

TEST(QstringTest, IsIPv4) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"10.0.0.1", true},   {"10.0.0.1.", true},    {"001.2.3.4", true},
      {"192.168.0.256", false}, {"1..2.3", false},  {"1.2.3", false},
      {"1.2.3.4.5", false}, {"a.b.c.d", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qstd::isIPv4(c.text), c.want) << c.text;
}

TEST(QstringTest, GroupDigits) {
  EXPECT_EQ(qstd::groupDigits("1234567", ','), "1,234,567");
  EXPECT_EQ(qstd::groupDigits("-123", ','), "-123");
  EXPECT_EQ(qstd::groupDigits("-1234", '.'), "-1.234");
  EXPECT_EQ(qstd::groupDigits("-123456", '.'), "-123.456");
  EXPECT_EQ(qstd::groupDigits("", '.'), "");
}

TEST(QstringTest, TrimAndFill) {
  EXPECT_EQ(qstd::trim(" \t a b \n"), "a b");
  EXPECT_EQ(qstd::trimLeft("  a "), "a ");
  EXPECT_EQ(qstd::trimRight("  a "), "  a");
  EXPECT_EQ(qstd::trim("xxaxx", 'x'), "a");
  EXPECT_EQ(qstd::trim("xxxx", 'x'), "");
  EXPECT_EQ(qstd::countLeading("00120", '0'), 2u);
  EXPECT_EQ(qstd::countTrailing("00120", '0'), 1u);
  EXPECT_EQ(qstd::setLeading("007", '0', 1), "07");
  EXPECT_EQ(qstd::setTrailing("a//", '/', 1), "a/");
  EXPECT_EQ(qstd::quote("a", '"', false), "\"a\"");
  EXPECT_EQ(qstd::quote("\"a\"", '"', false), "\"a\"");
  EXPECT_EQ(qstd::quote("\"a\"", '"', true), "\"\"a\"\"");
}

}  // namespace
