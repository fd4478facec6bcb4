/*
 * Checks the exact results of the text helpers: splitting, bounded copying, comparing, trimming,
 * padding, mask filling, number texts and path parts. Many tests walk a local table of cases and
 * print the inputs of a failing row, so a new edge case often needs just one more row. The field
 * and token getters share a signature and run through ExpectItems. Write limits are checked with
 * Guarded, whose extra bytes must still hold '#' after the call. The tests share no mutable state,
 * so their order does not matter.
 */
#include "assets/lib/tesskit/xtext.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "gtest/gtest.h"

namespace {

// Output buffer with guard bytes after `size` usable bytes, to catch writes
// past the size a function was given.
class Guarded {
 public:
  // The usable bytes start as '#' too, so the buffer holds no terminator until the tested function
  // writes one. With size 0, data() points straight at the guard bytes.
  explicit Guarded(int size) : size_(size), bytes_(static_cast<size_t>(size) + kGuard, '#') {}
  char* data() { return &bytes_[0]; }
  int size() const { return size_; }
  // Stops at the first terminator. If none was written, the '#' bytes up to the string's own end
  // show up in the result, and the comparison fails.
  std::string text() const { return std::string(bytes_.c_str()); }
  // Sees overruns of up to kGuard bytes behind the usable part.
  bool guardIntact() const {
    return bytes_.compare(static_cast<size_t>(size_), kGuard, std::string(kGuard, '#')) == 0;
  }

