// Runs every Q program of the test-program directory through qrun and
// compares standard output, the error report and the exit status with the
// files beside it:
//   NAME.q       the program, run as "qrun NAME.q" ("qrun -" with the
//                program on standard input when NAME starts with stdin_)
//   NAME.expr    instead of a program: one expression, run as "qrun -e"
//   NAME.in      standard input (optional)
//   NAME.out     expected standard output (optional: empty)
//   NAME.err     expected standard error (optional: empty)
//   NAME.status  expected exit status (optional: 1 when NAME.err exists,
//                else 0)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that cannot be
// opened reads as an empty string.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name is the file name without its extension; the test adds .in, .out, .err and .status to it
// to find the files beside the program.
struct Case {
  std::string name;
  fs::path source;
  bool expression;
};

// Only .q and .expr files make a case; the files beside them are skipped by extension. A directory
// iterator gives no fixed order, so sorting keeps the order of the tests the same from run to run.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(QUORVI_TESTDATA_DIR)) {
    std::string ext = e.path().extension().string();
    if (ext == ".q" || ext == ".expr")
      cases.push_back({e.path().stem().string(), e.path(), ext == ".expr"});
  }
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

// Holds no state of its own; it only hands one Case to the test body.
class QProgramTest : public ::testing::TestWithParam<Case> {};

TEST_P(QProgramTest, OutputErrorsAndStatusMatch) {
  const Case& c = GetParam();
  quorvi::testing::TempDir tmp;
  fs::path dir = c.source.parent_path();
  fs::path base = dir / c.name;
  std::string input = fs::exists(base.string() + ".in") ? base.string() + ".in" : "";
  std::vector<std::string> args;
  if (c.expression) {
    std::string expr = readFile(c.source);
    while (!expr.empty() && (expr.back() == '\n' || expr.back() == '\r')) expr.pop_back();
    args = {"-e", expr};
  } else if (c.name.rfind("stdin_", 0) == 0) {
    args = {"-"};
    input = c.source.string();
  } else {
    args = {c.source.string()};
  }
  std::string out = tmp.File("out"), err = tmp.File("err");
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(outFd, 0);
  ASSERT_GE(errFd, 0);
  const pid_t pid = quorvi::testing::SpawnProgram(quorvi::testing::ProjectProgram(QRUN_PATH, args),
                                                  input, outFd, errFd);
  close(outFd);
  close(errFd);
  ASSERT_GT(pid, 0);
  bool exited = false;
  const int status = quorvi::testing::WaitProgram(pid, std::chrono::seconds(120), &exited);
  ASSERT_TRUE(exited) << "qrun did not exit normally: " << status;

  std::string expectErr =
      fs::exists(base.string() + ".err") ? readFile(base.string() + ".err") : "";
  std::string expectOut =
      fs::exists(base.string() + ".out") ? readFile(base.string() + ".out") : "";
  int expectStatus = expectErr.empty() ? 0 : 1;
  if (fs::exists(base.string() + ".status"))
    expectStatus = std::atoi(readFile(base.string() + ".status").c_str());

  EXPECT_EQ(readFile(out), expectOut) << c.name << ": standard output";
  EXPECT_EQ(readFile(err), expectErr) << c.name << ": error report";
  EXPECT_EQ(status, expectStatus) << c.name << ": exit status";
}

// Runs qrun with arguments; returns the exit status (128 + the signal, -1
// when it had to be killed) and the output of both streams.
int runQrun(const std::vector<std::string>& args, std::string* out) {
  quorvi::testing::TempDir tmp;
  const quorvi::testing::ProgramResult r =
      quorvi::testing::RunProgram(quorvi::testing::ProjectProgram(QRUN_PATH, args), "",
                                  tmp.File("out"), std::chrono::seconds(120));
  *out = r.output;
  return r.status;
}

// The arguments as one line, for failure messages.
std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "[" : " [") + a + "]";
  return line;
}

TEST(QrunArguments, HelpAndBadArguments) {
  std::string out;
  EXPECT_EQ(runQrun({"--help"}, &out), 0);
  EXPECT_NE(out.find("usage: qrun [OPTIONS] FILE"), std::string::npos);
  EXPECT_EQ(runQrun({"-h"}, &out), 0);
  EXPECT_NE(out.find("Exit status"), std::string::npos);
  // Bad usage exits 2 with the reason; a program that cannot run exits 1.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* output;
  } cases[] = {
      {{"-x"}, 2, "qrun: unknown option '-x' (see --help)\n"},
      {{"--bogus"}, 2, "qrun: unknown option '--bogus' (see --help)\n"},
      {{"-e"}, 2, "qrun: option '-e' needs a value (see --help)\n"},
      {{}, 2, "qrun: no program given (see --help)\n"},
      {{"a.q", "b.q"}, 2, "qrun: too many arguments (see --help)\n"},
      {{"-e", "1", "a.q"}, 2, "qrun: -e takes no program as well (see --help)\n"},
      {{"/nonexistent/p.q"}, 1, "qrun: cannot open /nonexistent/p.q: No such file or directory\n"},
      {{"/"}, 1, "qrun: cannot open /: Is a directory\n"},
      {{"-e", "40 + 2"}, 0, "42\n"},
      {{"--expression=40 + 2"}, 0, "42\n"},
      {{"--expression", "-2"}, 0, "-2\n"},
      // "-" after "--": the program from standard input, here empty.
      {{"--", "-"}, 1, "\n** missing main ** in line 0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runQrun(c.args, &out), c.status) << joined(c.args);
    EXPECT_EQ(out, c.output) << joined(c.args);
  }
}

