#include "tools/buzzerhost/deviceTable.h"

#include <utility>

namespace quorvi {
namespace buzzerhost {

void DeviceTable::add(std::shared_ptr<DeviceRun> run) {
  std::lock_guard<std::mutex> lock(mu_);
  runs_.push_back(std::move(run));
}

std::shared_ptr<DeviceRun> DeviceTable::remove(const std::string& config) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    if ((*it)->config() != config) continue;
    std::shared_ptr<DeviceRun> run = *it;
    runs_.erase(it);
    return run;
  }
  return nullptr;
}

std::shared_ptr<DeviceRun> DeviceTable::findByName(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::shared_ptr<DeviceRun>& run : runs_) {
    if (run->name() == name) return run;
  }
  return nullptr;
}

std::shared_ptr<DeviceRun> DeviceTable::findByConfig(const std::string& config) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::shared_ptr<DeviceRun>& run : runs_) {
    if (run->config() == config) return run;
  }
  return nullptr;
}

std::vector<std::shared_ptr<DeviceRun>> DeviceTable::all() const {
  std::lock_guard<std::mutex> lock(mu_);
  return runs_;
}

std::vector<std::shared_ptr<DeviceRun>> DeviceTable::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DeviceRun>> runs;
  runs.swap(runs_);
  return runs;
}

}  // namespace buzzerhost
}  // namespace quorvi
