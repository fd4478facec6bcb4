// Test helper: collects the debug reports made while it lives (every level
// below Assertion Failed switched on, nothing printed) and restores the
// silent start settings afterwards. Reports may come from any thread.
#ifndef QUORVI_ASSETS_LIB_SERIAL_REPORT_CAPTURE_H_
#define QUORVI_ASSETS_LIB_SERIAL_REPORT_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xdebug.h"

namespace quorvi {
namespace testing {

struct Report {
  int level;
  std::string text;
  bool operator==(const Report& o) const { return level == o.level && text == o.text; }
};

class ReportCapture {
 public:
  ReportCapture() {
    reports().clear();
    XDbgSetAll(XDBG_STREAM, nullptr);
    previous_ = XDbgSetHook(&Hook);
  }
  ~ReportCapture() {
    XDbgSetHook(previous_);
    XDbgSetAll(0, nullptr);
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  static std::vector<Report>& reports() {
    static std::vector<Report> r;
    return r;
  }
  // The texts reported, in order; clears the collection.
  static std::vector<std::string> Take() {
    std::vector<std::string> texts;
    for (const Report& r : reports()) texts.push_back(r.text);
    reports().clear();
    return texts;
  }

 private:
  static int Hook(int level, int, char* text, int) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    reports().push_back(Report{level, text});
    return 0;
  }
  XDbgHook previous_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_ASSETS_LIB_SERIAL_REPORT_CAPTURE_H_
