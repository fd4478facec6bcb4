// The host's side of the status server's control routes: finds the device
// by the name the pages show and has its run switch the outputs, between
// two polls, recording who asked (see DeviceRun::setOutputs). A name that
// several devices share is refused: the routes have no other way to tell
// them apart.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTCONTROL_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTCONTROL_H_

#include <string>

#include "tools/buzzerhost/deviceTable.h"
#include "tools/buzzerhost/status/deviceControl.h"

namespace quorvi {
namespace buzzerhost {

class HostControl : public DeviceControl {
 public:
  explicit HostControl(const DeviceTable* pDevices) : devices_(pDevices) {}
  ControlResult setOutputs(const std::string& device, const OutputChange& change,
                           const std::string& who) override;

 private:
  const DeviceTable* devices_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTCONTROL_H_
