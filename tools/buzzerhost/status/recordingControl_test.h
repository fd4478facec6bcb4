// A DeviceControl for tests that stands in for the host: it knows a fixed
// set of devices, records every call and answers with a small report, or
// with the result a test sets.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_RECORDINGCONTROL_TEST_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_RECORDINGCONTROL_TEST_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "tools/buzzerhost/status/deviceControl.h"

namespace quorvi {
namespace buzzerhost {

// Each setOutputs call is logged first, then checked against the known devices and the forced
// codes, and only then merged into the stored relay and alarm values that the report is built
// from. A refused call therefore shows up in calls() but changes no output. One mutex covers all
// of this, so a test can read results or force a code while another thread calls setOutputs.
class RecordingControl : public DeviceControl {
 public:
  struct Call {
    std::string device;
    OutputChange change;
    std::string who;
  };

  explicit RecordingControl(std::set<std::string> devices) : devices_(std::move(devices)) {}

  ControlResult setOutputs(const std::string& device, const OutputChange& change,
                           const std::string& who) override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({device, change, who});
    ControlResult result;
    if (devices_.count(device) == 0) {
      result.code = ControlResult::kUnknownDevice;
      result.reason = "no device " + device;
      return result;
    }
    const auto forced = forced_.find(device);
    // A forced kOk takes the normal path, so force(device, kOk) lifts an earlier forced failure.
    if (forced != forced_.end() && forced->second != ControlResult::kOk) {
      result.code = forced->second;
      result.reason = "forced";
      return result;
    }
    // operator[] creates a missing entry as 0, so the first accepted call gives both outputs a
    // value.
    int32_t& relay = relay_[device];
    int32_t& alarm = alarm_[device];
    // A negative value keeps the output as it was: relay 1 with alarm -1 on a fresh device reports
    // RELAIS 1 and BUZZER_ALARM 0.
    if (change.relay >= 0) relay = change.relay;
    if (change.alarm >= 0) alarm = change.alarm;
    BSONBuilder b;
    b.fromJSON(("{\"report\": {\"name\": \"" + device + "\"}, \"buzzer\": {\"RELAIS\": " +
                std::to_string(relay) + ", \"BUZZER_ALARM\": " + std::to_string(alarm) + "}}")
                   .c_str());
    result.report = b.toObject(true);
    return result;
  }

  // Every later call for device answers code.
  void force(const std::string& device, ControlResult::Code code) {
    std::lock_guard<std::mutex> lock(mu_);
    forced_[device] = code;
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  // Gives -1 until a call for the device has been accepted.
  int32_t alarm(const std::string& device) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto found = alarm_.find(device);
    return found == alarm_.end() ? -1 : found->second;
  }

 private:
  mutable std::mutex mu_;
  const std::set<std::string> devices_;
  std::map<std::string, ControlResult::Code> forced_;
  std::map<std::string, int32_t> relay_, alarm_;
  std::vector<Call> calls_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_RECORDINGCONTROL_TEST_H_
