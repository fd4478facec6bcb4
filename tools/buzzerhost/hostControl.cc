#include "tools/buzzerhost/hostControl.h"

#include <memory>

namespace quorvi {
namespace buzzerhost {

ControlResult HostControl::setOutputs(const std::string& device, const OutputChange& change,
                                      const std::string& who) {
  const std::shared_ptr<DeviceRun> run = devices_->findByName(device);
  if (!run) {
    ControlResult result;
    result.code = ControlResult::kUnknownDevice;
    result.reason = "no device named '" + device + "'";
    return result;
  }
  return run->setOutputs(change, who);
}

}  // namespace buzzerhost
}  // namespace quorvi
