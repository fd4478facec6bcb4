/*
 * Tests the debug report functions from the outside, through their return values, the report file,
 * streams, filters and the prompt. Those functions keep their settings for the whole process, so
 * the fixture resets them around its tests and moves into a temporary directory where reports can
 * be read back and compared. Filters are plain function pointers without a context argument, so
 * they leave what they saw in globals, which must be cleared before use. An answer at the prompt
 * can end the process, so prompt tests fork a child with piped input and judge it by exit status,
 * captured standard error and report file.
 */
#include "assets/lib/tesskit/xdebug.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::TempDir;

// Runs every test inside a fresh working directory (where "xdebug.txt"
// lands) with the start settings, and restores both afterwards.
class XDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    // The old directory is saved before the change so that TearDown can go back. The member dir_
    // is destroyed after TearDown, by which time the process has left that directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ResetSettings();
  }
  void TearDown() override {
    // The reset comes first because a failing ASSERT returns at once, which would leave this
    // test's settings in force for the next one.
    ResetSettings();
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  static void ResetSettings() {
    // XDbgSetAll reaches the three lower levels but not the assertion level, as
    // SettersReturnPreviousValues checks, so that level needs its own two calls.
    XDbgSetAll(0, nullptr);
    XDbgSetLevelFlags(XDBG_ASSERTION, XDBG_PROMPT);
    XDbgSetLevelStream(XDBG_ASSERTION, nullptr);
    // A size of 0 is raised to the minimum of 1024, so this restores the starting size.
    XDbgSetBufferSize(0);
    XDbgSetHook(nullptr);
    XDbgSetHookEx(nullptr);
  }
  std::string ReportFile() const { return TempDir::Read(dir_.File(XDBG_FILE_NAME)); }
  bool ReportFileExists() const { return access(dir_.File(XDBG_FILE_NAME).c_str(), F_OK) == 0; }

  TempDir dir_;
  std::string old_cwd_;
};

// Handing over the null format as a call result keeps it out of reach of compile-time format
// checks, which could warn about a literal null.
const char* NoFormat() { return nullptr; }

TEST_F(XDebugTest, StartSettingsAreSilentBelowAssertion) {
  // Flags of -1 are a query: the level's bits are returned and left as they are.
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_INFO, -1), 0);
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_WARNING, -1), 0);
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ERROR, -1), 0);
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ASSERTION, -1), XDBG_PROMPT);
  EXPECT_EQ(XDbgError("x=%d", 5), 0);
  EXPECT_EQ(XDbgInfo("x"), 0);
  EXPECT_FALSE(ReportFileExists());
}

// The settings a process starts with, read while the program starts up,
// before any test can change them. (A re-executing death test would do the
// same, but cannot re-execute itself under the cross build's emulator.)
const bool g_startSettingsHold = [] {
  bool ok = XDbgSetLevelFlags(XDBG_INFO, -1) == 0 && XDbgSetLevelFlags(XDBG_WARNING, -1) == 0 &&
            XDbgSetLevelFlags(XDBG_ERROR, -1) == 0 &&
            XDbgSetLevelFlags(XDBG_ASSERTION, -1) == XDBG_PROMPT;
  for (int level = XDBG_INFO; level <= XDBG_ASSERTION; ++level) {
    // XDBG_STREAM_QUERY does for streams what -1 does for flags, so this check changes no setting.
    ok = ok && XDbgSetLevelStream(level, XDBG_STREAM_QUERY) == nullptr;
  }
  // A setter returns the value it replaces, so passing the minimum reveals the starting size and
  // leaves it at 1024. The && skips the call once an earlier check has failed.
  ok = ok && XDbgSetBufferSize(XDBG_MIN_BUFFER_SIZE) == 1024;
  ok = ok && XDbgSetHook(nullptr) == nullptr && XDbgSetHookEx(nullptr) == nullptr;
  return ok;
}();

