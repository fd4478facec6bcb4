/*
 * Checks the text helpers with fixed examples, and wildcard matching also against a small
 * recursive matcher that supplies the expected answers. That matcher runs only on short generated
 * texts, because its cost explodes on patterns with many stars; the heavy patterns therefore have
 * fixed answers. The tests share no state and can run in any order.
 */
#include "assets/lib/qstd/qstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(QstringTest, DigitsAndRanges) {
  EXPECT_TRUE(qstd::isDigits("0123"));
  EXPECT_FALSE(qstd::isDigits(""));
  EXPECT_FALSE(qstd::isDigits("12a"));
  EXPECT_FALSE(qstd::isDigits("-1"));
  EXPECT_FALSE(qstd::isDigits(nullptr));

  // The typed bounds pick the signed overload; one signed and one unsigned bound would make the
  // call ambiguous.
  EXPECT_TRUE(qstd::isNumberInRange("0", int32_t{0}, int32_t{255}));
  EXPECT_TRUE(qstd::isNumberInRange("255", int32_t{0}, int32_t{255}));
  EXPECT_FALSE(qstd::isNumberInRange("256", int32_t{0}, int32_t{255}));
  // Empty text is not read as 0, which would be in range.
  EXPECT_FALSE(qstd::isNumberInRange("", int32_t{0}, int32_t{255}));
  // A text beyond 32 bits is never taken as a saturated value in range.
  EXPECT_FALSE(qstd::isNumberInRange("99999999999", int32_t{0}, INT32_MAX));
  EXPECT_TRUE(qstd::isNumberInRange("4294967295", uint32_t{3000000000u}, UINT32_MAX));
  // This is 2^32, which would wrap to 0 in 32 bits and pass as in range.
  EXPECT_FALSE(qstd::isNumberInRange("4294967296", uint32_t{0}, UINT32_MAX));
}

TEST(QstringTest, MatchWildcard) {
  // "abcbc" with "*bc" needs the star to give up its first fit: "bc" at index 1 leaves text over,
  // so the star must grow to "abc". In "ab" with "a*b*" both stars match nothing.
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

// The walk of the algorithm as stated: each '*' tries every remaining suffix.
bool referenceMatch(const char* t, const char* p) {
  // A used-up pattern matches only a used-up text, which makes this a whole-text match.
  if (*p == '\0') return *t == '\0';
  if (*p == '*') {
    // The star takes nothing at first, then one more character per round. The empty suffix is
    // tried before giving up, so a trailing star matches at the end of the text.
    for (const char* s = t;; ++s) {
      if (referenceMatch(s, p + 1)) return true;
      if (*s == '\0') return false;
    }
  }
  // Must precede the next line: '?' would otherwise accept the terminator and t + 1 would run past
  // the text.
  if (*t == '\0') return false;
  return (*p == '?' || *p == *t) && referenceMatch(t + 1, p + 1);
}

// Every text of up to 5 characters over {a, b} against every pattern of up to
// 5 characters over {a, b, ?, *} gives the same answer as the plain walk.
TEST(QstringTest, MatchWildcardAgreesWithTheSuffixWalk) {
  // The list is its own work queue: each entry shorter than maxLen appends its one-character
  // extensions, so every length is built from the one before. The loop goes by index because
  // push_back may move the elements.
  auto all = [](const std::string& alphabet, size_t maxLen) {
    std::vector<std::string> out{""};
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i].size() < maxLen)
        for (char c : alphabet) out.push_back(out[i] + c);
    return out;
  };
  // This gives 63 texts and 1365 patterns, 85995 pairs in all.
  const std::vector<std::string> texts = all("ab", 5);
  const std::vector<std::string> patterns = all("ab?*", 5);
  for (const std::string& t : texts)
    for (const std::string& p : patterns)
      ASSERT_EQ(qstd::matchWildcard(t.c_str(), p.c_str(), true),
                referenceMatch(t.c_str(), p.c_str()))
          << "text '" << t << "' pattern '" << p << "'";
}

