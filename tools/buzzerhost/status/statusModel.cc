/*
 * Keeps the devices' status and the event log behind one mutex. The polling side reports state
 * changes, polls and other failures by device index; each is compared with what is stored, and
 * what is new becomes an event. Readers take a snapshot, copied under the same lock, and format it
 * afterwards without holding up the pollers.
 */
#include "tools/buzzerhost/status/statusModel.h"

#include <algorithm>
#include <utility>

#include "app/common/document/bsonvalue.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr char kOutputSection[] = "buzzer";

// Names come from configuration files: control characters, which an XML
// page cannot carry, become '?'.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
    // letters would turn into '?'.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

std::string stateWords(int32_t state) {
  switch (state) {
    case 0:
      return "no data";
    case 1:
      return "initializing";
    case 2:
      return "not responding";
    case 4:
      return "connected";
    default:
      return "state " + std::to_string(state);
  }
}

std::string outputWords(const std::string& key) {
  if (key == "BUZZER_ALARM") return "buzzer alarm";
  if (key == "RELAIS") return "relay";
  if (key == "MUTE") return "mute";
  if (key == "HIGHFREQ") return "high frequency";
  return key;
}

// The limit is at least 1, because addEvent removes the front entry before adding one and a limit
// of 0 would make it pop an empty deque.
StatusModel::StatusModel(const std::string& hostName, size_t eventLimit)
    : eventLimit_(std::max<size_t>(eventLimit, 1)), hostName_(printable(hostName)) {}

size_t StatusModel::addDevice(const std::string& name, int32_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus device;
  device.name = printable(name);
  device.id = id;
  devices_.push_back(device);
  // Devices are only ever appended, so an index stays valid for the model's lifetime.
  return devices_.size() - 1;
}

void StatusModel::addEvent(const std::string& text) {
  // Takes no lock itself: the callers hold the mutex, which is not recursive.
  if (events_.size() >= eventLimit_) events_.pop_front();
  events_.push_back(HostEvent{std::time(nullptr), printable(text)});
}

void StatusModel::stateChanged(size_t device, int32_t state) {
  std::lock_guard<std::mutex> lock(mu_);
  if (device >= devices_.size()) return;
  DeviceStatus& d = devices_[device];
  if (d.state == state) return;
  d.state = state;
  addEvent(d.name + ": " + stateWords(state));
}

void StatusModel::polled(size_t device, const Status& status, const BSONObject* pReport,
                         double seconds) {
  // The copy is made before taking the lock: the report belongs to the
  // polling thread and goes with the next poll.
  const bool answered = pReport != nullptr && !pReport->isEmpty();
  const BSONObject report = answered ? pReport->clone() : BSONObject();
  std::lock_guard<std::mutex> lock(mu_);
  if (device >= devices_.size()) return;
  DeviceStatus& d = devices_[device];
  ++d.polls;
  // Finds the first bound that is not below the time, so bounds are inclusive: 0.001 falls into
  // bucket 0, 0.0011 into bucket 1. Above 5.0 the search ends at 12, the extra last bucket.
  const size_t bucket =
      std::lower_bound(kExchangeBuckets.begin(), kExchangeBuckets.end(), seconds) -
      kExchangeBuckets.begin();
  ++d.exchangeCounts[bucket];
  d.exchangeSeconds += std::max(seconds, 0.0);
  if (!status.ok()) {
    ++d.failures;
    const std::string text = status.toString();
    // A failure that repeats is counted each time but logged once. An answer clears the text, so
    // the same failure after it is logged again.
    if (text != d.lastFailure) addEvent(d.name + ": poll failed: " + text);
    d.lastFailure = text;
  }
  // An OK status without a report ends here, counted neither as a failure nor as an answer.
  if (!answered) return;
  ++d.answered;
  d.lastFailure.clear();
  d.lastAnswer = std::time(nullptr);
  // An output that is new or differs from the last report is an event.
  const BSONObject outputs = report.getObject(kOutputSection, false);
  for (BSONPair p = outputs.begin(); !outputs.isEmpty() && p != outputs.end(); ++p) {
    const std::string path = std::string(kOutputSection) + "." + p.key();
    const int32_t value = p.getInt32();
    // has() tells a missing output from one whose stored value happens to equal the fallback -1.
    if (d.lastReport.isEmpty() || !d.lastReport.has(path) ||
        d.lastReport.getInt32(path, -1) != value) {
      addEvent(d.name + ": " + outputWords(p.key()) + (value != 0 ? " on" : " off"));
    }
  }
  // Stored only after the loop, which still needs the previous report to compare with.
  d.lastReport = report;
}

void StatusModel::failure(size_t device, const std::string& what) {
  std::lock_guard<std::mutex> lock(mu_);
  if (device >= devices_.size()) return;
  addEvent(devices_[device].name + ": " + what);
}

StatusSnapshot StatusModel::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  StatusSnapshot s;
  s.hostName = hostName_;
  s.devices = devices_;
  s.events.assign(events_.begin(), events_.end());
  return s;
}

}  // namespace buzzerhost
}  // namespace quorvi
