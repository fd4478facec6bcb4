// The program generator of the differential tests: the same seed or bytes
// give the same text, and its programs mostly run through today's
// interpreter to their end, so that comparing two runs compares more than
// two error reports.
#include "assets/lib/q/qgen.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qtest_fixture.h"
#include "gtest/gtest.h"

namespace {

const uint64_t kStepLimit = 200000;

class QGenTest : public QInterpreterTest {
 protected:
  // Runs text with the step limit; "" when it ran to its end, else the
  // message of its error record.
  std::string run(const std::string& text) {
    QSetRunLimit(q_, kStepLimit, 0);
    testing::internal::CaptureStdout();
    int ok = QRunText(q_, text.c_str(), 0);
    testing::internal::GetCapturedStdout();
    g_qErrors.clear();
    if (ok) return "";
    std::string record = error();
    return record.substr(0, record.find('|'));
  }
};

TEST_F(QGenTest, SameSeedOrBytesGiveTheSameText) {
  for (uint32_t seed : {0u, 1u, 77u, 4000000000u}) {
    EXPECT_EQ(qgen::GenerateProgram(seed), qgen::GenerateProgram(seed)) << seed;
  }
  EXPECT_NE(qgen::GenerateProgram(1), qgen::GenerateProgram(2));
  const uint8_t bytes[] = {9, 200, 3, 17, 250, 1, 0, 66, 128, 5, 31, 77};
  EXPECT_EQ(qgen::ProgramFromBytes(bytes, sizeof bytes),
            qgen::ProgramFromBytes(bytes, sizeof bytes));
  EXPECT_NE(qgen::ProgramFromBytes(bytes, sizeof bytes), qgen::ProgramFromBytes(bytes, 3));
}

// Once the bytes are used up every choice is the plainest one: any input,
// the empty one too, gives a program that runs.
TEST_F(QGenTest, BytesThatRunOutGiveAProgramThatRuns) {
  const uint8_t some[] = {255, 255, 255, 255, 7};
  for (size_t n : {size_t{0}, size_t{1}, sizeof some}) {
    std::string text = qgen::ProgramFromBytes(some, n);
    EXPECT_NE(text.find("FUNCTION VOID main(VOID)"), std::string::npos) << text;
    EXPECT_EQ(run(text), "") << text;
  }
}

// Whatever the bytes, the generator ends, with a program that fits the
// interpreter's text limit.
TEST_F(QGenTest, AnyBytesGiveABoundedProgram) {
  std::vector<uint8_t> bytes(4096);
  for (uint32_t input = 0; input < 300; ++input) {
    uint32_t x = input * 2654435761u + 1;
    for (uint8_t& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(input % 3 == 0 ? 255 : x);
    }
    std::string text = qgen::ProgramFromBytes(bytes.data(), 50 + input * 13);
    EXPECT_LT(text.size(), 32767u) << input;
    EXPECT_NE(text.find("FUNCTION VOID main(VOID)"), std::string::npos) << input;
  }
}

// Most generated programs run to their end; the rest stop with errors of
// the running program rather than of its text, so a generator that writes
// broken syntax fails here.
TEST_F(QGenTest, MostProgramsRunAndFewFailOnTheirText) {
  const uint32_t kPrograms = 400;
  std::map<std::string, int> errors;
  uint32_t ran = 0;
  size_t longest = 0;
  for (uint32_t seed = 0; seed < kPrograms; ++seed) {
    std::string text = qgen::GenerateProgram(seed);
    longest = std::max(longest, text.size());
    std::string e = run(text);
    if (e.empty()) {
      ++ran;
    } else {
      ++errors[e];
    }
  }
  std::string summary;
  for (const auto& e : errors) summary += std::to_string(e.second) + " x " + e.first + "\n";
  // Messages of text the scanner or parser cannot take.
  int syntax = 0;
  for (const char* m : {"Syntax error", "bad token", "missing ')'", "missing '('", "missing ';'",
                        "illegal expression or not an left value", "empty expression not allowed",
                        "unexpected end of source", "error in parameter list"}) {
    syntax += errors.count(m) ? errors[m] : 0;
  }
  EXPECT_GE(ran, kPrograms * 6 / 10) << summary;
  EXPECT_LE(syntax, static_cast<int>(kPrograms / 20)) << summary;
  EXPECT_LT(longest, 32767u);
}

}  // namespace
