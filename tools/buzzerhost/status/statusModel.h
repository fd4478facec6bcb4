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

struct DeviceStatus {
  std::string name;
  int32_t id = 0;           // the configuration's "id"
  int32_t state = 0;        // kNoData until the device says otherwise
  BSONObject lastReport;    // an independent copy; empty before the first answer
  time_t lastAnswer = 0;    // when the last report came; 0: never
  int64_t polls = 0;        // GetData calls
  int64_t answered = 0;     // of them, calls that brought a report
  int64_t failures = 0;     // of them, calls that returned a failure
  std::string lastFailure;  // the last failure's status text
  // Exchange times of all GetData calls: counts per bucket (the last one
  // for longer times), their sum in seconds.
  std::array<int64_t, kExchangeBuckets.size() + 1> exchangeCounts{};
  double exchangeSeconds = 0;
};

struct HostEvent {
  time_t time = 0;
  std::string text;
};

struct StatusSnapshot {
  std::string hostName;
  std::vector<DeviceStatus> devices;
  std::vector<HostEvent> events;  // oldest first
};

class StatusModel {
 public:
  // eventLimit bounds the log: the oldest event goes when a new one would
  // exceed it.
  explicit StatusModel(const std::string& hostName, size_t eventLimit = 100);
  StatusModel(const StatusModel&) = delete;
  StatusModel& operator=(const StatusModel&) = delete;

  // A new device; the returned index names it in the calls below.
  size_t addDevice(const std::string& name, int32_t id);

  void stateChanged(size_t device, int32_t state);
  // One GetData call: its status, the report document it brought (null or
  // empty for none) and how long it took.
  void polled(size_t device, const Status& status, const BSONObject* pReport, double seconds);
  // Something that went wrong outside polling (a control request, ...).
  void failure(size_t device, const std::string& what);

  StatusSnapshot snapshot() const;

 private:
  void addEvent(const std::string& text);  // with the lock held

  mutable std::mutex mu_;
  const size_t eventLimit_;
  std::string hostName_;
  std::vector<DeviceStatus> devices_;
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