// A failed expression shows the user's text and where in it the error is,
// never the program the interpreter wraps it in.
TEST(QrunArguments, ExpressionErrorsPointIntoTheExpression) {
  const struct {
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{"-e", "1 +"},
       "1 +\n"
       "  ^\n"
       "** empty expression not allowed ** at character 3 of the expression\n"},
      {{"-e", "2 * (3 + x)"},
       "2 * (3 + x)\n"
       "         ^\n"
       "** undefined identifier or function call ** at character 10 of the expression\n"},
      {{"-e", "1.5"},
       "1.5\n"
       "  ^\n"
       "** type mismatch ** at character 3 of the expression\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(runQrun(c.args, &out), 1) << joined(c.args);
    EXPECT_EQ(out, c.output) << joined(c.args);
    EXPECT_EQ(out.find("RETVAL"), std::string::npos) << joined(c.args);
  }
}

// Loops without end because REPEAT goes round again as long as the UNTIL condition is not zero.
// PRINT stands before the loop, so "looping" appears once.
const char kEndless[] =
    "FUNCTION VOID main(VOID)\n  PRINT(\"looping\");\n  REPEAT\n  UNTIL (1);\nENDFUNCTION;\n";

TEST(QrunArguments, BoundsStopEndlessPrograms) {
  quorvi::testing::TempDir tmp;
  std::string endless = tmp.Write("endless.q", kEndless);
  std::string out;
  EXPECT_EQ(runQrun({"--max-steps=500", endless}, &out), 1);
  EXPECT_EQ(out, "looping\n  UNTIL (1);\n** run stopped: step limit of 500 reached ** in line 4\n");
  EXPECT_EQ(runQrun({"--time-limit", "20", endless}, &out), 1);
  EXPECT_NE(out.find("** run stopped: time limit of 20 ms reached ** in line "), std::string::npos)
      << out;
  EXPECT_EQ(runQrun({"--max-steps=3", "-e", "1+1"}, &out), 0);
  EXPECT_EQ(out, "2\n");

  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  const Bad bad[] = {
      {{"--max-steps=ten", "p.q"},
       "qrun: --max-steps needs a whole number of statements, not 'ten' (see --help)\n"},
      {{"--max-steps=-1", "p.q"},
       "qrun: --max-steps needs a whole number of statements, not '-1' (see --help)\n"},
      {{"--time-limit=4294967296", "p.q"},
       "qrun: --time-limit needs a whole number of milliseconds up to 4294967295, not '4294967296' (see --help)\n"},
      {{"--time-limit="},
       "qrun: --time-limit needs a whole number of milliseconds up to 4294967295, not '' (see --help)\n"},
      {{"--max-steps"}, "qrun: option '--max-steps' needs a value (see --help)\n"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(runQrun(b.args, &out), 2) << joined(b.args);
    EXPECT_EQ(out, b.message) << joined(b.args);
  }
}

// SIGINT stops a running program through the error report; qrun exits with
// 128 + 2. The signal is sent once the program has printed, so its handler
// is in place.
TEST(QrunArguments, InterruptStopsTheRun) {
  quorvi::testing::TempDir tmp;
  std::string endless = tmp.Write("endless.q", kEndless);
  // The time limit only keeps a broken build from hanging the test.
  quorvi::testing::Program qrun(
      quorvi::testing::ProjectProgram(QRUN_PATH, {"--time-limit=120000", endless}));
  ASSERT_TRUE(qrun.waitOut("looping\n", std::chrono::seconds(120))) << qrun.err();
  EXPECT_EQ(qrun.out(), "looping\n");
  qrun.signal(SIGINT);
  EXPECT_EQ(qrun.finish(std::chrono::seconds(120)), 130);
  EXPECT_TRUE(qrun.exited()) << "ended by a signal, not through the error report";
  EXPECT_NE(qrun.err().find("** run stopped on request ** in line "), std::string::npos)
      << qrun.err();
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores. Two cases whose names then match, such as a-b and a_b, or a.q beside a.expr, would
// clash, which gtest does not accept.
INSTANTIATE_TEST_SUITE_P(Programs, QProgramTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
