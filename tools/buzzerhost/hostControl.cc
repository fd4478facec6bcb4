#include "tools/buzzerhost/hostControl.h"

#include <memory>
#include <vector>

namespace quorvi {
namespace buzzerhost {

ControlResult HostControl::setOutputs(const std::string& device, const OutputChange& change,
                                      const std::string& who) {
  const std::vector<std::shared_ptr<DeviceRun>> runs = devices_->findByName(device);
  ControlResult result;
  if (runs.empty()) {
    result.code = ControlResult::kUnknownDevice;
    result.reason = "no device named '" + device + "'";
    return result;
  }
  if (runs.size() > 1) {
    // The routes know a device by its name alone: an order for a name that
    // several devices share would switch an output the client did not mean.
    std::string files;
    for (const std::shared_ptr<DeviceRun>& run : runs) {
      files += (files.empty() ? "" : ", ") + run->config();
    }
    result.code = ControlResult::kRefused;
    result.reason = "'" + device + "' names " + std::to_string(runs.size()) + " devices (" + files +
                    "): give each its own \"name\" in its configuration file";
    return result;
  }
  return runs.front()->setOutputs(change, who);
}

}  // namespace buzzerhost
}  // namespace quorvi
