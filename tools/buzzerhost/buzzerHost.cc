#include "tools/buzzerhost/buzzerHost.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/device/buzzer/simulator/simulation.h"
#include "tools/buzzerhost/deviceRun.h"
#include "tools/buzzerhost/deviceTable.h"
#include "tools/buzzerhost/eventWriter.h"
#include "tools/buzzerhost/hostConfig.h"
#include "tools/buzzerhost/hostControl.h"
#include "tools/buzzerhost/hostJson.h"
#include "tools/buzzerhost/hostPages.h"
#include "tools/buzzerhost/moduleLoader.h"
#include "tools/buzzerhost/status/statusModel.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr int32_t kDefaultIntervalMs = 10000;

// The status model's name of the host: --name, else the machine's name.
std::string statusHostName(const std::string& given) {
  if (!given.empty()) return given;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "buzzerhost";
  return name;
}

// How one configuration file fared in a reload.
enum class Outcome { kAdded, kRemoved, kChanged, kRecreated, kUnchanged, kFailed };

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAdded:
      return "added";
    case Outcome::kRemoved:
      return "removed";
    case Outcome::kChanged:
      return "changed";
    case Outcome::kRecreated:
      return "recreated";
    case Outcome::kUnchanged:
      return "unchanged";
    case Outcome::kFailed:
      return "failed";
  }
  return "failed";
}

class Host {
 public:
  Host(const HostOptions& options, std::ostream& out, std::ostream& err, HostSignals* pSignals)
      : options_(options), printer_(out), err_(err), signals_(pSignals), control_(&devices_) {}
  ~Host() { shutDown(); }

  int run();

 private:
  // A device from one configuration file, not started yet; null with the
  // reason when the module refused it or its simulation could not be set
  // up (*pSimulationFailed).
  std::shared_ptr<DeviceRun> makeDevice(const std::string& path, bool* pSimulationFailed,
                                        std::string* pWhy);
  void reload();
  void reloadLine(const std::string& path, Outcome outcome, const std::string& reason);
  // Puts the devices, in the table and on the pages, in the order of the
  // configuration files (command line first, then the folder's by name).
  void putInOrder(const std::vector<std::string>& paths);
  // Stops the device threads and gives the summary lines (before the
  // devices are disconnected, so that the last state is the running one).
  std::vector<std::string> stopDevices();
  void shutDown();
  int exitStatus() const;
  void complain(const std::string& text) {
    std::lock_guard<std::mutex> lock(errMu_);
    err_ << "buzzerhost: " << text << std::endl;
  }

  const HostOptions& options_;
  EventPrinter printer_;
  std::ostream& err_;
  std::mutex errMu_;
  HostSignals* signals_;
  LoadedModule module_;
  buzzer::Simulation simulation_;
  SimulatedConfigs simulatedConfigs_;
  std::unique_ptr<StatusModel> model_;
  ModuleGate gate_;
  DeviceRunContext context_;
  DeviceTable devices_;
  HostControl control_;
  HostPages pages_;
  // Files that gave no device, with their content: tried again at a
  // reload once they change.
  std::map<std::string, std::string> refused_;
  std::set<std::string> sharedNames_;  // shown names of more than one device
  bool refusedAtStart_ = false;
  bool unitFailed_ = false;
  bool shutDown_ = false;
};

std::shared_ptr<DeviceRun> Host::makeDevice(const std::string& path, bool* pSimulationFailed,
                                            std::string* pWhy) {
  *pSimulationFailed = false;
  std::string bytes;
  std::string readError;
  const bool readable = readWholeFile(path, &bytes, &readError);
  std::string cfgfile = path;
  std::unique_ptr<buzzer::SimulatedUnit> unit;
  if (options_.simulate) {
    // A simulated device never sees the real port: without its unit or
    // its copy there is no device.
    unit = buzzer::makeSimulatedUnit(simulation_);
    if (!unit->ok()) {
      *pSimulationFailed = true;
      *pWhy = "cannot open a pseudo-terminal for the simulated unit of " + path;
      return nullptr;
    }
    if (readable && !simulatedConfigs_.write(path, bytes, unit->comstr(), &cfgfile, pWhy)) {
      *pSimulationFailed = true;
      return nullptr;
    }
  }
  std::shared_ptr<DeviceRun> run(new DeviceRun(context_, path, bytes, cfgfile, std::move(unit)));
  Status status;
  std::string why;
  if (!run->create(&status, &why)) {
    if (!readable) why = readError;
    *pWhy = status.toString() + (why.empty() ? "" : " (" + why + ")");
    refused_[path] = bytes;
    return nullptr;
  }
  refused_.erase(path);
  return run;
}

void Host::reloadLine(const std::string& path, Outcome outcome, const std::string& reason) {
  printer_.print(EventLine("reload")
                     .text("config", path)
                     .text("outcome", outcomeName(outcome))
                     .textOrNull("reason", reason));
}

