// The host's output: one JSON object per line on standard output, built
// field by field with the values quoted and escaped here (texts made valid
// UTF-8), written whole and flushed at once so that the output can be
// piped. Lines come from every device's thread.
#ifndef QUORVI_TOOLS_BUZZERHOST_EVENTWRITER_H_
#define QUORVI_TOOLS_BUZZERHOST_EVENTWRITER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"

namespace quorvi {
namespace buzzerhost {

// One output line: {"event":NAME,...} with the fields in the order added.
class EventLine {
 public:
  explicit EventLine(const char* event);

  EventLine& text(const char* key, const std::string& value);
  EventLine& number(const char* key, int64_t value);
  EventLine& boolean(const char* key, bool value);
  EventLine& null(const char* key);
  // A status as its text: "OK" or "Failed: ...".
  EventLine& status(const char* key, const Status& value);
  // A document as JSON; null for a null document.
  EventLine& document(const char* key, const BSONObject& value);
  // Text, or null when it is empty.
  EventLine& textOrNull(const char* key, const std::string& value);

  std::string str() const { return json_ + "}"; }

 private:
  EventLine& raw(const char* key, const std::string& json);
  std::string json_;
};

// Writes lines to one stream. Once a line cannot be written (the reader has
// gone), the output counts as closed and onClosed runs once.
class EventPrinter {
 public:
  explicit EventPrinter(std::ostream& out) : out_(out) {}
  void setOnClosed(std::function<void()> onClosed);
  void print(const EventLine& line);
  bool closed() const { return closed_; }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::function<void()> onClosed_;
  std::atomic<bool> closed_{false};
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_EVENTWRITER_H_
