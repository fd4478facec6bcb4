/*
 * Keeps the running devices in one vector behind a mutex that each method holds for its whole
 * body. Lookups hand out shared_ptr copies, so callers work on a run after the lock is released.
 * The vector's order is what callers see: additions go to the end, and setOrder rearranges it in
 * place.
 */
#include "tools/buzzerhost/deviceTable.h"

#include <algorithm>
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
    // Stops at the first match, so a second run of the same file would stay in the table.
    if ((*it)->config() != config) continue;
    // Copied before erase, which destroys the vector's own pointer and invalidates the iterator.
    std::shared_ptr<DeviceRun> run = *it;
    runs_.erase(it);
    return run;
  }
  return nullptr;
}

std::vector<std::shared_ptr<DeviceRun>> DeviceTable::findByName(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DeviceRun>> found;
  for (const std::shared_ptr<DeviceRun>& run : runs_) {
    if (run->name() == name) found.push_back(run);
  }
  return found;
}

std::shared_ptr<DeviceRun> DeviceTable::findByConfig(const std::string& config) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::shared_ptr<DeviceRun>& run : runs_) {
    if (run->config() == config) return run;
  }
  return nullptr;
}

void DeviceTable::setOrder(const std::vector<std::string>& configs) {
  std::lock_guard<std::mutex> lock(mu_);
  // A run's rank is its position in configs, or configs.size() when its file is not listed. With
  // configs {a, b}, runs c, b, a, d rank 2, 1, 0, 2 and become a, b, c, d; the stable sort keeps c
  // before d.
  auto rank = [&configs](const std::shared_ptr<DeviceRun>& run) {
    return std::find(configs.begin(), configs.end(), run->config()) - configs.begin();
  };
  std::stable_sort(runs_.begin(), runs_.end(),
                   [&](const std::shared_ptr<DeviceRun>& a, const std::shared_ptr<DeviceRun>& b) {
                     return rank(a) < rank(b);
                   });
}

std::vector<std::shared_ptr<DeviceRun>> DeviceTable::all() const {
  std::lock_guard<std::mutex> lock(mu_);
  return runs_;
}

std::vector<std::shared_ptr<DeviceRun>> DeviceTable::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<DeviceRun>> runs;
  // The table is empty before the lock goes, and the runs are released by the caller, outside it.
  runs.swap(runs_);
  return runs;
}

}  // namespace buzzerhost
}  // namespace quorvi
