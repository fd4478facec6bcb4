// The host's running devices, the one owner of their DeviceRun objects:
// the host adds and removes them (start, reload, shutdown), control looks
// them up by name from the status server's threads. A run that is looked
// up stays alive while its user holds it.
#ifndef QUORVI_TOOLS_BUZZERHOST_DEVICETABLE_H_
#define QUORVI_TOOLS_BUZZERHOST_DEVICETABLE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/buzzerhost/deviceRun.h"

namespace quorvi {
namespace buzzerhost {

class DeviceTable {
 public:
  void add(std::shared_ptr<DeviceRun> run);
  // Takes the device of that configuration file out; null when none.
  std::shared_ptr<DeviceRun> remove(const std::string& config);
  // The devices the pages show under that name (more than one when their
  // configurations give the same name), in the host's order.
  std::vector<std::shared_ptr<DeviceRun>> findByName(const std::string& name) const;
  std::shared_ptr<DeviceRun> findByConfig(const std::string& config) const;
  // Puts the devices in the order of their configuration files in
  // configs; devices of other files keep theirs, after those.
  void setOrder(const std::vector<std::string>& configs);
  // All devices, in the host's order (see setOrder; else as added).
  std::vector<std::shared_ptr<DeviceRun>> all() const;
  // Takes every device out.
  std::vector<std::shared_ptr<DeviceRun>> clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<DeviceRun>> runs_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_DEVICETABLE_H_
