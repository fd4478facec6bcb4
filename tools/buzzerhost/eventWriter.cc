/*
 * Builds one JSON line by appending fields to a string and writes it to a stream shared by
 * threads. The typed field methods all end in raw(), which adds the comma and the quoted key. The
 * printer stops writing after the first failed line and then notifies its owner.
 */
#include "tools/buzzerhost/eventWriter.h"

#include <utility>

#include "tools/buzzerhost/hostJson.h"
#include "tools/common/safeText.h"

namespace quorvi {
namespace buzzerhost {

// The object stays open here; str() adds the closing brace to a copy, so fields can still follow.
EventLine::EventLine(const char* event) : json_("{\"event\":" + jsonQuote(event)) {}

// The leading comma is right even for the first added field, because "event" precedes it. The
// value goes in unquoted, so it must already be JSON.
EventLine& EventLine::raw(const char* key, const std::string& json) {
  json_ += ',';
  json_ += jsonQuote(key);
  json_ += ':';
  json_ += json;
  return *this;
}

EventLine& EventLine::text(const char* key, const std::string& value) {
  // Names and texts come from configuration files and devices: bytes that
  // are not UTF-8 would make the line invalid JSON.
  return raw(key, jsonQuote(tools::validUtf8(value)));
}

EventLine& EventLine::number(const char* key, int64_t value) {
  return raw(key, std::to_string(value));
}

EventLine& EventLine::boolean(const char* key, bool value) {
  return raw(key, value ? "true" : "false");
}

EventLine& EventLine::null(const char* key) { return raw(key, "null"); }

EventLine& EventLine::status(const char* key, const Status& value) {
  return text(key, value.toString());
}

EventLine& EventLine::document(const char* key, const BSONObject& value) {
  return raw(key, value.isNull() ? "null" : value.toJSON());
}

EventLine& EventLine::textOrNull(const char* key, const std::string& value) {
  return value.empty() ? null(key) : text(key, value);
}

void EventPrinter::setOnClosed(std::function<void()> onClosed) {
  std::lock_guard<std::mutex> lock(mutex_);
  onClosed_ = std::move(onClosed);
}

void EventPrinter::print(const EventLine& line) {
  const std::string text = line.str() + "\n";
  std::function<void()> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    out_ << text << std::flush;
    // Tested after the flush, so a failure that shows only when the buffer is written out counts
    // too.
    if (out_) return;
    closed_ = true;
    closing = onClosed_;
  }
  // Called on a copy after the mutex is released, so the callback may itself call print() or
  // setOnClosed() without deadlock.
  if (closing) closing();
}

}  // namespace buzzerhost
}  // namespace quorvi
