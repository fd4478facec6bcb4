#include "tools/buzzerhost/buzzerHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/device/device.h"
#include "app/device/buzzer/simulator/simulation.h"
#include "assets/lib/qstd/qtempdir.h"
#include "assets/lib/serial/xpltrace.h"
#include "tools/buzzerhost/deviceRegistry.h"
#include "tools/buzzerhost/hostJson.h"
#include "tools/buzzerhost/status/listenAddress.h"
#include "tools/buzzerhost/status/statusModel.h"
#ifdef QUORVI_BUZZERHOST_HTTP
#include "tools/buzzerhost/status/statusServer.h"
#endif

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr int32_t kDefaultRefreshSeconds = 10;
constexpr int32_t kSleepSliceMs = 10;

// One JSON object per line, flushed at once so the output can be piped.
// Lines come from every device's polling thread; each is written whole.
// Once a line cannot be written (the reader has gone), the output counts
// as closed and the run stops.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void line(const std::string& json) {
    const std::string text = "{" + json + "}\n";
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << text << std::flush;
    if (!out_) closed_ = true;
  }
  bool closed() const { return closed_; }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
};

std::string field(const std::string& key, const std::string& json) {
  return jsonQuote(key) + ":" + json;
}

std::string documentJson(const BSONObject& doc) { return doc.isNull() ? "null" : doc.toJSON(); }

std::string stateName(int32_t state) {
  const char* name = deviceStateName(state);
  return name != nullptr ? name : "state " + std::to_string(state);
}

const char* traceEventName(int32_t event) {
  switch (event) {
    case XPL_TRACE_RECEIVED:
      return "received";
    case XPL_TRACE_SENT:
      return "sent";
    case XPL_TRACE_STATE_READ:
      return "lines read";
    case XPL_TRACE_STATE_SET:
      return "lines set";
    default:
      return "unknown";
  }
}

// Prints the serial traffic of one device when tracing is on.
class HostTrace : public ITraceProvider {
 public:
  HostTrace(Printer* printer, const std::string* name, bool enabled)
      : printer_(printer), name_(name), enabled_(enabled) {}
  bool IsTraceEnabled() override { return enabled_; }
  void* GetTraceUserData() override { return this; }
  XPLTraceCallback GetTraceCallback() override { return &HostTrace::onTrace; }

 private:
  static void onTrace(void* userData, int32_t event, int32_t port, const uint8_t* data,
                      int32_t length) {
    HostTrace* self = static_cast<HostTrace*>(userData);
    self->printer_->line(field("event", "\"trace\"") + "," +
                         field("device", jsonQuote(*self->name_)) + "," +
                         field("port", std::to_string(port)) + "," +
                         field("kind", jsonQuote(traceEventName(event))) + "," +
                         field("bytes", jsonQuote(hexBytes(data, length))));
  }

  Printer* printer_;
  const std::string* name_;
  bool enabled_;
};

// Prints every notification of one device, and feeds its state changes
// to the status model when there is one.
class HostListener : public IDeviceListener {
 public:
  HostListener(Printer* printer, const std::string* name) : printer_(printer), name_(name) {}

  StatusModel* status = nullptr;
  size_t statusIndex = 0;

  void OnDeviceEvent(IDevice*, int32_t nEvent, int32_t nArg) override {
    printer_->line(head("event") + "," + field("code", std::to_string(nEvent)) + "," +
                   field("arg", std::to_string(nArg)));
  }
  void OnDataReport(IDevice*, IDeviceDataReport* pReport) override {
    time_t t = 0;
    BSONObject doc;
    pReport->GetTime(&t);
    pReport->GetDocument(&doc);
    printer_->line(head("report") + "," + field("time", std::to_string(t)) + "," +
                   field("document", documentJson(doc)));
  }
  void OnRelease(const std::string& what) override {
    printer_->line(head("release") + "," + field("what", jsonQuote(what)));
  }
  void OnStateChanged(IDevice*, int32_t nState) override {
    printer_->line(head("state") + "," + field("state", std::to_string(nState)) + "," +
                   field("name", jsonQuote(stateName(nState))));
    if (status != nullptr) status->stateChanged(statusIndex, nState);
  }

