/*
 * Checks number parsing, the wording of option errors and the argv copy. The option cases run a
 * real getopt_long scan through firstProblem, which joins ArgVector, resetOptionScan and
 * optionProblem in the order a program uses them.
 */
#include "tools/common/toolSupport.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace tools {
namespace {

TEST(ParseNumber, TakesWholeNumbersInRangeOnly) {
  struct Case {
    const char* text;
    int base;
    bool good;
    int64_t value;
  } cases[] = {
      {"0", 10, true, 0},       {"500", 10, true, 500},
      {"1000", 10, true, 1000}, {"1001", 10, false, 0},
      {"-1", 10, false, 0},     {"+5", 10, false, 0},
      {" 5", 10, false, 0},     {"5 ", 10, false, 0},
      {"", 10, false, 0},       {"5x", 10, false, 0},
      {"0x1f", 0, true, 31},    {"010", 0, true, 8},
      {"0x1f", 10, false, 0},   {"99999999999999999999", 10, false, 0},
  };
  for (const Case& c : cases) {
    // -7 lies outside the range, so finding it afterwards shows that a refused text leaves the
    // output untouched.
    int64_t value = -7;
    EXPECT_EQ(parseNumber(c.text, c.base, 0, 1000, &value), c.good) << c.text;
    EXPECT_EQ(value, c.good ? c.value : -7) << c.text;
  }
}

TEST(ParseNumber, Int32KeepsItsBounds) {
  int32_t value = 0;
  EXPECT_TRUE(parseInt32("2147483647", 10, 0, INT32_MAX, &value));
  EXPECT_EQ(value, INT32_MAX);
  // One above INT32_MAX still fits the 64-bit value parsed first, so it is the range check that
  // refuses it.
  EXPECT_FALSE(parseInt32("2147483648", 10, 0, INT32_MAX, &value));
  EXPECT_FALSE(parseInt32("4294967296", 10, 0, INT32_MAX, &value));  // no wrap to 0
}

// Runs getopt_long over the words until it reports a problem; returns the
// message, or "" when every option was fine.
std::string firstProblem(const std::vector<std::string>& words) {
  static const struct option longOptions[] = {
      {"polls", required_argument, nullptr, 'p'},
      {"trace", no_argument, nullptr, 't'},
      {"simulate", optional_argument, nullptr, 's'},
      {nullptr, 0, nullptr, 0},
  };
  ArgVector args("prog", words);
  // The scan starts over for each case; otherwise getopt would go on from the position the case
  // before it left.
  resetOptionScan();
  int c;
  while ((c = getopt_long(args.argc(), args.argv(), ":hv:", longOptions, nullptr)) != -1) {
    if (c == '?' || c == ':') return optionProblem(c, args.argv(), longOptions);
  }
  return "";
}

TEST(OptionProblem, NamesTheOptionAndWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--polls=3", "--trace", "--simulate", "x.json"}, ""},
      {{"--polls", "3", "-v", "2", "-h"}, ""},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--polls"}, "option '--polls' needs a value"},
      {{"-v"}, "option '-v' needs a value"},
      {{"--trace=1"}, "option '--trace' takes no value"},
      {{"--", "--bogus"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstProblem(c.words), c.message) << c.words[0];
  }
}

TEST(ArgVector, KeepsTheWordsAndEndsWithNull) {
  ArgVector args("prog", {"a", "b"});
  // argc leaves out the closing null pointer, which stands at index 3.
  ASSERT_EQ(args.argc(), 3);
  EXPECT_STREQ(args.argv()[0], "prog");
  EXPECT_STREQ(args.argv()[2], "b");
  EXPECT_EQ(args.argv()[3], nullptr);
}

}  // namespace
}  // namespace tools
}  // namespace quorvi
