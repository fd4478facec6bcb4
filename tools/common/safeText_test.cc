/*
 * Checks validUtf8 and safeText byte for byte. One table holds ill-formed and ordinary text, on
 * which the two agree but for a null byte; the next shows mostly characters that safeText alone
 * replaces. The last test feeds both functions their own output, which must come back unchanged.
 */
#include "tools/common/safeText.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvi {
namespace tools {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(SafeText, ReplacesIllFormedUtf8AndKeepsWellFormed) {
  struct Case {
    std::string in;
    std::string valid;  // validUtf8 and safeText agree on these
  } cases[] = {
      {"plain hall 1", "plain hall 1"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x94", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x94"},
      {"caf\xE9", "caf" + kFFFD},                           // Latin-1 byte
      {"\x80x", kFFFD + "x"},                               // stray continuation
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong '/'
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // overlong, 3 bytes
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate U+D800
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xF5\x80", kFFFD + kFFFD},
      {"\xE2\x82", kFFFD},         // truncated at the end: one replacement
      {"\xE2\x82x", kFFFD + "x"},  // truncated before an ASCII byte, which stays
      {"\xF0\x9F\x94", kFFFD},
      {"\xFF\xFE", kFFFD + kFFFD},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.in), c.valid) << c.in;
    // A null byte is well-formed, so validUtf8 keeps it, but safeText makes it U+2400; the next
    // test covers that.
    if (c.in.find('\0') == std::string::npos) {
      EXPECT_EQ(safeText(c.in), c.valid) << c.in;
    }
  }
}

TEST(SafeText, MakesControlCharactersVisibleAndKeepsWhatWritersEscape) {
  // Literals are split after some escapes because "\x8Ab" would take the b as one more hexadecimal
  // digit. The picture for line feed, 0x0A, ends in 0x80 + 0x0A = 0x8A.
  struct Case {
    std::string in;
    std::string safe;
    std::string valid;
  } cases[] = {
      {"a\nb",
       "a\xE2\x90\x8A"
       "b",
       "a\nb"},
      {"a\rb",
       "a\xE2\x90\x8D"
       "b",
       "a\rb"},
      {"a\x01"
       "b",
       "a\xE2\x90\x81"
       "b",
       "a\x01"
       "b"},
      {std::string("a\0b", 3),
       "a\xE2\x90\x80"
       "b",
       std::string("a\0b", 3)},
      {"tab\there", "tab\xE2\x90\x89here", "tab\there"},
      {"del\x7F", "del\xE2\x90\xA1", "del\x7F"},
      {"c1 \xC2\x85", "c1 " + kFFFD, "c1 \xC2\x85"},                 // U+0085 NEL
      {"nc \xEF\xBF\xBE \xEF\xB7\x90", "nc " + kFFFD + " " + kFFFD,  // U+FFFE, U+FDD0
       "nc \xEF\xBF\xBE \xEF\xB7\x90"},
      {"\xF0\x9F\xBF\xBF", kFFFD, "\xF0\x9F\xBF\xBF"},  // U+1FFFF
      {"<script>\"'&\\]]>", "<script>\"'&\\]]>", "<script>\"'&\\]]>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeText(c.in), c.safe) << c.in;
    EXPECT_EQ(validUtf8(c.in), c.valid) << c.in;
  }
  // Names that differ only in their control character stay apart.
  EXPECT_NE(safeText("a\nb"), safeText("a\rb"));
}

TEST(SafeText, CleaningTwiceChangesNothing) {
  std::string all;
  // Rising bytes form no sequence: 0xC2 is followed by 0xC3, not by a continuation byte, so each
  // byte from 0x80 up becomes its own U+FFFD.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The tail adds two well-formed characters, a surrogate, and U+FFFF, which only safeText
  // replaces.
  all += "\xE2\x82\xAC\xF0\x9F\x94\x94\xED\xBF\xBF\xEF\xBF\xBF";
  const std::string once = safeText(all);
  EXPECT_EQ(safeText(once), once);
  EXPECT_EQ(validUtf8(once), once);
  EXPECT_EQ(validUtf8(validUtf8(all)), validUtf8(all));
}

}  // namespace
}  // namespace tools
}  // namespace quorvi