 private:
  std::string head(const char* event) const {
    return field("event", jsonQuote(event)) + "," + field("device", jsonQuote(*name_));
  }

  Printer* printer_;
  const std::string* name_;
};

struct HostedDevice {
  HostedDevice(Printer* printer, bool trace)
      : listener(printer, &name), traceProvider(printer, &name, trace) {}
  std::string name;
  std::string configPath;
  std::unique_ptr<buzzer::SimulatedUnit> unit;
  HostListener listener;
  HostTrace traceProvider;
  IDevice* device = nullptr;
  IDeviceDataReport* report = nullptr;
  int32_t timeoutMs = 0;      // the configured read time-out
  bool everAnswered = false;  // the connect probe or a poll got an answer
  int32_t polls = 0;
  int32_t answered = 0;
  int32_t unansweredInARow = 0;
};

// Blocks the stop signals while it lives: threads started meanwhile keep
// the block, so the signals reach only the thread that watches for them.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &old_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// The device's status says only that its configuration was refused; this
// says why the file could not be loaded: the system's error for a file that
// cannot be read, libbson's message and position for bad JSON. Empty when
// the file loads (then the status itself is the reason).
std::string configProblem(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot read " + path + ": " + strerror(errno);
  std::fclose(f);
  BSONObject doc;
  const Status loaded = loadJSON(path, &doc);
  return loaded.ok() ? std::string() : loaded.toString();
}

// What a look at a port that would not open finds beyond the serial layer's
// own report: whether another process holds its lock.
std::string portProblem(const BSONObject& config) {
  const std::string comstr = config.getString("comstr", std::string());
  const std::string path = comstr.substr(0, comstr.find(':'));
  if (path.empty()) return std::string();
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return path + ": " + strerror(errno);
  std::string why;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why = errno == EWOULDBLOCK ? path + " is locked by another process"
                               : path + ": lock: " + strerror(errno);
  } else {
    flock(fd, LOCK_UN);
  }
  close(fd);
  return why;
}

class Host {
 public:
  Host(const HostOptions& options, std::ostream& out, std::ostream& err,
       const volatile std::sig_atomic_t* pStop)
      : options_(options), print_(out), err_(err), pStop_(pStop) {}
  ~Host() { shutDown(); }

  int run();

 private:
  // A stop signal, an output nobody reads any more, or a failed unit. The flag the signal
  // handler sets is read only on the thread that called run(), which takes
  // the stop signals, and passed on to the others.
  bool stopped() const {
    if (std::this_thread::get_id() == runThread_ && pStop_ != nullptr && *pStop_ != 0) {
      stop_ = true;
    }
    return stop_ || unitFailed_ || print_.closed();
  }
  bool startStatusPages();
  bool loadModule();
  bool createDevice(const std::string& config);
  std::string simulatedConfig(const std::string& config, const buzzer::SimulatedUnit& unit);
  bool checkUnit(HostedDevice& hosted);
  BSONObject withComstr(const BSONObject& config, const std::string& comstr) const;
  void runRequests(int32_t afterPoll);
  void runRequests(HostedDevice& hosted, int32_t afterPoll);
  // Polls one device until its polls are done or the run stops.
  void pollLoop(HostedDevice& hosted);
  void runRequest(HostedDevice& hosted, const HostRequest& request);
  void poll(HostedDevice& hosted, int32_t n);
  int32_t intervalMs(const HostedDevice& hosted) const;
  bool sleepUntil(HostedDevice& hosted, std::chrono::steady_clock::time_point until);
  void shutDown();
  int summarise();
  void complain(const std::string& text) { err_ << "buzzerhost: " << text << std::endl; }

