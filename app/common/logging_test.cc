/*
 * Checks the bridge that turns debug reports into glog verbose messages, and the glog set-up and
 * tear-down, against real glog. The bridge cases run inside the test process: the fixture routes
 * the reports, a log sink collects what glog emits, and FLAGS_v decides which verbosities get
 * through. The set-up cases run in child processes, which answer through their exit code, their
 * stderr or the log files they leave. Flags that a case changes before its child starts hold in
 * the child too.
 */
#include "app/common/logging.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xdebug.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace {

using quorvi::testing::TempDir;
using ::testing::ExitedWithCode;

// Collects what glog logs, with the base name of the source file.
class CaptureSink : public google::LogSink {
 public:
  // glog keeps the bare pointer, so the sink must stay at this address until the destructor
  // removes it. Removal runs before lines is destroyed, so no message reaches a dead vector.
  CaptureSink() { google::AddLogSink(this); }
  ~CaptureSink() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char* base_filename, int,
            const google::LogMessageTime&, const char* message, size_t message_len) override {
    // The base name belongs to the source file holding the log statement, so bridged reports
    // arrive as "logging.cc: ..." whoever raised them.
    lines.push_back(std::string(base_filename) + ": " + std::string(message, message_len));
  }
  std::vector<std::string> lines;
};

// Runs in a working directory of its own, so a stray "xdebug.txt" shows.
class DebugBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    saved_v_ = FLAGS_v;
    // Routing before each test also puts Error back on the stream output after a test that
    // switched it to files.
    routeDebugReports();
  }
  // Only the verbosity and the working directory are restored; the hook and the report levels stay
  // routed for the rest of the process.
  void TearDown() override {
    FLAGS_v = saved_v_;
    std::filesystem::current_path(old_cwd_);
  }
  bool debugFileWritten() const { return std::filesystem::exists(dir_.File(XDBG_FILE_NAME)); }

  TempDir dir_;
  std::filesystem::path old_cwd_;
  int saved_v_ = 0;
};

