// Logging on glog: a discarding log-file sink, the once-per-process set-up
// and tear-down for programs that own their logging, and the bridge that
// routes debug reports of the plain function libraries into glog verbose
// messages (Error at verbosity 1, Warning at 2, everything else at 5).
//
// Nothing here takes a lock: set-up, tear-down and routeDebugReports must
// not run at the same time as each other.
#ifndef QUORVI_APP_COMMON_LOGGING_H_
#define QUORVI_APP_COMMON_LOGGING_H_

#include <glog/logging.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace quorvi {

// Verbosity of the messages of the device and of this unit's set-up.
constexpr int kDeviceLogVerbosity = 3;

// A glog log-file sink that discards everything.
class NullLogger : public google::base::Logger {
 public:
  ~NullLogger() override {}
  void Write(bool force_flush, time_t timestamp, const char* message, size_t message_len) override;
  void Flush() override;
  google::uint32 LogSize() override;
};

// glog verbosity of a debug-report level.
int debugReportVerbosity(int level);

// Debug-report filter: writes the text as a glog verbose message at the
// level's verbosity and returns 0, so the debug-report library delivers
// it nowhere else. A null text writes an empty message.
int logDebugReport(int level, int bits, char* pszText, int buffer_size);

// Installs logDebugReport as the debug-report filter and switches the levels
// Information, Warning and Error to the stream output with a null stream;
// Assertion Failed keeps its settings. Calling it again changes nothing.
void routeDebugReports();

// Sets up glog for a program that owns its logging; only the first of
// nested calls does the work. With configure, sets the logging flags: a
// non-empty log directory means log files there and a copy on stderr,
// otherwise stderr only; colours on; prefix, minimum level, verbosity and
// vmodule from the arguments. Then initialises glog, installs the failure
// signal handler, turns off the log files of WARNING and above (and of INFO
// too without configure), and routes debug reports.
void setUpLogging(bool configure, const char* pszProgram, bool log_prefix, int min_log_level,
                  int verbosity, const std::string& vmodule, const std::string& log_dir);

// Matches one setUpLogging; the last one shuts glog down. Extra calls do
// nothing.
void tearDownLogging();

// Number of setUpLogging calls not yet matched by tearDownLogging.
int loggingSetUpCount();

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_LOGGING_H_