 private:
  static const size_t kGuard = 8;
  int size_;
  std::string bytes_;
};

struct ItemCase {
  const char* text;
  const char* sep;
  int n;
  const char* expected;
};

// Order of arguments: out buffer, its size, text, separator, item number counted from 1.
typedef char* (*ItemGetter)(char*, int, const char*, const char*, int);

// Runs one getter over all cases and names text, separator and number when a case fails.
void ExpectItems(ItemGetter get, std::initializer_list<ItemCase> cases) {
  for (const ItemCase& c : cases) {
    // The old content makes a getter that writes nothing fail in the cases that expect an empty
    // text.
    char out[32] = "garbage";
    get(out, sizeof out, c.text, c.sep, c.n);
    EXPECT_STREQ(out, c.expected) << c.text << " sep " << c.sep << " n " << c.n;
  }
}

// Empty fields count: "a,,b" has the fields "a", "" and "b". A number outside the range gives an
// empty text, and an empty separator makes the whole text field 1. Separators match from the left,
// so "a:::b" split at "::" leaves ":b" as field 2.
TEST(StrFieldTest, GetField) {
  ExpectItems(StrGetField, {
                               {"a,,b", ",", 1, "a"},
                               {"a,,b", ",", 2, ""},
                               {"a,,b", ",", 3, "b"},
                               {"a,,b", ",", 4, ""},
                               {"a,,b", ",", 0, ""},
                               {"a,,b", ",", -1, ""},
                               {"a,b,", ",", 3, ""},
                               {",a", ",", 1, ""},
                               {",a", ",", 2, "a"},
                               {"a:::b", "::", 1, "a"},
                               {"a:::b", "::", 2, ":b"},
                               {"one<>two", "<>", 2, "two"},
                               {"whole,text", "", 1, "whole,text"},
                               {"whole", "", 0, ""},
                               {"", ",", 1, ""},
                           });
}

// The count is the number of separators plus one, so "a,b," has three fields. Empty and null texts
// are the exception and have none.
TEST(StrFieldTest, CountFields) {
  struct Case {
    const char* text;
    const char* sep;
    int count;
  } cases[] = {
      {"a,,b", ",", 3}, {"a,b,", ",", 3}, {"", ",", 0},       {"abc", "", 1},
      {"abc", ",", 1},  {",", ",", 2},    {"a:::b", "::", 2}, {nullptr, ",", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrCountFields(c.text, c.sep), c.count) << (c.text ? c.text : "null");
  }
}

// Unlike fields, tokens are never empty: a run of separators counts as one, and separators at
// either end add nothing. In ",,a,,b" the "b" is token 2, while it would be field 5.
TEST(StrTokenTest, GetToken) {
  ExpectItems(StrGetToken, {
                               {",,a,,b", ",", 1, "a"},
                               {",,a,,b", ",", 2, "b"},
                               {",,a,,b", ",", 3, ""},
                               {",,,", ",", 1, ""},
                               {"a b  c", " ", 3, "c"},
                               {"a,", ",", 2, ""},
                               {"x::::y", "::", 2, "y"},
                               {"all", "", 1, "all"},
                               {"a,b", ",", 0, ""},
                           });
}

// Follows the same rule as StrGetToken: "a,," has one token but would have three fields.
TEST(StrTokenTest, CountTokens) {
  struct Case {
    const char* text;
    const char* sep;
    int count;
  } cases[] = {
      {",,a,,b", ",", 2}, {",,,", ",", 0}, {"", ",", 0},          {"a,", ",", 1},
      {"a,,", ",", 1},    {"a", "", 1},    {"a  b   c ", " ", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(StrCountTokens(c.text, c.sep), c.count) << c.text;
}

// The numbers 0 and 4 lie just outside the three words and must give empty texts.
TEST(StrWordTest, WordsAreSeparatedByBlanks) {
  const char* text = "  one\ttwo  three ";
  EXPECT_EQ(StrCountWords(text), 3);
  const char* words[] = {"", "one", "two", "three", ""};
  for (int n = 0; n <= 4; ++n) {
    char out[16];
    EXPECT_STREQ(StrGetWord(out, sizeof out, text, n), words[n]) << n;
  }
  // Carriage return, line feed and 0x1a separate words as well. The literal is split because a hex
  // escape takes every hex digit that follows, so the "d" would become part of it.
  EXPECT_EQ(StrCountWords("a\rb\nc\x1a"
                          "d"),
            4);
  EXPECT_EQ(StrCountWords(" \t\r\n"), 0);
  EXPECT_EQ(StrCountWords(""), 0);

  char out[16];
  EXPECT_STREQ(StrCopyWord(out, sizeof out, "first\tsecond"), "first");
  // StrCopyWord begins at the first character and does not skip blanks, so a leading blank ends
  // the word at once.
  EXPECT_STREQ(StrCopyWord(out, sizeof out, " lead"), "");
}

// Here everything that is not a letter separates, digits and '-' included, so "12ab-cd3 ef" holds
// the runs "ab", "cd" and "ef".
TEST(StrWordTest, AlphaRuns) {
  const char* text = "12ab-cd3 ef";
  EXPECT_EQ(StrCountAlphaWords(text), 3);
  const char* runs[] = {"", "ab", "cd", "ef", ""};
  for (int n = 0; n <= 4; ++n) {
    char out[16];
    EXPECT_STREQ(StrGetAlphaWord(out, sizeof out, text, n), runs[n]) << n;
  }
  EXPECT_EQ(StrCountAlphaWords("123"), 0);
  char out[16];
  // Copies from the start up to the first non-letter; the "d" behind the digit is not reached.
  EXPECT_STREQ(StrCopyAlpha(out, sizeof out, "abc1d"), "abc");
  // The literal is split because b and c are hex digits and would extend the escape.
  EXPECT_STREQ(StrCopyAlpha(out, sizeof out,
                            "\xe4"
                            "bc"),
               "");  // Latin-1 is not a letter
}

// Every item getter copies at most size - 1 characters and writes nothing
// at all for a size of 0 or less.
TEST(StrItemTest, GettersRespectSize) {
  // Lambdas without captures convert to this plain pointer. They hide the differing parameter
  // orders: StrCopyN and StrCopyToSpace take the size last.
  typedef char* (*Getter)(char*, int, const char*);
  struct Case {
    const char* name;
    Getter get;
  } cases[] = {
      {"field", [](char* o, int s, const char* t) { return StrGetField(o, s, t, ",", 2); }},
      {"token", [](char* o, int s, const char* t) { return StrGetToken(o, s, t, ",", 2); }},
      {"field-nosep", [](char* o, int s, const char* t) { return StrGetField(o, s, t, "", 1); }},
      {"word", [](char* o, int s, const char* t) { return StrGetWord(o, s, t, 1); }},
      {"copyword", [](char* o, int s, const char* t) { return StrCopyWord(o, s, t); }},
      {"alpha", [](char* o, int s, const char* t) { return StrGetAlphaWord(o, s, t, 1); }},
      {"copyalpha", [](char* o, int s, const char* t) { return StrCopyAlpha(o, s, t); }},
      {"copyn", [](char* o, int s, const char* t) { return StrCopyN(o, t, s); }},
      {"tospace", [](char* o, int s, const char* t) { return StrCopyToSpace(o, t, s); }},
  };
  const char* text = "x,abcdefghij,y";
  const char* word = "abcdefghij";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // strcmp gives 0 on equality, so this is false just for "field" and "token". Those two pick
    // item 2 of the list; the others, "field-nosep" among them, get the bare word, so that all of
    // them should yield "abcdefghij" before the cut.
    const bool whole = std::strcmp(c.name, "field") && std::strcmp(c.name, "token");
    const char* input = whole ? word : text;
    // Four bytes hold three characters and the terminator, hence "abc".
    Guarded small(4);
    c.get(small.data(), small.size(), input);
    EXPECT_EQ(small.text(), "abc");
    EXPECT_TRUE(small.guardIntact());

    // Every byte is a guard byte here, so even a lone terminator would be noticed.
    Guarded none(0);
    c.get(none.data(), 0, input);
    c.get(none.data(), -3, input);
    EXPECT_TRUE(none.guardIntact());
  }
}

// Only the space character ends the copy; a tab is copied along, unlike in StrCopyWord.
TEST(StrCopyTest, StopsBeforeSpace) {
  char out[16];
  EXPECT_STREQ(StrCopyToSpace(out, "ab cd", sizeof out), "ab");
  EXPECT_STREQ(StrCopyToSpace(out, "ab\tcd", sizeof out), "ab\tcd");
}

// No terminator is written: the sixth byte is the first guard byte and must still be '#'. Callers
// therefore have to carry the length themselves.
TEST(StrCopyTest, PadBlankWritesExactlyN) {
  Guarded out(5);
  StrCopyPadBlank(out.data(), "ab", 5);
  EXPECT_EQ(std::string(out.data(), 6), "ab   #");
  StrCopyPadBlank(out.data(), "abcdefgh", 5);
  EXPECT_EQ(std::string(out.data(), 6), "abcde#");
}

// The count excludes the terminator, so n = 4 needs five bytes. The expected strings are given a
// length because they contain zero bytes.
TEST(StrCopyTest, PadZeroWritesNPlusOne) {
  Guarded out(5);
  StrCopyPadZero(out.data(), "ab", 4);
  EXPECT_EQ(std::string(out.data(), 6), std::string("ab\0\0\0#", 6));
  StrCopyPadZero(out.data(), "abcdefgh", 4);
  EXPECT_EQ(std::string(out.data(), 6), std::string("abcd\0#", 6));
}

// For both functions the number is the full buffer size: 6 allows five characters and a
// terminator, and a shorter text is filled up with zero bytes.
TEST(StrCopyTest, CopyTermAndLimit) {
  for (auto copy : {StrCopyTerm, StrCopyLimit}) {
    Guarded out(6);
    copy(out.data(), "ab", 6);
    EXPECT_EQ(std::string(out.data(), 7), std::string("ab\0\0\0\0#", 7));
    copy(out.data(), "abcdefgh", 6);
    EXPECT_EQ(std::string(out.data(), 7), std::string("abcde\0#", 7));
    EXPECT_TRUE(out.guardIntact());

    // With size 0 there is no room even for the terminator, so nothing may be written.
    Guarded none(0);
    copy(none.data(), "ab", 0);
    EXPECT_TRUE(none.guardIntact());
  }
}

TEST(StrCopyTest, CatTerm) {
  Guarded out(8);
  std::strcpy(out.data(), "ab");
  // The size is that of the whole buffer, not the room left: 8 bytes minus "ab" and the terminator
  // leave space for "cdefg".
  StrCatTerm(out.data(), "cdefghijk", out.size());
  EXPECT_EQ(out.text(), "abcdefg");
  EXPECT_TRUE(out.guardIntact());

  // A full buffer stays as it is and terminated.
  StrCatTerm(out.data(), "x", out.size());
  EXPECT_EQ(out.text(), "abcdefg");

  // A buffer without a terminator within its size gets one.
  std::memset(out.data(), 'q', 8);
  // All eight bytes are 'q', so the last one is replaced by the terminator and seven remain.
  StrCatTerm(out.data(), "x", out.size());
  EXPECT_EQ(out.text(), "qqqqqqq");
  EXPECT_TRUE(out.guardIntact());
}

// The result is the difference of the first unequal bytes, not just a sign: 'd' - 'c' is 1, and
// the end of "ab" against 'c' gives 0 - 'c'.
TEST(StrCompareTest, Comparisons) {
  EXPECT_EQ(StrCompare("abc", "abc"), 0);
  EXPECT_EQ(StrCompare("abd", "abc"), 1);
  EXPECT_EQ(StrCompare("ab", "abc"), -'c');
  // As unsigned bytes 0xe4 is 228 and greater than 'a' (97); as signed char it would be negative.
  EXPECT_GT(StrCompare("\xe4", "a"), 0);  // bytes compare unsigned
  EXPECT_EQ(StrCompare("ABC", "abc"), 'A' - 'a');
  EXPECT_EQ(StrCaseCompare("ABC", "abc"), 0);
  EXPECT_EQ(StrCaseCompare("ABD", "abc"), 1);
  EXPECT_EQ(StrCaseCompare("\xc4", "\xe4"), 0xc4 - 0xe4);  // only A to Z fold
  EXPECT_EQ(StrCaseCompareN("ABCx", "abcy", 3), 0);
  EXPECT_NE(StrCaseCompareN("ABCx", "abcy", 4), 0);
  // The comparison ends at the common terminator, before the limit of 10 is reached.
  EXPECT_EQ(StrCaseCompareN("ab", "ab", 10), 0);
  EXPECT_EQ(StrCaseCompareN("x", "y", 0), 0);
}

// The match must lie entirely within the first n characters: "world" ends at character 11 of
// "hello world", so n = 10 misses it. A limit beyond the end of the text is harmless, an empty
// pattern is found even with n = 0, and a negative n finds nothing.
TEST(StrCompareTest, ContainsN) {
  struct Case {
    const char* text;
    const char* pattern;
    int n;
    int result;
  } cases[] = {
      {"hello world", "world", 11, 1},
      {"hello world", "world", 10, 0},
      {"hello", "lo", 5, 1},
      {"hello", "xyz", 100, 0},
      {"hello", "", 0, 1},
      {"ab", "abc", 10, 0},
      {"abab", "ba", 3, 1},
      {"abc", "a", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrContainsN(c.text, c.pattern, c.n), c.result) << c.text << "/" << c.pattern;
  }
}

TEST(StrDupTest, CopiesOrGivesNull) {
  char* copy = StrDup("text");
  // Must be an ASSERT, since the next check reads through the pointer.
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  // The copy belongs to the caller and is released with free.
  std::free(copy);
  EXPECT_EQ(StrDup(nullptr), nullptr);
}

TEST(StrTrimTest, Trimming) {
  char out[32];
  EXPECT_STREQ(StrTrim(out, "  a b  "), "a b");
  EXPECT_STREQ(StrTrim(out, "\ta\t"), "\ta\t");  // spaces only
  EXPECT_STREQ(StrTrim(out, "    "), "");
  // Out and text may be the same buffer; the kept part then moves to the front.
  char in_place[] = "  moved ";
  EXPECT_STREQ(StrTrim(in_place, in_place), "moved");

  // Works in place and removes tabs, carriage returns and line feeds besides spaces, but only at
  // the right end.
  char right[] = "keep\t  \r\n";
  EXPECT_STREQ(StrTrimRightBlank(right), "keep");
  char inner[] = "a b";
  EXPECT_STREQ(StrTrimRightBlank(inner), "a b");

  char stripped[] = "1.500000";
  // The result is the length before stripping: 8 for "1.500000", although five zeros go and three
  // characters stay.
  EXPECT_EQ(StrStripRight(stripped, '0'), 8);
  EXPECT_STREQ(stripped, "1.5");
  char all[] = "000";
  EXPECT_EQ(StrStripRight(all, '0'), 3);
  EXPECT_STREQ(all, "");
}

TEST(StrCaseTest, UpperLower) {
  // größe in Latin-1: ö becomes Ö, ß stays.
  char text[] =
      "gr\xf6\xdf"
      "e \xe4\xfc";
  // sizeof counts the terminator, so the converted text fits exactly.
  char out[sizeof text];
  EXPECT_STREQ(StrToUpperDE(out, text),
               "GR\xd6\xdf"
               "E \xc4\xdc");
  EXPECT_STREQ(StrToUpperDE(text, text),
               "GR\xd6\xdf"
               "E \xc4\xdc");

  // StrUpper and StrLower change their argument, which therefore has to be an array, and leave
  // 0xe4 alone, while StrToUpperDE turns it into 0xc4.
  char mixed[] = "MiXed \xe4";
  EXPECT_STREQ(StrUpper(mixed), "MIXED \xe4");
  EXPECT_STREQ(StrLower(mixed), "mixed \xe4");
  EXPECT_EQ(StrUpper(nullptr), nullptr);
  EXPECT_EQ(StrLower(nullptr), nullptr);
}

// The constant names the side the text goes to, so STR_PAD_RIGHT puts the fill in front. Centering
// gives the odd fill character to the right: width 5 minus 2 leaves 3, one before and two after.
// Only centering cuts a longer text to the width.
TEST(StrPadTest, Justification) {
  struct Case {
    const char* text;
    int width;
    int justification;
    const char* expected;
  } cases[] = {
      {"ab", 5, STR_PAD_RIGHT, "***ab"},       {"ab", 5, STR_PAD_CENTER, "*ab**"},
      {"ab", 5, STR_PAD_LEFT, "ab***"},        {"ab", 5, 0, "ab***"},
      {"abcdefg", 5, STR_PAD_CENTER, "abcde"}, {"abcdefg", 5, STR_PAD_RIGHT, "abcdefg"},
      {"abcdefg", 5, STR_PAD_LEFT, "abcdefg"}, {"abc", 6, STR_PAD_CENTER, "*abc**"},
      {"ab", 0, STR_PAD_CENTER, ""},           {"", 3, STR_PAD_RIGHT, "***"},
      {"ab", -4, STR_PAD_RIGHT, "ab"},
  };
  for (const Case& c : cases) {
    // Padding happens in place, so the buffer must have room for the width and a terminator, not
    // just for the text.
    Guarded buf(16);
    std::strcpy(buf.data(), c.text);
    EXPECT_STREQ(StrPad(buf.data(), c.width, '*', c.justification), c.expected)
        << c.text << " " << c.width << " " << c.justification;
    EXPECT_TRUE(buf.guardIntact());
  }
}

TEST(StrPadTest, TextIsCutTo255) {
  // Longer than the width of 10, so no padding is due and just the fixed limit of 255 characters
  // applies.
  std::string buf(300, 'x');
  StrPad(&buf[0], 10, '*', STR_PAD_LEFT);
  EXPECT_EQ(std::strlen(buf.c_str()), 255u);
}

// The placeholders give the order of the values, the template the order of the output: with
// "YYYYMMDD" the first four digits of "20160929" land at YYYY at the end. In the "HHXMM" row H and
// H take 1 and 2, X uses up 3, the first M takes 4, and the last M stays because no value is left.
TEST(StrMaskFillTest, FillsPlaceholderRuns) {
  struct Case {
    const char* values;
    const char* tmpl;
    const char* placeholders;
    const char* expected;
  } cases[] = {
      {"24122023", "DD.MM.YYYY", "DDMMYYYY", "24.12.2023"},
      {"20160929", "DD.MM.YYYY", "YYYYMMDD", "29.09.2016"},
      {"1234", "HH:MM", "HHXMM", "12:4M"},  // X is not in the template: '3' skipped
      {"123", "D.D", "DD", "1.D"},          // the second D is not next: '2' consumed unwritten
      {"9", "DD.MM", "DDMM", "9D.MM"},      // values run out
      {"", "ab", "ab", "ab"},
      {"abc", "", "xyz", ""},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_STREQ(StrMaskFill(out, c.values, c.tmpl, c.placeholders), c.expected)
        << c.values << " " << c.tmpl << " " << c.placeholders;
  }
}

// Only radix 10 writes a sign; other radices show the 32-bit two's complement, so -5 in hex is
// 2^32 - 5 = fffffffb. A radix outside 2 to 36 gives an empty text.
TEST(StrNumberTest, IntegerTexts) {
  struct Case {
    int32_t value;
    int radix;
    const char* expected;
  } cases[] = {
      {-5, 10, "-5"},
      {-5, 16, "fffffffb"},
      {0, 10, "0"},
      {0, 2, "0"},
      {255, 2, "11111111"},
      {35, 36, "z"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {-1, 2, "11111111111111111111111111111111"},
      {10, 1, ""},
      {10, 37, ""},
  };
  for (const Case& c : cases) {
    // The longest case is -1 in radix 2: 32 digits plus the terminator.
    char out[STR_INT_TEXT_SIZE];
    EXPECT_STREQ(StrFromInt(c.value, out, c.radix), c.expected) << c.value << " r" << c.radix;
  }
  char out[STR_INT_TEXT_SIZE];
  EXPECT_STREQ(StrFromUInt(4294967295u, out, 10), "4294967295");
  EXPECT_STREQ(StrFromUInt(0xabcu, out, 16), "abc");
  EXPECT_STREQ(StrIntToRadix(12u, out, 10), "12");
}

// The last '/', '\\' or ':' splits the path and belongs to neither part. Thus "/x.ini" and "x.ini"
// both give an empty directory.
TEST(PathTest, DirAndFile) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"/tmp/x.ini", "/tmp", "x.ini"},
      {"x.ini", "", "x.ini"},
      {"/x.ini", "", "x.ini"},
      {"C:\\dir\\x.ini", "C:\\dir", "x.ini"},
      {"C:x.ini", "C", "x.ini"},
      {"a/b\\c:d", "a/b\\c", "d"},
      {"dir/", "dir", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_STREQ(PathGetDir(out, c.path), c.dir) << c.path;
    EXPECT_STREQ(PathGetFile(out, c.path), c.file) << c.path;
    // PathGetFile may write over its own input, where the file name moves to the front.
    char in_place[32];
    std::strcpy(in_place, c.path);
    EXPECT_STREQ(PathGetFile(in_place, in_place), c.file) << c.path;
  }
}

}  // namespace