void Host::putInOrder(const std::vector<std::string>& paths) {
  devices_.setOrder(paths);
  std::vector<size_t> handles;
  std::map<std::string, std::string> files;  // shown name -> its files
  std::map<std::string, int32_t> counts;
  for (const std::shared_ptr<DeviceRun>& run : devices_.all()) {
    handles.push_back(run->handle());
    std::string& list = files[run->name()];
    list += (list.empty() ? "" : ", ") + run->config();
    ++counts[run->name()];
  }
  model_->setOrder(handles);
  // Said once for each name that comes to be shared: orders for it are
  // refused until each device has its own.
  std::set<std::string> shared;
  for (const auto& count : counts) {
    if (count.second < 2) continue;
    shared.insert(count.first);
    if (sharedNames_.count(count.first) != 0) continue;
    const std::string text = "'" + count.first + "' names " + std::to_string(count.second) +
                             " devices (" + files[count.first] +
                             "): control orders for it are refused until each has its own";
    complain(text);
    model_->event(text);
  }
  sharedNames_.swap(shared);
}

void Host::reload() {
  const auto started = std::chrono::steady_clock::now();
  std::map<Outcome, int32_t> counts;
  auto note = [&](const std::string& path, Outcome outcome, const std::string& reason) {
    ++counts[outcome];
    reloadLine(path, outcome, reason);
    if (outcome == Outcome::kFailed) {
      complain("reload of " + path + ": " + reason);
      model_->event("reload of " + path + " failed: " + reason);
    }
  };
  std::vector<std::string> paths;
  std::string error;
  if (!listConfigFiles(options_.configs, options_.configDir, &paths, &error)) {
    // Nothing is changed on a folder that cannot be read.
    note(options_.configDir, Outcome::kFailed, error);
    return;
  }
  const std::set<std::string> listed(paths.begin(), paths.end());
  // Removed first, so that a device moved to another file name can keep
  // its port.
  std::vector<std::shared_ptr<DeviceRun>> gone;
  for (const std::shared_ptr<DeviceRun>& run : devices_.all()) {
    if (listed.count(run->config()) != 0) continue;
    devices_.remove(run->config());
    run->requestStop();  // all at once: a silent unit's exchange ends in its own time
    gone.push_back(run);
  }
  for (const std::shared_ptr<DeviceRun>& run : gone) {
    run->shutDown(true);
    note(run->config(), Outcome::kRemoved, "");
  }
  for (auto it = refused_.begin(); it != refused_.end();) {
    if (listed.count(it->first) != 0) {
      ++it;
      continue;
    }
    note(it->first, Outcome::kRemoved, "");
    it = refused_.erase(it);
  }
  std::vector<std::shared_ptr<DeviceRun>> fresh;
  auto add = [&](const std::string& path, Outcome outcome) {
    bool simulationFailed = false;
    std::string why;
    std::shared_ptr<DeviceRun> run = makeDevice(path, &simulationFailed, &why);
    if (!run) {
      note(path, Outcome::kFailed, "no device: " + why);
      return;
    }
    devices_.add(run);
    fresh.push_back(run);
    note(path, outcome, "");
  };
  for (const std::string& path : paths) {
    const std::shared_ptr<DeviceRun> run = devices_.findByConfig(path);
    if (!run) {
      std::string bytes;
      readWholeFile(path, &bytes, &error);
      const auto refused = refused_.find(path);
      if (refused != refused_.end() && refused->second == bytes) {
        note(path, Outcome::kUnchanged, "still refused");
      } else {
        add(path, Outcome::kAdded);
      }
      continue;
    }
    std::string reason;
    Status status;
    switch (run->takeFileChange(&reason, &status)) {
      case DeviceRun::FileChange::kUnchanged:
        note(path, Outcome::kUnchanged, "");
        break;
      case DeviceRun::FileChange::kFailed:
        note(path, Outcome::kFailed, reason + "; the device keeps its configuration");
        break;
      case DeviceRun::FileChange::kRecreate:
        devices_.remove(path);
        run->shutDown(true);
        add(path, Outcome::kRecreated);
        break;
      case DeviceRun::FileChange::kChanged:
        ++counts[Outcome::kChanged];
        printer_.print(EventLine("reload")
                           .text("config", path)
                           .text("outcome", outcomeName(Outcome::kChanged))
                           .textOrNull("reason", status.ok() ? "" : status.toString())
                           .status("status", status));
        break;
    }
  }
  putInOrder(paths);
  for (const std::shared_ptr<DeviceRun>& run : fresh) run->start();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EventLine line("reloaded");
  std::string words;
  for (Outcome outcome : {Outcome::kAdded, Outcome::kRemoved, Outcome::kChanged,
                          Outcome::kRecreated, Outcome::kUnchanged, Outcome::kFailed}) {
    line.number(outcomeName(outcome), counts[outcome]);
    if (counts[outcome] == 0) continue;
    words +=
        (words.empty() ? "" : ", ") + std::to_string(counts[outcome]) + " " + outcomeName(outcome);
  }
  printer_.print(line.number("ms", ms.count()));
  model_->event("configuration reloaded: " + (words.empty() ? "no files" : words));
}

