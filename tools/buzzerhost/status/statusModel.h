// The host's live status for its web pages: per device its state, its last
// report, its poll counts and exchange times, and a bounded log of the
// host's recent events. Fed from the polling threads, read from the HTTP
// server's threads: every call takes the model's lock, and readers get a
// copy (a snapshot) to format outside it.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSMODEL_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSMODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"

namespace quorvi {
namespace buzzerhost {

// Upper bounds in seconds of the exchange time histogram; a last bucket
// (+Inf) takes the rest.
constexpr std::array<double, 12> kExchangeBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1.0,  2.5,   5.0};

// What the host shows of a device: stable across the device's own
// re-probes, so that a dead unit reads "not responding" throughout instead
// of flipping with every poll. The raw state the module reports is kept
// beside it (DeviceStatus::state).
enum class DeviceCondition : int32_t {
  kStarting = 0,       // created, not yet connected
  kConnected = 1,      // answering
  kNotResponding = 2,  // connected, but the unit does not answer
  kPortFailed = 3,     // its port cannot be opened or has failed; retried with back-off
  kStopped = 4,        // disconnected (shutting down or removed by a reload)
};

// "starting", "connected", "not responding", "port failed", "stopped".
const char* conditionWords(DeviceCondition condition);

struct DeviceStatus {
  uint64_t key = 0;        // the handle addDevice returned; never reused in a run
  std::string name;        // made valid for every output format where it enters
  std::string configPath;  // the configuration file the device came from
  std::string id;          // the configuration's "id" in its text form, made valid
  int32_t state = 0;       // the raw state the module reports; kNoData at first
  DeviceCondition condition = DeviceCondition::kStarting;
  std::string conditionReason;   // why, for kNotResponding and kPortFailed
  time_t conditionSince = 0;     // when the condition was entered
  BSONObject lastReport;         // an independent copy; empty before the first answer
  time_t lastAnswer = 0;         // when the last report came; 0: never
  int64_t polls = 0;             // GetData calls
  int64_t answered = 0;          // of them, calls that brought a report
  int64_t failures = 0;          // of them, calls the unit did not answer (polls - answered)
  int64_t unansweredInARow = 0;  // unanswered calls since the last answer
  std::string lastFailure;       // the status text of the last call that returned a failure
  // Exchange times of all GetData calls: counts per bucket (the last one
  // for longer times), their sum in seconds.
  std::array<int64_t, kExchangeBuckets.size() + 1> exchangeCounts{};
  double exchangeSeconds = 0;
};

// One entry of the host's log. An event identical to the newest one is
// folded into it: count goes up and time moves to the latest occurrence.
struct HostEvent {
  time_t time = 0;       // the latest occurrence
  time_t firstTime = 0;  // the first occurrence folded into this entry
  int64_t count = 1;
  std::string text;
};

struct StatusSnapshot {
  std::string hostName;
  int32_t pollIntervalMs = 0;         // the host's poll interval, for the page's refresh
  bool controlEnabled = false;        // control requests accepted (with the token)
  time_t now = 0;                     // when the snapshot was taken
  std::vector<DeviceStatus> devices;  // in the host's order (configuration file names)
  std::vector<HostEvent> events;      // oldest first
};

class StatusModel {
 public:
  // eventLimit bounds the log: the oldest event goes when a new one would
  // exceed it.
  explicit StatusModel(const std::string& hostName, size_t eventLimit = 100);
  StatusModel(const StatusModel&) = delete;
  StatusModel& operator=(const StatusModel&) = delete;

  // A new device; the returned handle names it in the calls below and
  // stays valid after other devices are removed.
  size_t addDevice(const std::string& name, const std::string& id);
  // A device removed by a reload: it leaves the snapshot; its handle is
  // ignored from then on.
  void removeDevice(size_t device);
  // Puts the devices in this order (handles from addDevice); devices not
  // named keep theirs, after the named ones.
  void setOrder(const std::vector<size_t>& devices);
  // The displayed condition, set by the host (see DeviceCondition).
  void setCondition(size_t device, DeviceCondition condition, const std::string& reason);
  // A host-wide event (reload, control action, ...) for the log.
  void event(const std::string& text);
  void setPollInterval(int32_t ms);
  void setControlEnabled(bool enabled);

  // The raw state the module reports. kConnected and kNotResponding also set
  // the displayed condition; the states a re-probe passes through do not.
  void stateChanged(size_t device, int32_t state);
  // One GetData call: its status, the report document it brought (null or
  // empty for none) and how long it took. A call that brings a report is an
  // answer; any other counts as a failure. Returns the device's figures
  // after the call (all zero for a removed device).
  DeviceStatus polled(size_t device, const Status& status, const BSONObject* pReport,
                      double seconds);
  // Something that went wrong outside polling (a control request, ...).
  void failure(size_t device, const std::string& what);

  StatusSnapshot snapshot() const;
  // One device's figures; false when there is no such device.
  bool deviceStatus(size_t device, DeviceStatus* pStatus) const;

 private:
  void addEvent(const std::string& text);  // with the lock held
  // With the lock held.
  void setConditionLocked(DeviceStatus* d, DeviceCondition condition, const std::string& reason);
  DeviceStatus* find(size_t device);  // with the lock held; null when removed

  mutable std::mutex mu_;
  const size_t eventLimit_;
  std::string hostName_;
  std::vector<DeviceStatus> devices_;
  uint64_t nextKey_ = 0;
  int32_t pollIntervalMs_ = 0;
  bool controlEnabled_ = false;
  std::deque<HostEvent> events_;
};

// The state in words: "no data", "initializing", "not responding",
// "connected", or "state N" for others.
std::string stateWords(int32_t state);

// Words for an output of the report's "buzzer" section ("relay" for
// "RELAIS", ...); other keys as they are.
std::string outputWords(const std::string& key);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSMODEL_H_