  const HostOptions& options_;
  Printer print_;
  std::ostream& err_;
  const volatile std::sig_atomic_t* pStop_;
  std::thread::id runThread_ = std::this_thread::get_id();
  mutable std::atomic<bool> stop_{false};
  const DeviceType* type_ = nullptr;
  buzzer::Simulation simulation_;
  std::atomic<bool> unitFailed_{false};
  std::unique_ptr<qstd::ScopedTempDir> scratch_;  // the simulated devices' configuration copies
  std::vector<std::unique_ptr<HostedDevice>> devices_;
  std::unique_ptr<StatusModel> status_;  // with --http only
#ifdef QUORVI_BUZZERHOST_HTTP
  std::unique_ptr<StatusServer> server_;
#endif
};

std::string statusJson(const Status& status) { return jsonQuote(status.toString()); }

bool Host::loadModule() {
  void* handle = dlopen(options_.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    complain("cannot load module: " + std::string(why != nullptr ? why : options_.modulePath));
    return false;
  }
  // The module stays loaded: it has no unload hook.
  PluginInitFunc init = reinterpret_cast<PluginInitFunc>(dlsym(handle, "PluginInit"));
  const char* const* displayName =
      static_cast<const char* const*>(dlsym(handle, "PluginDisplayName"));
  if (init == nullptr || dlsym(handle, "CreateBuzzerDevice") == nullptr ||
      dlsym(handle, "DestroyBuzzerDevice") == nullptr) {
    complain(options_.modulePath + " is not a device module (entry points missing)");
    return false;
  }
  const int initResult = init();
  type_ = lastRegisteredType();
  if (type_ == nullptr) {
    complain(options_.modulePath + " registered no device type");
    return false;
  }
  print_.line(
      field("event", "\"module\"") + "," + field("path", jsonQuote(options_.modulePath)) + "," +
      field("displayName",
            displayName != nullptr && *displayName != nullptr ? jsonQuote(*displayName) : "null") +
      "," + field("init", std::to_string(initResult)) + "," +
      field("type", jsonQuote(type_->name)));
  return true;
}

// The status model's name of the host: --name, else the machine's name.
std::string statusHostName(const std::string& given) {
  if (!given.empty()) return given;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "buzzerhost";
  return name;
}

bool Host::startStatusPages() {
#ifdef QUORVI_BUZZERHOST_HTTP
  std::string address;
  uint16_t port = 0;
  std::string error;
  if (!parseListenAddress(options_.http, &address, &port)) {
    complain("bad --http address '" + options_.http + "'");
    return false;
  }
  server_.reset(new StatusServer(status_.get()));
  StopSignalsBlocked blocked;  // for the server's threads
  if (!server_->start(address, port, &error)) {
    complain("cannot serve the status pages: " + error);
    return false;
  }
  print_.line(field("event", "\"http\"") + "," + field("address", jsonQuote(address)) + "," +
              field("port", std::to_string(server_->port())));
  return true;
#else
  complain("this buzzerhost was built without the status pages");
  return false;
#endif
}

BSONObject Host::withComstr(const BSONObject& config, const std::string& comstr) const {
  // Only an existing comstr is replaced: a configuration without one stays
  // as bad as it is, for the device to refuse.
  if (!config.has("comstr")) return config;
  BSONBuilder patch;
  patch.appendString("comstr", comstr);
  const BSONObject patchDoc = patch.toObject(false);
  return config.replace(patchDoc.get("comstr"));
}

std::string Host::simulatedConfig(const std::string& config, const buzzer::SimulatedUnit& unit) {
  BSONObject doc;
  if (!loadJSON(config, &doc).ok()) return config;  // the device reports it
  const std::string copy =
      scratch_->path() + "/" + std::filesystem::path(config).filename().string();
  const Status saved = saveJSON(copy, withComstr(doc, unit.comstr()));
  if (!saved.ok()) {
    complain("cannot write the simulated configuration: " + saved.toString());
    return config;
  }
  return copy;
}

