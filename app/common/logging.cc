// Logging set-up on glog and the debug-report bridge.
#include "app/common/logging.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "assets/lib/tesskit/xdebug.h"

namespace quorvi {

namespace {

const int kSeverities = google::NUM_SEVERITIES;

int g_setup_count = 0;

// File sinks that glog had before set-up replaced them with the null sink.
// glog deletes the sinks it holds at shutdown, so they are handed back
// first: the null sink is a static and must never be deleted.
google::base::Logger* g_saved_loggers[kSeverities] = {};

NullLogger& nullLogger() {
  static NullLogger logger;
  return logger;
}

void silenceLogFile(int severity) {
  if (g_saved_loggers[severity] == nullptr) {
    g_saved_loggers[severity] = google::base::GetLogger(severity);
  }
  google::base::SetLogger(severity, &nullLogger());
  google::FlushLogFiles(severity);
}

void restoreLogFiles() {
  for (int severity = 0; severity < kSeverities; ++severity) {
    if (g_saved_loggers[severity] == nullptr) continue;
    google::base::SetLogger(severity, g_saved_loggers[severity]);
    g_saved_loggers[severity] = nullptr;
  }
}

// glog reads FLAGS_vmodule only once, at the first verbose message of the
// process; a verbose message logged before set-up would make the flag
// ineffective. Each "pattern=level" entry is therefore also applied directly.
void applyVmodule(const std::string& vmodule) {
  size_t start = 0;
  while (start <= vmodule.size()) {
    size_t end = vmodule.find(',', start);
    if (end == std::string::npos) end = vmodule.size();
    const std::string entry = vmodule.substr(start, end - start);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && eq > 0) {
      char* rest = nullptr;
      const std::string level = entry.substr(eq + 1);
      long value = std::strtol(level.c_str(), &rest, 10);
      if (!level.empty() && *rest == '\0' && value >= INT_MIN && value <= INT_MAX) {
        google::SetVLOGLevel(entry.substr(0, eq).c_str(), static_cast<int>(value));
      }
    }
    start = end + 1;
  }
}

}  // namespace

void NullLogger::Write(bool, time_t, const char*, size_t) {}

void NullLogger::Flush() {}

google::uint32 NullLogger::LogSize() { return 0; }

int debugReportVerbosity(int level) {
  switch (level) {
    case XDBG_ERROR:
      return 1;
    case XDBG_WARNING:
      return 2;
    default:
      return 5;
  }
}

int logDebugReport(int level, int bits, char* pszText, int buffer_size) {
  (void)bits;
  const int verbosity = debugReportVerbosity(level);
  if (pszText == nullptr) {
    VLOG(verbosity) << "";
  } else {
    size_t len =
        buffer_size > 0 ? strnlen(pszText, static_cast<size_t>(buffer_size)) : std::strlen(pszText);
    VLOG(verbosity) << std::string(pszText, len);
  }
  return 0;
}

void routeDebugReports() {
  XDbgSetHook(logDebugReport);
  XDbgSetAll(XDBG_STREAM, nullptr);
}

void setUpLogging(bool configure, const char* pszProgram, bool log_prefix, int min_log_level,
                  int verbosity, const std::string& vmodule, const std::string& log_dir) {
  if (++g_setup_count > 1) return;

  if (configure) {
    if (!log_dir.empty() && log_dir[0] != '\0') {
      FLAGS_log_dir = std::string(log_dir.c_str());
      FLAGS_alsologtostderr = true;
    } else {
      FLAGS_logtostderr = true;
    }
    FLAGS_colorlogtostderr = true;
    FLAGS_log_prefix = log_prefix;
    FLAGS_minloglevel = min_log_level;
    FLAGS_v = verbosity;
    FLAGS_vmodule = vmodule;
    applyVmodule(vmodule);
  }

  google::InitGoogleLogging(pszProgram != nullptr ? pszProgram : "");
  google::InstallFailureSignalHandler();

  silenceLogFile(google::GLOG_FATAL);
  silenceLogFile(google::GLOG_ERROR);
  silenceLogFile(google::GLOG_WARNING);
  if (!configure) silenceLogFile(google::GLOG_INFO);

  routeDebugReports();
  VLOG(kDeviceLogVerbosity) << "SetUp logging";
}

void tearDownLogging() {
  if (g_setup_count <= 0) return;
  if (g_setup_count-- != 1) return;
  VLOG(kDeviceLogVerbosity) << "TearDown logging";
  restoreLogFiles();
  google::ShutdownGoogleLogging();
}

int loggingSetUpCount() { return g_setup_count; }

}  // namespace quorvi