// Needs no fixture, since it reads a result computed before main and does not depend on the order
// in which tests run.
TEST(XDebugStartTest, SettingsBeforeAnyChange) { EXPECT_TRUE(g_startSettingsHold); }

TEST_F(XDebugTest, FileBitsAppendOncePerBit) {
  struct Case {
    int bits;
    int copies;
  } cases[] = {{XDBG_FILE, 1},
               {XDBG_FILE | XDBG_FILE2, 2},
               {XDBG_FILE3, 1},
               {XDBG_FILE | XDBG_FILE2 | XDBG_FILE3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Reports append, so the file of the previous case has to go or its copies would be counted
    // again. On the first pass there is nothing to remove, and the result is ignored.
    unlink(XDBG_FILE_NAME);
    XDbgSetLevelFlags(XDBG_ERROR, c.bits);
    EXPECT_EQ(XDbgError("x=%d", 5), 0);
    std::string expected;
    for (int i = 0; i < c.copies; ++i) expected += "x=5";
    EXPECT_EQ(ReportFile(), expected);
  }
}

TEST_F(XDebugTest, ReportsAppendToExistingFile) {
  dir_.Write(XDBG_FILE_NAME, "old\n");
  XDbgSetLevelFlags(XDBG_WARNING, XDBG_FILE);
  XDbgWarning("a ");
  XDbgWarning("b");
  EXPECT_EQ(ReportFile(), "old\na b");
}

TEST_F(XDebugTest, StreamBitWritesToLevelStream) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  XDbgSetLevelFlags(XDBG_INFO, XDBG_STREAM);
  EXPECT_EQ(XDbgSetLevelStream(XDBG_INFO, stream), nullptr);
  XDbgInfo("to %s", "stream");
  // Besides going back to the start, a positioning call is required by C between writing to an
  // update stream and reading from it.
  std::rewind(stream);
  char got[64] = {};
  ASSERT_NE(std::fgets(got, sizeof got, stream), nullptr);
  EXPECT_STREQ(got, "to stream");
  EXPECT_FALSE(ReportFileExists());

  // The value -1 stands for "xdebug.txt"; a null stream writes nothing.
  EXPECT_EQ(XDbgSetLevelStream(XDBG_INFO, XDBG_STREAM_XDEBUG), stream);
  XDbgInfo("to file");
  XDbgSetLevelStream(XDBG_INFO, nullptr);
  XDbgInfo("nowhere");
  EXPECT_EQ(ReportFile(), "to file");
  // The level's stream was set to null above, so closing the file leaves no dangling pointer in
  // the settings.
  std::fclose(stream);
}

TEST_F(XDebugTest, CallerBitsApplyOnlyToLevelsThatAreOn) {
  // Warning is off: the caller's bits do not switch it on.
  EXPECT_EQ(XDbgPrintf(XDBG_WARNING, XDBG_FILE, "quiet"), 0);
  EXPECT_FALSE(ReportFileExists());
  // Warning on (stream, null): the caller's file bit replaces the level's.
  XDbgSetLevelFlags(XDBG_WARNING, XDBG_STREAM);
  EXPECT_EQ(XDbgPrintf(XDBG_WARNING, XDBG_FILE, "loud"), 0);
  EXPECT_EQ(ReportFile(), "loud");
}

TEST_F(XDebugTest, UnreportedCallsReturnLevelBits) {
  XDbgSetLevelFlags(XDBG_ERROR, XDBG_FILE | XDBG_FILE2);
  // Bits of -1 mean the level's own bits, so here it is the null format alone that stops the
  // report.
  EXPECT_EQ(XDbgPrintf(XDBG_ERROR, -1, NoFormat()), XDBG_FILE | XDBG_FILE2);
  // Caller bits of 0 switch the report off; the result is still the
  // level's own bits, not the effective 0.
  EXPECT_EQ(XDbgPrintf(XDBG_ERROR, 0, "x"), XDBG_FILE | XDBG_FILE2);
  EXPECT_FALSE(ReportFileExists());
}