bool Host::createDevice(const std::string& config) {
  std::unique_ptr<HostedDevice> hosted(new HostedDevice(&print_, options_.trace));
  hosted->name = config;
  hosted->configPath = std::filesystem::absolute(config).string();
  if (options_.simulate) {
    hosted->unit = buzzer::makeSimulatedUnit(simulation_);
    if (!hosted->unit->ok()) {
      complain("cannot open a pseudo-terminal for the simulated unit");
      return false;
    }
    hosted->configPath = simulatedConfig(hosted->configPath, *hosted->unit);
  }
  BSONBuilder args;
  args.appendString("cfgfile", hosted->configPath);
  Status status;
  hosted->device = type_->create(args.toObject(false), &status, &hosted->traceProvider);
  print_.line(field("event", "\"create\"") + "," + field("config", jsonQuote(config)) + "," +
              field("cfgfile", jsonQuote(hosted->configPath)) + "," +
              (hosted->unit ? field("simulated", jsonQuote(hosted->unit->path())) + "," : "") +
              field("status", statusJson(status)));
  if (hosted->device == nullptr) {
    const std::string why = configProblem(hosted->configPath);
    complain("no device from " + config + ": " + status.toString() +
             (why.empty() ? "" : " (" + why + ")"));
    return false;
  }

  BSONObject current;
  hosted->device->GetProperty("config.current", &current);
  hosted->timeoutMs = current.getInt32("timeout", 0);
  const std::string name = current.getString("name", std::string());
  if (!name.empty()) hosted->device->SetName(name);
  hosted->name = hosted->device->GetName();
  if (status_) {
    hosted->listener.status = status_.get();
    hosted->listener.statusIndex = status_->addDevice(hosted->name, current.getInt32("id", 0));
  }
  hosted->device->SetListener(&hosted->listener);
  devices_.push_back(std::move(hosted));
  return true;
}

void Host::runRequest(HostedDevice& hosted, const HostRequest& request) {
  Status status;
  BSONObject result;
  switch (request.kind) {
    case HostRequest::kStatus:
      status = hosted.device->IoControl("status", nullptr, &result);
      break;
    case HostRequest::kSet: {
      BSONBuilder in;
      in.appendInt32("relais_on_off", request.relay);
      in.appendInt32("buzzer_on_off", request.buzzer);
      const BSONObject input = in.toObject(false);
      status = hosted.device->IoControl("set", &input, nullptr);
      break;
    }
    case HostRequest::kVersion:
      status = hosted.device->GetProperty("version", &result);
      break;
    case HostRequest::kConfig:
      status = hosted.device->GetProperty("config.current", &result);
      break;
    case HostRequest::kReplace: {
      BSONObject config;
      status = loadJSON(request.file, &config);
      if (status.ok()) {
        if (hosted.unit) config = withComstr(config, hosted.unit->comstr());
        status = hosted.device->SetProperty("config.current", config);
      }
      break;
    }
  }
  if (status_ && !status.ok()) {
    status_->failure(hosted.listener.statusIndex,
                     "request " + request.text + " failed: " + status.toString());
  }
  print_.line(field("event", "\"request\"") + "," + field("device", jsonQuote(hosted.name)) + "," +
              field("request", jsonQuote(request.text)) + "," +
              field("status", statusJson(status)) + "," + field("result", documentJson(result)));
}

void Host::runRequests(int32_t afterPoll) {
  for (auto& hosted : devices_) runRequests(*hosted, afterPoll);
}

void Host::runRequests(HostedDevice& hosted, int32_t afterPoll) {
  for (const HostRequest& request : options_.requests) {
    if (request.afterPoll != afterPoll) continue;
    if (stopped()) return;
    runRequest(hosted, request);
  }
}

