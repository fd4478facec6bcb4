/*
 * Holds the live status of the polled devices and a bounded event log, and gives readers copies of
 * both. Callers name a device by the key from addDevice; reports, raw states and conditions come
 * in under that key, and changes worth reading also go to the log. One mutex guards it all: the
 * public methods take it, while find, setConditionLocked and addEvent expect it to be held, since
 * a std::mutex must not be locked twice by one thread. Names, reasons and event lines are cleaned
 * before they are stored.
 */
#include "tools/buzzerhost/status/statusModel.h"

#include <algorithm>
#include <utility>

#include "app/common/document/bsonvalue.h"
#include "tools/common/safeText.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr char kOutputSection[] = "buzzer";
// The module's raw states that decide the displayed condition.
constexpr int32_t kStateNotResponding = 2;
constexpr int32_t kStateConnected = 4;

// Names and texts come from configuration files and devices: made fit for
// every page format once, here (invalid UTF-8, control characters).
std::string printable(const std::string& text) { return tools::safeText(text); }

}  // namespace

const char* conditionWords(DeviceCondition condition) {
  switch (condition) {
    case DeviceCondition::kStarting:
      return "starting";
    case DeviceCondition::kConnected:
      return "connected";
    case DeviceCondition::kNotResponding:
      return "not responding";
    case DeviceCondition::kPortFailed:
      return "port failed";
    case DeviceCondition::kStopped:
      return "stopped";
  }
  return "unknown";
}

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

// A limit of 0 becomes 1; otherwise the first addEvent would call pop_front on an empty log.
StatusModel::StatusModel(const std::string& hostName, size_t eventLimit)
    : eventLimit_(std::max<size_t>(eventLimit, 1)), hostName_(printable(hostName)) {}

// Returns the device's key, not its position, so the value still fits after removeDevice or
// setOrder has moved the entries.
size_t StatusModel::addDevice(const std::string& name, const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus device;
  device.key = nextKey_++;
  device.name = printable(name);
  device.id = printable(id);
  device.conditionSince = std::time(nullptr);
  devices_.push_back(device);
  return static_cast<size_t>(device.key);
}

// The pointer leads into devices_, so it must not be kept beyond the lock: adding, removing or
// sorting can make it stale. Callers treat nullptr as a device already removed and drop the
// update.
DeviceStatus* StatusModel::find(size_t device) {
  for (DeviceStatus& d : devices_) {
    if (d.key == device) return &d;
  }
  return nullptr;
}

void StatusModel::removeDevice(size_t device) {
  std::lock_guard<std::mutex> lock(mu_);
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                [device](const DeviceStatus& d) { return d.key == device; }),
                 devices_.end());
}

void StatusModel::setOrder(const std::vector<size_t>& devices) {
  std::lock_guard<std::mutex> lock(mu_);
  // A key missing from the list ranks behind all listed ones, and the stable sort keeps such
  // devices in their present order: keys 1, 2, 3, 4 with the list {3, 1} become 3, 1, 2, 4.
  auto rank = [&devices](const DeviceStatus& d) {
    return std::find(devices.begin(), devices.end(), static_cast<size_t>(d.key)) - devices.begin();
  };
  std::stable_sort(devices_.begin(), devices_.end(),
                   [&](const DeviceStatus& a, const DeviceStatus& b) { return rank(a) < rank(b); });
}

void StatusModel::setCondition(size_t device, DeviceCondition condition,
                               const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus* d = find(device);
  if (d != nullptr) setConditionLocked(d, condition, reason);
}

void StatusModel::setConditionLocked(DeviceStatus* d, DeviceCondition condition,
                                     const std::string& reason) {
  const std::string why = printable(reason);
  if (d->condition == condition && d->conditionReason == why) return;
  // A new reason under the same condition replaces the text without an event and without
  // restarting the time since.
  if (d->condition != condition) {
    d->conditionSince = std::time(nullptr);
    addEvent(d->name + ": " + conditionWords(condition) + (why.empty() ? "" : ": " + why));
  }
  d->condition = condition;
  d->conditionReason = why;
}

void StatusModel::event(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  addEvent(text);
}

void StatusModel::setPollInterval(int32_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  pollIntervalMs_ = ms;
}

void StatusModel::setControlEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mu_);
  controlEnabled_ = enabled;
}

void StatusModel::addEvent(const std::string& text) {
  const time_t now = std::time(nullptr);
  const std::string line = printable(text);
  // Only neighbours fold: A, A, B, A gives three entries with counts 2, 1, 1. Folding comes before
  // the limit check, so a repeated line pushes nothing out.
  if (!events_.empty() && events_.back().text == line) {
    ++events_.back().count;
    events_.back().time = now;
    return;
  }
  if (events_.size() >= eventLimit_) events_.pop_front();
  HostEvent e;
  e.time = now;
  e.firstTime = now;
  e.text = line;
  events_.push_back(e);
}