// Patterns that made the suffix walk backtrack without bound or recurse once
// per star: each now answers at once without deep recursion.
TEST(QstringTest, MatchWildcardHeavyPatterns) {
  // Without a final 'b' the match can fail only at the pattern's last character, and there are
  // over four billion ways to choose eight of the 64 letters for the pattern's eight 'a's.
  const std::string as(64, 'a');
  EXPECT_FALSE(qstd::matchWildcard(as.c_str(), "*a*a*a*a*a*a*a*ab", true));
  EXPECT_TRUE(qstd::matchWildcard((as + "b").c_str(), "*a*a*a*a*a*a*a*ab", true));
  // One call level per star would need a million stack frames here.
  const std::string stars(1000000, '*');
  EXPECT_TRUE(qstd::matchWildcard(as.c_str(), stars.c_str(), true));
  EXPECT_FALSE(qstd::matchWildcard(as.c_str(), (stars + "b" + stars).c_str(), true));
  // The pattern demands 200000 letters from a text of 64, so it cannot match.
  std::string starA;
  for (int i = 0; i < 200000; ++i) starA += "*a";
  EXPECT_FALSE(qstd::matchWildcard(as.c_str(), starA.c_str(), true));
}

TEST(QstringTest, CaseAndIdentifiers) {
  EXPECT_TRUE(qstd::equalsNoCase("Abc", "aBC"));
  EXPECT_FALSE(qstd::equalsNoCase("Abc", "aBCd"));
  // The texts differ only after the three compared characters.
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
  // Outside radix 10 the 32-bit pattern is written: 2^32 - 5 is fffffffb.
  EXPECT_EQ(qstd::toText(int32_t{-5}, 16), "fffffffb");
  EXPECT_EQ(qstd::toText(uint32_t{4294967295u}, 10), "4294967295");
  // The magnitude 2147483648 does not fit int32_t, so negating the value in that type would
  // overflow.
  EXPECT_EQ(qstd::toText(INT32_MIN, 10), "-2147483648");
  EXPECT_EQ(qstd::toText(int32_t{35}, 36), "z");
  // Radix 2 needs 32 digits; radices outside 2..36 give nothing.
  EXPECT_EQ(qstd::toText(int32_t{-1}, 2), std::string(32, '1'));
  EXPECT_EQ(qstd::toText(int32_t{5}, 1), "");
  EXPECT_EQ(qstd::toText(uint32_t{5}, 37), "");
}

TEST(QstringTest, IsIPv4) {
  // One trailing dot and leading zeros are accepted; an empty group, a group above 255 or a wrong
  // number of groups is not.
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"10.0.0.1", true},       {"10.0.0.1.", true}, {"001.2.3.4", true},
      {"192.168.0.256", false}, {"1..2.3", false},   {"1.2.3", false},
      {"1.2.3.4.5", false},     {"a.b.c.d", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qstd::isIPv4(c.text), c.want) << c.text;
}

TEST(QstringTest, GroupDigits) {
  EXPECT_EQ(qstd::groupDigits("1234567", ','), "1,234,567");
  // The sign does not count as a digit; counting it would give "-,123". The six-digit case below
  // checks the same at the next group boundary.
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
  // Both zeros are removed before one is put back, so the count is the final number and not an
  // addition.
  EXPECT_EQ(qstd::setLeading("007", '0', 1), "07");
  EXPECT_EQ(qstd::setTrailing("a//", '/', 1), "a/");
  EXPECT_EQ(qstd::quote("a", '"', false), "\"a\"");
  // Unforced quoting strips the present quotes first, so quoting twice changes nothing; forced
  // quoting adds a second pair.
  EXPECT_EQ(qstd::quote("\"a\"", '"', false), "\"a\"");
  EXPECT_EQ(qstd::quote("\"a\"", '"', true), "\"\"a\"\"");
}

}  // namespace