TEST_F(XDebugTest, LevelsOutsideRangeAreRejected) {
  // Rejected levels get 0 or null, the same answers as a level that is off or has no stream, so a
  // caller cannot tell the cases apart by the result.
  EXPECT_EQ(XDbgSetLevelFlags(4, XDBG_FILE), 0);
  EXPECT_EQ(XDbgSetLevelFlags(-1, XDBG_FILE), 0);
  EXPECT_EQ(XDbgSetLevelStream(4, stderr), nullptr);
  EXPECT_EQ(XDbgPrintf(4, XDBG_FILE, "x"), 0);
  EXPECT_EQ(XDbgPrintf(-1, XDBG_FILE, "x"), 0);
  EXPECT_FALSE(ReportFileExists());
}

TEST_F(XDebugTest, SettersReturnPreviousValues) {
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ERROR, 0x03), 0);
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ERROR, -1), 0x03);
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ERROR, 0), 0x03);
  EXPECT_EQ(XDbgSetLevelStream(XDBG_ERROR, stdout), nullptr);
  EXPECT_EQ(XDbgSetLevelStream(XDBG_ERROR, XDBG_STREAM_QUERY), stdout);
  EXPECT_EQ(XDbgSetLevelStream(XDBG_ERROR, nullptr), stdout);

  // Returns 1 for success rather than a previous value, since it replaces the settings of three
  // levels at once.
  EXPECT_EQ(XDbgSetAll(XDBG_STREAM, stdout), 1);
  for (int level : {XDBG_INFO, XDBG_WARNING, XDBG_ERROR}) {
    EXPECT_EQ(XDbgSetLevelFlags(level, -1), XDBG_STREAM);
    EXPECT_EQ(XDbgSetLevelStream(level, XDBG_STREAM_QUERY), stdout);
  }
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ASSERTION, -1), XDBG_PROMPT);
  EXPECT_EQ(XDbgSetLevelStream(XDBG_ASSERTION, XDBG_STREAM_QUERY), nullptr);
}

TEST_F(XDebugTest, BufferSizeNeverBelowMinimum) {
  // Each call shows what the one before it stored: 10 was raised to 1024, 4096 was taken as given,
  // and -5 became 1024 again.
  EXPECT_EQ(XDbgSetBufferSize(10), 1024);
  EXPECT_EQ(XDbgSetBufferSize(4096), 1024);
  EXPECT_EQ(XDbgSetBufferSize(-5), 4096);
  EXPECT_EQ(XDbgSetBufferSize(1024), 1024);
}

TEST_F(XDebugTest, TextTooLongForBufferBecomesFailureText) {
  XDbgSetLevelFlags(XDBG_ERROR, XDBG_FILE);
  // 1023 characters and the terminator fill the 1024-byte buffer exactly. One character more no
  // longer fits, and the whole text is replaced by the failure text instead of being cut.
  std::string fits(1023, 'f');
  XDbgError("%s", fits.c_str());
  EXPECT_EQ(ReportFile(), fits);

  unlink(XDBG_FILE_NAME);
  std::string too_long(1024, 'x');
  XDbgError("%s", too_long.c_str());
  EXPECT_EQ(ReportFile(), "XDbgReport: string too long or io error\r\n");

  unlink(XDBG_FILE_NAME);
  XDbgSetBufferSize(2048);
  XDbgError("%s", too_long.c_str());
  EXPECT_EQ(ReportFile(), too_long);
}

// Filter state shared with the plain functions below.
struct Seen {
  int calls = 0;
  // The -1 values mark fields that no filter call has filled in yet.
  int level = -1;
  int bits = -1;
  int size = -1;
  int tag = -1;
  std::string text;
  // What the filter returns: 1 lets the report go on to its outputs, 0 suppresses it.
  int result = 1;
  const char* rewrite = nullptr;
  bool fill = false;
};
Seen g_plain, g_ex;