void StatusModel::stateChanged(size_t device, int32_t state) {
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus* d = find(device);
  if (d == nullptr) return;
  d->state = state;
  // The raw state goes to the metrics and the host's event lines, not to the
  // log: a dead unit's re-probes would flip it (initializing, not
  // responding) on every poll and flush everything else out.
  if (state == kStateConnected) {
    setConditionLocked(d, DeviceCondition::kConnected, "");
  } else if (state == kStateNotResponding && d->condition != DeviceCondition::kNotResponding) {
    // Skipped when the condition already holds, because the empty reason here would wipe one given
    // through setCondition.
    setConditionLocked(d, DeviceCondition::kNotResponding, "");
  }
}

// A null or empty report counts as unanswered even with an OK status. Returns a copy of the device
// after the update, or a default one if the key is gone.
DeviceStatus StatusModel::polled(size_t device, const Status& status, const BSONObject* pReport,
                                 double seconds) {
  // The copy is made before taking the lock: the report belongs to the
  // polling thread and goes with the next poll.
  const bool answered = pReport != nullptr && !pReport->isEmpty();
  const BSONObject report = answered ? pReport->clone() : BSONObject();
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus* pd = find(device);
  if (pd == nullptr) return DeviceStatus();
  DeviceStatus& d = *pd;
  ++d.polls;
  // Finds the first bound not below seconds, so a bound belongs to its own bucket; a time above
  // the last bound gets the index one past it, for which exchangeCounts needs a slot.
  const size_t bucket =
      std::lower_bound(kExchangeBuckets.begin(), kExchangeBuckets.end(), seconds) -
      kExchangeBuckets.begin();
  ++d.exchangeCounts[bucket];
  d.exchangeSeconds += std::max(seconds, 0.0);
  if (!answered) {
    ++d.failures;
    ++d.unansweredInARow;
    // Logged once until the next answer, so a dead unit cannot flush the log.
    if (!status.ok()) {
      const std::string text = status.toString();
      if (text != d.lastFailure) addEvent(d.name + ": poll failed: " + text);
      d.lastFailure = text;
    }
    return d;
  }
  ++d.answered;
  d.unansweredInARow = 0;
  // Forgotten on an answer, so that the same failure is logged again if it returns later.
  d.lastFailure.clear();
  d.lastAnswer = std::time(nullptr);
  setConditionLocked(&d, DeviceCondition::kConnected, "");
  // An output that is new or differs from the last report is an event.
  const BSONObject outputs = report.getObject(kOutputSection, false);
  for (BSONPair p = outputs.begin(); !outputs.isEmpty() && p != outputs.end(); ++p) {
    const std::string path = std::string(kOutputSection) + "." + p.key();
    const int32_t value = p.getInt32();
    // The first report logs each of its outputs, also those that are off. The has test keeps a new
    // output of value -1 from passing as unchanged.
    if (d.lastReport.isEmpty() || !d.lastReport.has(path) ||
        d.lastReport.getInt32(path, -1) != value) {
      addEvent(d.name + ": " + outputWords(p.key()) + (value != 0 ? " on" : " off"));
    }
  }
  // Replaced only after the comparison, which needs the previous report. Unanswered polls return
  // earlier, so outputs are compared across an outage.
  d.lastReport = report;
  return d;
}

// Only writes to the log; the poll counters and the condition stay as they are.
void StatusModel::failure(size_t device, const std::string& what) {
  std::lock_guard<std::mutex> lock(mu_);
  DeviceStatus* d = find(device);
  if (d == nullptr) return;
  addEvent(d->name + ": " + what);
}

// On false, *pStatus is left untouched.
bool StatusModel::deviceStatus(size_t device, DeviceStatus* pStatus) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const DeviceStatus& d : devices_) {
    if (d.key == device) {
      *pStatus = d;
      return true;
    }
  }
  return false;
}

// Everything is copied under one lock, so devices and events belong to the same moment; events run
// oldest first.
StatusSnapshot StatusModel::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  StatusSnapshot s;
  s.hostName = hostName_;
  s.pollIntervalMs = pollIntervalMs_;
  s.controlEnabled = controlEnabled_;
  s.now = std::time(nullptr);
  s.devices = devices_;
  s.events.assign(events_.begin(), events_.end());
  return s;
}

}  // namespace buzzerhost
}  // namespace quorvi