std::vector<std::string> Host::stopDevices() {
  std::vector<std::string> summary;
  // All told first, so that the exchanges in progress end together.
  for (const std::shared_ptr<DeviceRun>& run : devices_.all()) run->requestStop();
  for (const std::shared_ptr<DeviceRun>& run : devices_.all()) {
    run->stop();
    unitFailed_ |= run->unitFailed();
    DeviceStatus d;
    if (!model_->deviceStatus(run->handle(), &d)) continue;
    summary.push_back(d.name + ": " + std::to_string(d.polls) + " polls, " +
                      std::to_string(d.answered) + " answered, " + std::to_string(d.failures) +
                      " failed, last state " + stateName(d.state) + ", shown as " +
                      conditionWords(d.condition) +
                      (d.conditionReason.empty() ? "" : " (" + d.conditionReason + ")"));
    if (d.answered == 0) summary.push_back(d.name + " never answered");
  }
  return summary;
}

void Host::shutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  pages_.stop();
  for (const std::shared_ptr<DeviceRun>& run : devices_.clear()) run->shutDown(false);
}

int Host::exitStatus() const {
  if (unitFailed_) return kExitUnitFailed;
  // A service run ends when it is told to: that is a clean end.
  if (options_.polls == 0) return kExitOk;
  if (refusedAtStart_) return kExitSetUpFailed;
  const StatusSnapshot s = model_->snapshot();
  for (const DeviceStatus& d : s.devices) {
    if (d.answered == 0) return kExitSilentDevice;
  }
  return kExitOk;
}

int Host::run() {
  if (options_.simulate) {
    std::string error;
    if (!buzzer::parseSimulation(options_.simulation, &simulation_, &error)) {
      complain(error);
      return kExitUsage;
    }
    if (!simulatedConfigs_.open(&error)) {
      complain(error);
      return kExitSetUpFailed;
    }
  }
  std::string error;
  if (!loadModule(options_.modulePath, &module_, &error)) {
    complain(error);
    return kExitSetUpFailed;
  }
  EventLine moduleLine("module");
  moduleLine.text("path", options_.modulePath);
  if (module_.hasDisplayName) {
    moduleLine.text("displayName", module_.displayName);
  } else {
    moduleLine.null("displayName");
  }
  printer_.print(moduleLine.number("init", module_.initResult).text("type", module_.type->name));

  model_.reset(new StatusModel(statusHostName(options_.hostName)));
  model_->setPollInterval(options_.intervalMs >= 0 ? options_.intervalMs : kDefaultIntervalMs);
  printer_.setOnClosed([this] { signals_->wake(); });
  context_.options = &options_;
  context_.type = module_.type;
  context_.printer = &printer_;
  context_.model = model_.get();
  context_.signals = signals_;
  context_.gate = &gate_;
  context_.complain = [this](const std::string& text) { complain(text); };
  context_.portHolder = [this](const std::string& port) {
    for (const std::shared_ptr<DeviceRun>& run : devices_.all()) {
      if (!port.empty() && run->openPort() == port) return run->name() + " (" + run->config() + ")";
    }
    return std::string();
  };

  std::vector<std::string> paths;
  if (!listConfigFiles(options_.configs, options_.configDir, &paths, &error)) {
    complain(error);
    return kExitSetUpFailed;
  }
  for (const std::string& path : paths) {
    bool simulationFailed = false;
    std::string why;
    std::shared_ptr<DeviceRun> run = makeDevice(path, &simulationFailed, &why);
    if (simulationFailed) {
      complain(why);
      return kExitSetUpFailed;
    }
    if (!run) {
      complain("no device from " + path + ": " + why);
      model_->event("no device from " + path + ": " + why);
      refusedAtStart_ = true;
      continue;
    }
    devices_.add(run);
  }
  putInOrder(paths);
  if (!options_.http.empty() &&
      !pages_.start(options_, model_.get(), &control_, &printer_, &error)) {
    complain(error);
    return kExitSetUpFailed;
  }
  for (const std::shared_ptr<DeviceRun>& run : devices_.all()) run->start();

  for (;;) {
    if (printer_.closed()) break;
    bool failed = false;
    bool allFinished = true;
    for (const std::shared_ptr<DeviceRun>& run : devices_.all()) {
      failed |= run->unitFailed();
      allFinished &= run->finished();
    }
    if (failed) break;
    if (options_.polls != 0 && allFinished && !options_.linger) break;
    const HostSignals::Event event = signals_->wait();
    if (event == HostSignals::kStop) break;
    if (event == HostSignals::kReload) reload();
  }
  const std::vector<std::string> summary = stopDevices();
  shutDown();
  for (const std::string& line : summary) complain(line);
  return exitStatus();
}

}  // namespace

int runHost(const HostOptions& options, std::ostream& out, std::ostream& err,
            HostSignals* pSignals) {
  Host host(options, out, err, pSignals);
  return host.run();
}

}  // namespace buzzerhost
}  // namespace quorvi