int PlainHook(int level, int bits, char* text, int size) {
  g_plain.calls++;
  g_plain.level = level;
  g_plain.bits = bits;
  g_plain.size = size;
  // Copied before the rewrite and fill steps, so the global holds the text as it arrived.
  g_plain.text = text;
  if (g_plain.rewrite) std::snprintf(text, size, "%s", g_plain.rewrite);
  // Overwrites the terminator too, so the reporter has to put one back before it delivers the
  // text.
  if (g_plain.fill) std::memset(text, 'z', size);
  return g_plain.result;
}

int ExHook(int level, int bits, char* text, int size, int tag) {
  g_ex.calls++;
  g_ex.level = level;
  g_ex.bits = bits;
  g_ex.size = size;
  g_ex.tag = tag;
  g_ex.text = text;
  return g_ex.result;
}

class XDebugHookTest : public XDebugTest {
 protected:
  void SetUp() override {
    XDebugTest::SetUp();
    // The globals outlive a test, so counts and results set by an earlier one must be wiped here.
    g_plain = Seen();
    g_ex = Seen();
  }
};

TEST_F(XDebugHookTest, FilterSeesReportAndMaySuppressIt) {
  XDbgSetLevelFlags(XDBG_WARNING, XDBG_FILE);
  EXPECT_EQ(XDbgSetHook(PlainHook), nullptr);
  XDbgWarning("w%d", 1);
  EXPECT_EQ(g_plain.calls, 1);
  EXPECT_EQ(g_plain.level, XDBG_WARNING);
  EXPECT_EQ(g_plain.bits, XDBG_FILE);
  EXPECT_EQ(g_plain.size, 1024);
  EXPECT_EQ(g_plain.text, "w1");
  EXPECT_EQ(ReportFile(), "w1");

  g_plain.result = 0;
  // A suppressed report returns 0, unlike one switched off by caller bits, which returns the
  // level's bits.
  EXPECT_EQ(XDbgWarning("w2"), 0);
  EXPECT_EQ(g_plain.calls, 2);
  EXPECT_EQ(ReportFile(), "w1");

  // Levels that are off never reach the filter.
  XDbgInfo("off");
  EXPECT_EQ(g_plain.calls, 2);
  EXPECT_EQ(XDbgSetHook(nullptr), PlainHook);
}

TEST_F(XDebugHookTest, FilterMayRewriteText) {
  XDbgSetLevelFlags(XDBG_ERROR, XDBG_FILE);
  XDbgSetHook(PlainHook);
  g_plain.rewrite = "rewritten";
  XDbgError("original");
  EXPECT_EQ(ReportFile(), "rewritten");

  // A filter that fills the whole buffer still yields a terminated text.
  unlink(XDBG_FILE_NAME);
  g_plain.rewrite = nullptr;
  g_plain.fill = true;
  XDbgError("original");
  // Of the 1024 bytes filled with 'z', the last one gives way to the terminator, which leaves
  // 1023.
  EXPECT_EQ(ReportFile(), std::string(1023, 'z'));
}

TEST_F(XDebugHookTest, ExtendedFilterTakesPrecedenceAndGetsTag) {
  XDbgSetLevelFlags(XDBG_INFO, XDBG_FILE);
  XDbgSetHook(PlainHook);
  EXPECT_EQ(XDbgSetHookEx(ExHook), nullptr);
  g_ex.result = 0;
  XDbgInfo("plain");
  XDbgInfoTagged("tagged");
  EXPECT_EQ(g_plain.calls, 0);
  EXPECT_EQ(g_ex.calls, 2);
  // The global keeps the values of the latest call, so this is the tag of the tagged report, not
  // of the plain one before it.
  EXPECT_EQ(g_ex.tag, 1);
  EXPECT_EQ(g_ex.text, "tagged");
  EXPECT_FALSE(ReportFileExists());
  EXPECT_EQ(XDbgSetHookEx(nullptr), ExHook);
}

