// The Alertmanager webhook receiver (POST /api/alertmanager, payload
// version 4): keeps which alerts fire, group by group, and switches the
// outputs the alert rules name when that changes.
//
// A rule acts on an alert change only: when an alert that matches it starts
// firing, its device gets the rule's "firing" outputs; when the last one
// that matches it is resolved, the "resolved" outputs. A repeated
// notification of the same alerts changes nothing, so an operator's manual
// order (POST /api/devices/NAME/outputs) stands until the next such change.
// An action the host could not carry out is tried again with the next
// notification, and the answer is 503 meanwhile, so that Alertmanager
// retries.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRECEIVER_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRECEIVER_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/buzzerhost/status/alertRules.h"
#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusReply.h"

namespace quorvi {
namespace buzzerhost {

class AlertReceiver {
 public:
  // control must outlive the receiver.
  AlertReceiver(std::vector<AlertRule> rules, DeviceControl* control);
  AlertReceiver(const AlertReceiver&) = delete;
  AlertReceiver& operator=(const AlertReceiver&) = delete;

  // One webhook call: its body and who sent it ("127.0.0.1:53413"). 200
  // with the actions taken ({"actions": [{"rule", "device", "outputs",
  // "result"}]}), 400 for a payload that is not version 4, 503 when an
  // action failed. Safe from several threads; calls are taken one at a
  // time.
  StatusReply receive(const std::string& body, const std::string& who);

  // The number of firing alerts known, over all groups.
  size_t firing() const;

 private:
  struct RuleState {
    std::set<std::string> firing;  // fingerprints of the matching firing alerts
    bool pending = false;          // the last action failed; try again
  };

  const std::vector<AlertRule> rules_;
  DeviceControl* const control_;
  mutable std::mutex mu_;
  // Per group key: fingerprint -> labels of its firing alerts.
  std::map<std::string, std::map<std::string, AlertLabels>> groups_;
  std::vector<RuleState> states_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRECEIVER_H_
