// What the status server asks of the host to change a device's outputs.
// The host implements it: it finds the device, serialises the change with
// the device's polling, records the action (event line and log entry, with
// who asked) and answers with the device's new report. Called on the
// server's threads.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICECONTROL_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICECONTROL_H_

#include <cstdint>
#include <string>

#include "app/common/document/bsonobject.h"

namespace quorvi {
namespace buzzerhost {

// One requested change; -1 leaves an output as it is, 0 turns it off, 1 on.
struct OutputChange {
  int32_t relay = -1;     // IoControl "set"
  int32_t alarm = -1;     // IoControl "set" (the buzzer alarm)
  int32_t mute = -1;      // through the configuration ("config.current")
  int32_t highfreq = -1;  // through the configuration ("config.current")
};

struct ControlResult {
  enum Code {
    kOk = 0,
    kUnknownDevice,  // no device of that name
    kRefused,        // the change cannot be made now (device not connected, ...)
    kFailed,         // the device reported a failure
  };
  Code code = kOk;
  std::string reason;  // empty for kOk
  BSONObject report;   // the device's report after the change (kOk), else empty
};

class DeviceControl {
 public:
  virtual ~DeviceControl() = default;
  // device is a device's name as the pages show it; who names the client
  // ("127.0.0.1:53412", "alertmanager 127.0.0.1:53413") for the records.
  virtual ControlResult setOutputs(const std::string& device, const OutputChange& change,
                                   const std::string& who) = 0;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICECONTROL_H_