std::vector<std::string> g_rows;
int CollectRows(int, int, char* text, int) {
  g_rows.push_back(text);
  // Returning 0 suppresses the row after it has been collected, so nothing reaches an output.
  return 0;
}

std::string AddressOf(const void* p) {
  // The address is padded to at least 8 digits; a 64-bit one can take 16, which with the colon,
  // space and terminator still fits.
  char buf[32];
  std::snprintf(buf, sizeof buf,
                "%08lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

TEST_F(XDebugTest, HexDumpRows) {
  // The level must be on for the filter to be called. Its stream is null, so the stream bit by
  // itself writes nothing.
  XDbgSetLevelFlags(XDBG_INFO, XDBG_STREAM);
  XDbgSetHook(CollectRows);
  g_rows.clear();

  const char short_data[] = "AB\n";
  XDbgHexDump(short_data, 3);
  ASSERT_EQ(g_rows.size(), 1u);
  // The hex column is 16 bytes of 3 characters, 48 in all. Three bytes use 9 of them, so 39 spaces
  // keep the text column aligned.
  EXPECT_EQ(g_rows[0], AddressOf(short_data) + "41 42 0a " + std::string(39, ' ') + "AB.\n");

  g_rows.clear();
  unsigned char data[17];
  // The values run from 0x7a to 0x8a, so the row crosses from printable characters to 0x7f and
  // beyond, which show as dots. The 17th byte forces a second row.
  for (int i = 0; i < 17; ++i) data[i] = static_cast<unsigned char>(0x7a + i);
  XDbgHexDump(data, 17);
  ASSERT_EQ(g_rows.size(), 2u);
  EXPECT_EQ(g_rows[0], AddressOf(data) +
                           "7a 7b 7c 7d 7e 7f 80 81 82 83 84 85 86 87 88 89 "
                           "z{|}~...........\n");
  EXPECT_EQ(g_rows[1], AddressOf(data + 16) + "8a " + std::string(45, ' ') + ".\n");

  g_rows.clear();
  // An empty range and a null pointer report no row at all, not even an address.
  XDbgHexDump(data, 0);
  XDbgHexDump(nullptr, 4);
  EXPECT_TRUE(g_rows.empty());
}

TEST(XDbgFileNamePartTest, TakesTextAfterLastSeparator) {
  struct Case {
    const char* path;
    const char* part;
  } cases[] = {
      {"C:\\src\\lib/x.c", "lib/x.c"},  // a backslash wins over later slashes
      {"/src/lib/x.c", "x.c"},         {"C:x.c", "x.c"}, {"x.c", "x.c"}, {"dir/", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(XDbgFileNamePart(c.path), c.part) << c.path;
}

// Runs fn in a child whose standard input is the given bytes and whose
// standard error goes to a file; returns the child's wait status.
int RunWithInput(const std::string& input, const std::string& err_path, void (*fn)()) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // While the child held its own copy of the write end, reading past the input would block
    // instead of reaching end of file.
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    fn();
    // Keeps the child from returning into the test run. Unlike exit, it does not flush the stdio
    // buffers copied from the parent, which would print their contents twice.
    _exit(0);
  }
  close(fds[0]);
  ssize_t written = write(fds[1], input.data(), input.size());
  (void)written;
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The child inherits the fixture's settings through fork, and those send assertions to the prompt.
void ReportAssertion() { XDbgPrintf(XDBG_ASSERTION, -1, "failed: %s", "x > 0"); }

void AskRetryOrIgnore() {
  int answer = XDbgMessageBox(XDBG_ERROR, "C:\\src\\unit.c", "42", "text");
  // Abort ends the child with status 3 inside the call, so it does not get this far. A 7 would
  // mean an answer that is neither Retry nor Ignore.
  _exit(answer == XDBG_ANSWER_RETRY ? 5 : answer == XDBG_ANSWER_IGNORE ? 6 : 7);
}

TEST_F(XDebugTest, PromptAnswers) {
  struct Case {
    const char* input;
    int exit_status;
  } cases[] = {
      {"r\n", 5}, {"R", 5}, {"i\n", 6}, {"\n", 6}, {"", 6}, {"x", 6}, {"a\n", 3}, {"A", 3},
  };
  const std::string err = dir_.File("stderr");
  // Only the letters r and a, in either case, have a meaning of their own. Other input, a bare
  // newline and end of file all count as Ignore.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    int status = RunWithInput(c.input, err, AskRetryOrIgnore);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    EXPECT_EQ(TempDir::Read(err),
              "*** Pellar Debug Library ***\n\n"
              "Debug Error!\n\nFile: unit.c\nLine: 42\n\ntext\n\n\n\n"
              "<Abort> <Retry> <Ignore> ? ****************************\n");
  }
}

TEST_F(XDebugTest, AssertionReportPromptsWithoutFileAndLine) {
  const std::string err = dir_.File("stderr");
  int status = RunWithInput("i\n", err, ReportAssertion);
  ASSERT_TRUE(WIFEXITED(status));
  // Ignore lets the report return, and the child then leaves through the _exit(0) in RunWithInput.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TempDir::Read(err),
            "*** Pellar Debug Library ***\n\n"
            "Debug Assertion Failed!\n\nFile: <file unknown>\nLine: <line unknown>\n\n"
            "failed: x > 0\n\n\n\n"
            "<Abort> <Retry> <Ignore> ? ****************************\n");

  status = RunWithInput("a", err, ReportAssertion);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// Delivery order: file, stream, then the prompt, then the two further file
// bits. An Abort at the prompt shows which outputs came before it.
TEST_F(XDebugTest, OutputsBeforeAndAfterThePrompt) {
  const std::string err = dir_.File("stderr");
  struct Case {
    const char* answer;
    int exit_status;
    int copies;
  } cases[] = {{"a", 3, 2}, {"i", 0, 4}};
  // Abort leaves 2 copies, from the file bit and the stream that stands for the file. Ignore lets
  // the two further file bits add theirs, which makes 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    unlink(XDBG_FILE_NAME);
    int status = RunWithInput(c.answer, err, [] {
      // These settings change in the forked child alone; the parent keeps the fixture's.
      XDbgSetLevelFlags(XDBG_ERROR,
                        XDBG_FILE | XDBG_STREAM | XDBG_PROMPT | XDBG_FILE2 | XDBG_FILE3);
      XDbgSetLevelStream(XDBG_ERROR, XDBG_STREAM_XDEBUG);
      XDbgError("e;");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    std::string expected;
    for (int i = 0; i < c.copies; ++i) expected += "e;";
    EXPECT_EQ(ReportFile(), expected);
  }
}

TEST_F(XDebugTest, PromptTextIsCutToItsBuffer) {
  const std::string err = dir_.File("stderr");
  int status = RunWithInput("i", err, [] {
    std::string long_text(3000, 'L');
    XDbgMessageBox(XDBG_WARNING, nullptr, nullptr, long_text.c_str());
  });
  ASSERT_TRUE(WIFEXITED(status));
  std::string out = TempDir::Read(err);
  const std::string head =
      "*** Pellar Debug Library ***\n\nDebug Warning!\n\nFile: <file unknown>\n"
      "Line: <line unknown>\n\n";
  ASSERT_EQ(out.compare(0, head.size(), head), 0);
  // 1023 bytes of prompt text survive after the title line.
  EXPECT_EQ(out.size(), std::strlen("*** Pellar Debug Library ***\n\n") + 1023 +
                            std::strlen("\n\n<Abort> <Retry> <Ignore> ? ") + 29);
}

}  // namespace