// The value 7 matches no named case and must fall to verbosity 5, as Information and Assertion do.
TEST_F(DebugBridgeTest, LevelsMapToVerbosity) {
  struct Case {
    int level;
    int verbosity;
  } cases[] = {{XDBG_ERROR, 1}, {XDBG_WARNING, 2}, {XDBG_INFO, 5}, {XDBG_ASSERTION, 5}, {7, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(debugReportVerbosity(c.level), c.verbosity) << c.level;
  }
  for (int level : {XDBG_ERROR, XDBG_WARNING, XDBG_INFO}) {
    SCOPED_TRACE(level);
    const int needed = debugReportVerbosity(level);
    CaptureSink below;
    // One below the needed verbosity must suppress the report, and the exact value must let it
    // through: for Warning, FLAGS_v 1 gives no line and 2 gives one. The result is 0 both times,
    // because the hook returns 0 whether or not glog writes.
    FLAGS_v = needed - 1;
    EXPECT_EQ(XDbgPrintf(level, -1, "report %d", level), 0);
    EXPECT_TRUE(below.lines.empty());

    // The first sink is still registered and receives the next report as well; that does not
    // matter, since it has already been checked.
    CaptureSink at;
    FLAGS_v = needed;
    EXPECT_EQ(XDbgPrintf(level, -1, "report %d", level), 0);
    EXPECT_THAT(at.lines, ::testing::ElementsAre("logging.cc: report " + std::to_string(level)));
  }
  EXPECT_FALSE(debugFileWritten());
}

TEST_F(DebugBridgeTest, ReportsGoToGlogOnly) {
  // Even a level switched to the file outputs is handled by the bridge.
  XDbgSetLevelFlags(XDBG_ERROR, XDBG_FILE | XDBG_FILE2);
  CaptureSink sink;
  // Error maps to verbosity 1, so this is the lowest setting that shows it.
  FLAGS_v = 1;
  EXPECT_EQ(XDbgError("%s: open: %s", "/dev/ttyS9", "No such file or directory"), 0);
  EXPECT_THAT(sink.lines,
              ::testing::ElementsAre("logging.cc: /dev/ttyS9: open: No such file or directory"));
  EXPECT_FALSE(debugFileWritten());
}

TEST_F(DebugBridgeTest, RoutingSetsReportLevelsAndKeepsAssertion) {
  routeDebugReports();  // again: nothing changes
  for (int level : {XDBG_INFO, XDBG_WARNING, XDBG_ERROR}) {
    EXPECT_EQ(XDbgSetLevelFlags(level, -1), XDBG_STREAM);
    EXPECT_EQ(XDbgSetLevelStream(level, XDBG_STREAM_QUERY), nullptr);
  }
  EXPECT_EQ(XDbgSetLevelFlags(XDBG_ASSERTION, -1), XDBG_PROMPT);
  // The setter hands back the previous hook, and installing the same function again leaves the
  // routing intact for later tests.
  EXPECT_EQ(XDbgSetHook(logDebugReport), &logDebugReport);
}

TEST_F(DebugBridgeTest, NullOrUnterminatedText) {
  CaptureSink sink;
  FLAGS_v = 1;
  EXPECT_EQ(logDebugReport(XDBG_ERROR, XDBG_STREAM, nullptr, 1024), 0);
  char raw[4] = {'a', 'b', 'c', 'd'};  // no terminator within the buffer
  // The size argument bounds the read: strnlen stops after 4 bytes, where a plain strlen would run
  // past the array.
  EXPECT_EQ(logDebugReport(XDBG_ERROR, XDBG_STREAM, raw, sizeof raw), 0);
  EXPECT_THAT(sink.lines, ::testing::ElementsAre("logging.cc: ", "logging.cc: abcd"));
}

// Set-up and tear-down change process-wide glog state: each case runs in a
// child process and reports failure through its exit code.
#define CHILD_CHECK(cond) \
  if (!(cond)) {          \
    std::exit(1);         \
  }

// The count goes 1, 2, 1, 0, and the extra tear-down returns early at 0 instead of going negative,
// which would make the next set-up miss its first-call work. Verbosity 3 is needed because the
// "SetUp logging" and "TearDown logging" messages matched on stderr are logged at that level.
TEST(LoggingSetUpTest, NestedCallsCountAndShutDownOnce) {
  EXPECT_EXIT(
      {
        setUpLogging(true, "logging_test", false, 0, 3, "", "");
        setUpLogging(true, "ignored", false, 0, 0, "", "");
        CHILD_CHECK(loggingSetUpCount() == 2);
        CHILD_CHECK(FLAGS_v == 3);  // the second call configured nothing
        tearDownLogging();
        CHILD_CHECK(google::IsGoogleLoggingInitialized());
        tearDownLogging();
        CHILD_CHECK(!google::IsGoogleLoggingInitialized());
        CHILD_CHECK(loggingSetUpCount() == 0);
        tearDownLogging();
        CHILD_CHECK(loggingSetUpCount() == 0);
        // A later set-up starts over.
        setUpLogging(true, "logging_test", false, 0, 3, "", "");
        CHILD_CHECK(google::IsGoogleLoggingInitialized());
        tearDownLogging();
        std::exit(0);
      },
      ExitedWithCode(0), "SetUp logging(.|\n)*TearDown logging(.|\n)*SetUp logging");
}

// The last two directories carry an embedded NUL, hence the explicit lengths. "/var/log/x" plus
// NUL plus "junk" is 15 bytes and is cut to the first 10; a string that starts with NUL is not
// empty, yet counts as no directory and selects stderr.
TEST(LoggingSetUpTest, ConfigureSetsFlags) {
  struct Case {
    std::string log_dir;
    bool to_stderr;
    const char* dir_flag;
  } cases[] = {
      {"", true, ""},
      {"/var/log/unit", false, "/var/log/unit"},
      {std::string("/var/log/x\0junk", 15), false, "/var/log/x"},
      {std::string("\0/var", 5), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir_flag);
    // A child for each case starts from the parent's untouched flags, so alsologtostderr set by
    // one case cannot leak into the next.
    EXPECT_EXIT(
        {
          setUpLogging(true, "logging_test", true, 1, 4, "logging=2", c.log_dir);
          CHILD_CHECK(FLAGS_logtostderr == c.to_stderr);
          CHILD_CHECK(FLAGS_alsologtostderr == !c.to_stderr);
          CHILD_CHECK(FLAGS_log_dir == c.dir_flag);
          CHILD_CHECK(FLAGS_colorlogtostderr);
          CHILD_CHECK(FLAGS_log_prefix);
          CHILD_CHECK(FLAGS_minloglevel == 1);
          CHILD_CHECK(FLAGS_v == 4);
          CHILD_CHECK(FLAGS_vmodule == "logging=2");
          std::exit(0);
        },
        ExitedWithCode(0), "");
  }
}

// The level, verbosity and vmodule arguments differ from the values expected afterwards, so
// applying one of them by mistake would fail a check.
TEST(LoggingSetUpTest, WithoutConfigureFlagsStay) {
  EXPECT_EXIT(
      {
        FLAGS_v = 2;
        setUpLogging(false, "logging_test", true, 2, 9, "x=1", "/nowhere");
        CHILD_CHECK(FLAGS_v == 2);
        CHILD_CHECK(!FLAGS_logtostderr);
        CHILD_CHECK(FLAGS_minloglevel == 0);
        CHILD_CHECK(FLAGS_vmodule.empty());
        // Debug reports are routed all the same.
        CHILD_CHECK(XDbgSetLevelFlags(XDBG_ERROR, -1) == XDBG_STREAM);
        std::exit(0);
      },
      ExitedWithCode(0), "");
}

// Which severities get a log file: with configure only INFO (which holds
// every message); without it none.
TEST(LoggingSetUpTest, LogFilesOnlyForInfo) {
  for (bool configure : {true, false}) {
    SCOPED_TRACE(configure);
    TempDir dir;
    // The child sets FLAGS_log_dir itself because set-up without configure leaves it alone;
    // otherwise the empty directory would prove nothing. The parent reads the directory after the
    // child has exited.
    EXPECT_EXIT(
        {
          FLAGS_log_dir = dir.path();
          setUpLogging(configure, "logging_test", false, 0, 0, "", dir.path());
          LOG(INFO) << "info line";
          LOG(WARNING) << "warning line";
          LOG(ERROR) << "error line";
          tearDownLogging();
          std::exit(0);
        },
        ExitedWithCode(0), "");
    std::vector<std::string> kinds;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // glog also creates a link to the newest log file; following it would examine the same file
      // twice.
      if (entry.is_symlink()) continue;
      for (const char* kind : {".INFO.", ".WARNING.", ".ERROR."}) {
        if (name.find(kind) != std::string::npos) kinds.push_back(kind);
      }
      // glog writes a message to the file of its own severity and of the lower ones, so the INFO
      // file still holds the warning and the error although their own files are silenced.
      if (configure) {
        const std::string text = TempDir::Read(entry.path().string());
        EXPECT_THAT(text, ::testing::HasSubstr("warning line"));
        EXPECT_THAT(text, ::testing::HasSubstr("error line"));
      }
    }
    if (configure) {
      EXPECT_THAT(kinds, ::testing::ElementsAre(".INFO."));
    } else {
      EXPECT_TRUE(kinds.empty());
    }
  }
}