void Host::poll(HostedDevice& hosted, int32_t n) {
  delete hosted.report;
  hosted.report = nullptr;
  // "ms" of the poll line: when the poll started, in milliseconds since the epoch.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto started = std::chrono::steady_clock::now();
  const Status status = hosted.device->GetData(&hosted.report);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  BSONObject doc;
  if (hosted.report != nullptr) hosted.report->GetDocument(&doc);
  if (status_) status_->polled(hosted.listener.statusIndex, status, &doc, took.count());
  // A poll the unit did not answer still returns OK twice in a row; the
  // event says so.
  const bool answered = status.ok() && hosted.report != nullptr;
  ++hosted.polls;
  std::string reason = "null";
  if (answered) {
    ++hosted.answered;
    hosted.everAnswered = true;
    hosted.unansweredInARow = 0;
  } else {
    ++hosted.unansweredInARow;
    const std::string what =
        status.ok() || hosted.device->GetState() == kNotResponding
            ? "no answer within the " + std::to_string(hosted.timeoutMs) + " ms time-out"
            : status.toString();
    reason = jsonQuote(what + " (" + std::to_string(hosted.unansweredInARow) + " in a row)");
  }
  print_.line(field("event", "\"poll\"") + "," + field("device", jsonQuote(hosted.name)) + "," +
              field("poll", std::to_string(n)) + "," + field("status", statusJson(status)) + "," +
              field("document", documentJson(doc)) + "," +
              field("answered", answered ? "true" : "false") + "," + field("reason", reason) + "," +
              field("ms", std::to_string(ms.count())));
}

int32_t Host::intervalMs(const HostedDevice& hosted) const {
  if (options_.intervalMs >= 0) return options_.intervalMs;
  BSONObject doc;
  if (hosted.report != nullptr && hosted.report->GetDocument(&doc)) {
    const int32_t refresh = doc.getInt32("report.refresh", kDefaultRefreshSeconds);
    if (refresh > 0 && refresh <= 86400) return refresh * 1000;
  }
  return kDefaultRefreshSeconds * 1000;
}

bool Host::sleepUntil(HostedDevice& hosted, std::chrono::steady_clock::time_point until) {
  while (checkUnit(hosted) && !stopped() && std::chrono::steady_clock::now() < until) {
    const auto slice = std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(kSleepSliceMs), until - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(slice);
  }
  return !stopped();
}

void Host::pollLoop(HostedDevice& hosted) {
  // Polls are due at a fixed rate; one that comes late (a slow unit) moves
  // the next ones back instead of making them follow in a burst.
  auto due = std::chrono::steady_clock::now();
  for (int32_t n = 1; !stopped() && (options_.polls == 0 || n <= options_.polls); ++n) {
    poll(hosted, n);
    if (!checkUnit(hosted)) break;
    runRequests(hosted, n);
    if (options_.polls != 0 && n == options_.polls) break;
    due += std::chrono::milliseconds(intervalMs(hosted));
    const auto now = std::chrono::steady_clock::now();
    if (due < now) due = now;
    if (!sleepUntil(hosted, due)) break;
  }
}

// Prints the notes of a device's scripted unit; false once its script has
// failed, which ends the run.
bool Host::checkUnit(HostedDevice& hosted) {
  if (!hosted.unit) return true;
  for (const buzzer::UnitNote& note : hosted.unit->takeNotes()) {
    print_.line(field("event", "\"note\"") + "," + field("device", jsonQuote(hosted.name)) + "," +
                field("unitMs", std::to_string(note.ms)) + "," +
                field("text", jsonQuote(note.text)));
  }
  std::string report;
  if (!hosted.unit->failed(&report)) return true;
  // The first unit that fails says so; the others stop with it.
  if (!unitFailed_.exchange(true)) {
    complain("the simulated unit of " + hosted.name + " stopped, its script failed:\n" + report);
  }
  return false;
}

void Host::shutDown() {
#ifdef QUORVI_BUZZERHOST_HTTP
  server_.reset();
#endif
  for (auto& hosted : devices_) {
    const Status status = hosted->device->Disconnect();
    print_.line(field("event", "\"disconnect\"") + "," + field("device", jsonQuote(hosted->name)) +
                "," + field("status", statusJson(status)));
  }
  for (auto& hosted : devices_) {
    delete hosted->report;
    hosted->report = nullptr;
  }
  for (auto& hosted : devices_) {
    type_->destroy(hosted->device);
    hosted->device = nullptr;
  }
  devices_.clear();
}

int Host::run() {
  runThread_ = std::this_thread::get_id();
  if (options_.simulate) {
    std::string error;
    if (!buzzer::parseSimulation(options_.simulation, &simulation_, &error)) {
      complain(error);
      return kExitUsage;
    }
    scratch_.reset(new qstd::ScopedTempDir("buzzerhost"));
    if (scratch_->path().empty()) {
      complain("cannot make a temporary directory");
      return kExitSetUpFailed;
    }
  }
  if (!options_.http.empty()) status_.reset(new StatusModel(statusHostName(options_.hostName)));
  if (!loadModule()) return kExitSetUpFailed;
  for (const std::string& config : options_.configs) {
    if (!createDevice(config)) return kExitSetUpFailed;
  }
  for (auto& hosted : devices_) {
    const Status status = hosted->device->Connect();
    const int32_t state = hosted->device->GetState();
    if (state == kConnected) hosted->everAnswered = true;  // the probe was answered
    print_.line(field("event", "\"connect\"") + "," + field("device", jsonQuote(hosted->name)) +
                "," + field("status", statusJson(status)) + "," +
                field("state", jsonQuote(stateName(state))));
    if (!status.ok()) {
      BSONObject current;
      hosted->device->GetProperty("config.current", &current);
      const std::string why = portProblem(current);
      complain("cannot connect " + hosted->name + ": " + status.toString() +
               (why.empty() ? "" : " (" + why + ")"));
      return kExitSetUpFailed;
    }
  }
  if (status_ && !startStatusPages()) return kExitSetUpFailed;
  runRequests(0);
  // Each device is polled on a thread of its own, so a unit that is slow or
  // silent holds up only its own polls. The module takes calls on different
  // devices from different threads.
  if (devices_.size() == 1) {
    pollLoop(*devices_.front());
  } else {
    std::vector<std::thread> pollers;
    std::atomic<size_t> running{devices_.size()};
    {
      StopSignalsBlocked blocked;
      for (auto& hosted : devices_) {
        HostedDevice* device = hosted.get();
        pollers.emplace_back([this, device, &running] {
          pollLoop(*device);
          --running;
        });
      }
    }
    // This thread watches for a stop signal while the pollers run.
    while (running > 0) {
      stopped();
      std::this_thread::sleep_for(std::chrono::milliseconds(kSleepSliceMs));
    }
    for (std::thread& poller : pollers) poller.join();
  }
  for (auto& hosted : devices_) checkUnit(*hosted);
  const int status = summarise();
  return unitFailed_ ? kExitUnitFailed : status;
}

int Host::summarise() {
  bool silent = false;
  for (const auto& hosted : devices_) {
    err_ << "buzzerhost: " << hosted->name << ": " << hosted->polls << " polls, "
         << hosted->answered << " answered, " << hosted->polls - hosted->answered
         << " failed, last state " << stateName(hosted->device->GetState()) << std::endl;
    if (!hosted->everAnswered) {
      complain(hosted->name + " never answered");
      silent = true;
    }
  }
  return silent ? kExitSilentDevice : kExitOk;
}

}  // namespace

int runHost(const HostOptions& options, std::ostream& out, std::ostream& err,
            const volatile std::sig_atomic_t* pStop) {
  Host host(options, out, err, pStop);
  return host.run();
}

}  // namespace buzzerhost
}  // namespace quorvi