TEST(LoggingSetUpTest, VmoduleSelectsTheBridge) {
  // This process has logged verbose messages already (glog has read the
  // vmodule flag by now): set-up must still apply the new vmodule.
  FLAGS_v = 5;
  VLOG(1) << "before set-up";
  // With the global verbosity at 0, a report can pass only through a vmodule entry. The pattern
  // "logging" matches logging.cc, where the bridge logs: level 2 shows a Warning, which needs 2,
  // but not Information, which needs 5.
  FLAGS_v = 0;
  struct Case {
    const char* vmodule;
    int level;
    bool shown;
  } cases[] = {
      {"buzzerDevice=3", XDBG_ERROR, false},
      {"logging=1", XDBG_ERROR, true},
      {"logging=2", XDBG_WARNING, true},
      {"logging=2", XDBG_INFO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vmodule);
    // The sink is created after set-up so that it sees the report alone. The child exits with 0
    // when the presence of a line agrees with the expected result.
    EXPECT_EXIT(
        {
          setUpLogging(true, "logging_test", false, 0, 0, c.vmodule, "");
          CaptureSink sink;
          XDbgPrintf(c.level, -1, "bridged report");
          std::exit(sink.lines.empty() == !c.shown ? 0 : 1);
        },
        ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace quorvi
