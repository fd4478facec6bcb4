/*
 * Runs one device through its life: create() makes it and enters it in the status model, start()
 * launches the thread in run(), and shutDown() joins that thread before it disconnects and
 * destroys the device. The thread alternates between connecting, polling and running due requests,
 * while setOutputs() and takeFileChange() slip in between its exchanges from other threads. Two
 * locks divide the state: exchange_ covers the device and what its calls change, mu_ covers the
 * flags and the claimed port. Where both are needed, exchange_ is taken first and mu_ only briefly
 * inside it; taking them the other way round could deadlock.
 */
#include "tools/buzzerhost/deviceRun.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/config/buzzerConfigCheck.h"
#include "assets/lib/serial/xpltrace.h"
#include "tools/buzzerhost/hostConfig.h"
#include "tools/buzzerhost/hostJson.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr int32_t kDefaultRefreshSeconds = 10;
constexpr int32_t kFirstRetryMs = 1000;
constexpr int32_t kLastRetryMs = 60000;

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

// "relay on, alarm off": the outputs a change orders.
std::string changeWords(const OutputChange& change) {
  std::string words;
  const std::pair<const char*, int32_t> outputs[] = {{"relay", change.relay},
                                                     {"alarm", change.alarm},
                                                     {"mute", change.mute},
                                                     {"high frequency", change.highfreq}};
  for (const auto& output : outputs) {
    // A negative value means the change leaves that output alone, so relay 1, alarm -1, mute 0 and
    // highfreq -1 give "relay on, mute off". A change that names nothing gives an empty string,
    // which setOutputs() words as "no change".
    if (output.second < 0) continue;
    if (!words.empty()) words += ", ";
    words += std::string(output.first) + (output.second != 0 ? " on" : " off");
  }
  return words;
}

}  // namespace

// Prints every notification of the device and gives its state changes to
// the status model.
class DeviceRun::Listener : public IDeviceListener {
 public:
  explicit Listener(DeviceRun* run) : run_(run) {}

  void OnDeviceEvent(IDevice*, int32_t nEvent, int32_t nArg) override {
    print(
        EventLine("event").text("device", run_->name_).number("code", nEvent).number("arg", nArg));
  }
  void OnDataReport(IDevice*, IDeviceDataReport* pReport) override {
    time_t t = 0;
    BSONObject doc;
    pReport->GetTime(&t);
    pReport->GetDocument(&doc);
    print(EventLine("report")
              .text("device", run_->name_)
              .number("time", t)
              .document("document", doc));
  }
  // The device is destroyed with exchange_ held and reports its release from there, so no listener
  // method may take exchange_: the mutex is not recursive and the thread would block on itself.
  void OnRelease(const std::string& what) override {
    print(EventLine("release").text("device", run_->name_).text("what", what));
  }
  void OnStateChanged(IDevice*, int32_t nState) override {
    print(EventLine("state")
              .text("device", run_->name_)
              .number("state", nState)
              .text("name", stateName(nState)));
    if (run_->inModel_) run_->context_.model->stateChanged(run_->handle_, nState);
  }

 private:
  void print(const EventLine& line) { run_->context_.printer->print(line); }
  DeviceRun* run_;
};

// Prints the serial traffic when tracing is on.
class DeviceRun::Trace : public ITraceProvider {
 public:
  Trace(DeviceRun* run, bool enabled) : run_(run), enabled_(enabled) {}
  bool IsTraceEnabled() override { return enabled_; }
  // The pointer comes back as onTrace()'s userData and is cast to Trace* there, so the two must
  // keep naming the same type.
  void* GetTraceUserData() override { return this; }
  XPLTraceCallback GetTraceCallback() override { return &Trace::onTrace; }

 private:
  static void onTrace(void* userData, int32_t event, int32_t port, const uint8_t* data,
                      int32_t length) {
    Trace* self = static_cast<Trace*>(userData);
    self->run_->context_.printer->print(EventLine("trace")
                                            .text("device", self->run_->name_)
                                            .number("port", port)
                                            .text("kind", traceEventName(event))
                                            .text("bytes", hexBytes(data, length)));
  }

  DeviceRun* run_;
  bool enabled_;
};

// The name starts as the configuration path, so that lines printed before create() has asked the
// device for its name still say which device they mean.
DeviceRun::DeviceRun(const DeviceRunContext& context, const std::string& config,
                     const std::string& bytes, const std::string& cfgfile,
                     std::unique_ptr<buzzer::SimulatedUnit> unit)
    : context_(context),
      config_(config),
      cfgfile_(cfgfile),
      unit_(std::move(unit)),
      listener_(new Listener(this)),
      trace_(new Trace(this, context.options->trace)),
      name_(config),
      bytes_(bytes) {
  // Without a simulated unit there is no script to watch, and checkUnit() then answers true each
  // time.
  if (!unit_) return;
  // A unit whose script fails ends the run at once, not at the next poll.
  unit_->setOnFailed([this] {
    {
      // The callback runs on the unit's thread and only raises unitFailing_, which wakes
      // waitUntil(). The run's own thread then prints the unit's notes and complaint in
      // checkUnit() and sets unitFailed_, the flag the host sees.
      std::lock_guard<std::mutex> lock(mu_);
      unitFailing_ = true;
    }
    cv_.notify_all();
  });
}

// The device goes first, because it holds pointers to listener_ and trace_. The unit has to be
// reset by hand: mu_ and cv_ are declared after unit_, so they would be destroyed before it while
// its thread could still use them in the failure callback.
DeviceRun::~DeviceRun() {
  shutDown(false);
  unit_.reset();  // its thread may call back into this run: it ends first
}

bool DeviceRun::create(Status* pStatus, std::string* pWhy) {
  BSONBuilder args;
  args.appendString("cfgfile", cfgfile_);
  Status status;
  IDevice* device = nullptr;
  {
    // The braces limit the gate to the creation itself, so it is given back before the rest of the
    // setup.
    const ModuleGate::Creation creation(context_.gate);
    device = context_.type->create(args.toObject(false), &status, trace_.get());
  }
  EventLine line("create");
  line.text("config", config_).text("cfgfile", cfgfile_);
  if (unit_) line.text("simulated", unit_->path());
  context_.printer->print(line.status("status", status));
  *pStatus = status;
  if (device == nullptr) {
    *pWhy = configProblem(cfgfile_);
    return false;
  }
  BSONObject current;
  device->GetProperty("config.current", &current);
  timeoutMs_ = current.getInt32("timeout", 0);
  const std::string name = current.getString("name", std::string());
  // An unnamed configuration keeps the name the device chose for itself; either way name_ is read
  // back from the device, not taken from the file.
  if (!name.empty()) device->SetName(name);
  name_ = device->GetName();
  // "id" may be of any type: the pages show its text form, as the device
  // reads it.
  std::string id;
  getValue(id, "id", current);
  handle_ = context_.model->addDevice(name_, id);
  DeviceStatus shown;
  // The model's own name for the device is read back, since that is what pages and control orders
  // use; it need not equal name_, which the event lines use.
  shownName_ = context_.model->deviceStatus(handle_, &shown) ? shown.name : name_;
  inModel_ = true;
  // The listener is attached only after handle_ and inModel_ are set, so a state change that
  // arrives through it already has a valid model entry to go to.
  device->SetListener(listener_.get());
  std::lock_guard<std::mutex> lock(exchange_);
  // Storing the pointer is the last step: until then setOutputs() finds null and refuses with "not
  // connected".
  device_ = device;
  return true;
}

void DeviceRun::start() {
  thread_ = std::thread([this] { run(); });
}

// This waits for exchange_, so a caller can be held up for a whole exchange with the unit, unlike
// the getters below that take only mu_.
std::string DeviceRun::bytes() const {
  std::lock_guard<std::mutex> lock(exchange_);
  return bytes_;
}

bool DeviceRun::finished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return finished_;
}

bool DeviceRun::unitFailed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unitFailed_;
}

// Only mu_ is taken, because a run inside connect() holds its own exchange_ while it asks who has
// a port. If this getter took exchange_ too, two runs asking about each other could block for
// good.
std::string DeviceRun::openPort() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openPort_;
}

void DeviceRun::setOpenPort(const std::string& port) {
  std::lock_guard<std::mutex> lock(mu_);
  openPort_ = port;
}

bool DeviceRun::stopping() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

bool DeviceRun::waitUntil(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate covers a flag raised before the wait began, which a bare notification would
  // miss. A failing unit ends the wait but still gives true, so that run() goes round to
  // checkUnit() and reports the failure there.
  cv_.wait_until(lock, until, [this] { return stop_ || unitFailing_; });
  return !stop_;
}

void DeviceRun::run() {
  const HostOptions& options = *context_.options;
  const bool bounded = options.polls != 0;
  // Polls made for control orders add to polls_ but not to turns, so they do not use up a bounded
  // run. With options.polls at 3, two failed connects leave one poll.
  int32_t turns = 0;  // polls and failed connects: a bounded run has options.polls
  int32_t retryMs = kFirstRetryMs;
  bool connectedOnce = false;
  Clock::time_point due = Clock::now();
  while (!stopping()) {
    if (!checkUnit()) break;
    bool open = false;
    {
      std::lock_guard<std::mutex> lock(exchange_);
      open = portOpen_;
    }
    if (!open) {
      if (!connect()) {
        // A bounded run whose connects all fail ends here without having run any request, since
        // runRequests() is reached only after a connect.
        if (bounded && ++turns >= options.polls) break;
        if (!waitUntil(Clock::now() + std::chrono::milliseconds(retryMs))) break;
        // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is cut to the limit. A
        // successful connect sets the wait back to 1 second.
        retryMs = std::min(retryMs * 2, kLastRetryMs);
        continue;
      }
      retryMs = kFirstRetryMs;
      // Requests with afterPoll 0 run once, after the first successful connect and before the
      // first poll; a later reconnect does not repeat them.
      if (!connectedOnce) runRequests(0);
      connectedOnce = true;
      // The schedule restarts at the connect, so time spent on retries and early requests does not
      // count as polls missed.
      due = Clock::now();
      if (stopping()) break;
    }
    int32_t n = 0;
    int32_t interval = 0;
    bool dropped = false;
    {
      std::lock_guard<std::mutex> lock(exchange_);
      const ModuleGate::Call call(context_.gate);
      pollLocked();
      // These are copied while exchange_ is still held, because a control order on another thread
      // may poll as soon as it is released and change all three.
      n = polls_;
      interval = intervalMs_;
      dropped = !portOpen_;
    }
    ++turns;
    // A script that failed during the poll ends the run before any request due after that poll is
    // sent.
    if (!checkUnit()) break;
    runRequests(n);
    if (bounded && turns >= options.polls) break;
    if (dropped) {
      // Taken back like a port that never opened.
      if (!waitUntil(Clock::now() + std::chrono::milliseconds(retryMs))) break;
      retryMs = std::min(retryMs * 2, kLastRetryMs);
      continue;
    }
    // Polls are due at a fixed rate; one that comes late (a slow unit)
    // moves the next ones back instead of making them follow in a burst.
    due += std::chrono::milliseconds(interval);
    const Clock::time_point now = Clock::now();
    // With a 10 s interval and a poll due at 0 that ends at 12, due becomes 12, not 10: the next
    // poll starts at once and the one after it is due at 22.
    if (due < now) due = now;
    if (!waitUntil(due)) break;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ = true;
  }
  // finished_ is set before the wake, so a host that wakes and asks finished() gets true.
  context_.signals->wake();
}

bool DeviceRun::connect() {
  std::lock_guard<std::mutex> lock(exchange_);
  const ModuleGate::Call call(context_.gate);
  BSONObject current;
  device_->GetProperty("config.current", &current);
  // Claimed before the port is opened: a device that finds it locked
  // meanwhile can tell whose it is.
  setOpenPort(resolvedPortPath(current));
  const Status status = device_->Connect();
  const int32_t state = device_->GetState();
  EventLine line("connect");
  line.text("device", name_).status("status", status).text("state", stateName(state));
  if (status.ok()) {
    portOpen_ = true;
    portReason_.clear();
    // The port was opened with the configuration's time-out as it is now
    // (a replacement may have changed it).
    timeoutMs_ = current.getInt32("timeout", 0);
    context_.printer->print(line);
    // An open port with a silent unit still counts as connected: the run goes on to poll it, and
    // only the model's condition tells the difference.
    if (state == kNotResponding) {
      context_.model->setCondition(
          handle_, DeviceCondition::kNotResponding,
          "no answer to the probe within the " + std::to_string(timeoutMs_) + " ms time-out");
    }
    return true;
  }
  // The claim is dropped before portHolder is asked below, so that the answer cannot be this run
  // itself.
  setOpenPort("");
  bool locked = false;
  std::string why = portProblem(current, &locked);
  // Another device of this host holds the port's lock: say which, not
  // "another process".
  const std::string holder = locked && context_.portHolder
                                 ? context_.portHolder(resolvedPortPath(current))
                                 : std::string();
  if (!holder.empty()) {
    why = portPath(current) + " is the port of " + holder + ", another device of this host";
  }
  const std::string reason = status.toString() + (why.empty() ? "" : " (" + why + ")");
  context_.printer->print(line.text("reason", reason));
  // Said once per series of failed attempts, not on every retry.
  if (reason != portReason_) context_.complain("cannot connect " + name_ + ": " + reason);
  portReason_ = reason;
  context_.model->setCondition(handle_, DeviceCondition::kPortFailed, reason);
  return false;
}

bool DeviceRun::pollLocked() {
  // The run owns the last report and frees it before asking for the next. The null matters: if
  // GetData() leaves the pointer alone, the document stays empty and the poll counts as
  // unanswered.
  delete report_;
  report_ = nullptr;
  // "ms" of the poll line: when the poll started, in milliseconds since the epoch.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const Clock::time_point started = Clock::now();
  const Status status = device_->GetData(&report_);
  const std::chrono::duration<double> took = Clock::now() - started;
  BSONObject doc;
  if (report_ != nullptr) report_->GetDocument(&doc);
  const DeviceStatus figures = context_.model->polled(handle_, status, &doc, took.count());
  // The document decides, not the status: a call that returns ok with an empty document is still a
  // poll without an answer.
  const bool answered = !doc.isEmpty();
  ++polls_;
  std::string failure;
  std::string reason;
  if (!answered) {
    BSONObject current;
    device_->GetProperty("config.current", &current);
    // The port is asked about only when no answer came. A port failure outranks a time-out as the
    // reason, and it makes this poll end in dropPort().
    failure = portFailure(current);
    if (!failure.empty()) {
      reason = "port error: " + failure;
    } else if (status.ok() || device_->GetState() == kNotResponding) {
      reason = "no answer within the " + std::to_string(timeoutMs_) + " ms time-out";
    } else {
      reason = status.toString();
    }
    // With a port failure this is skipped, because dropPort() sets kPortFailed for the same poll.
    if (failure.empty() && device_->GetState() == kNotResponding) {
      context_.model->setCondition(handle_, DeviceCondition::kNotResponding, reason);
    }
  }
  EventLine line("poll");
  line.text("device", name_)
      .number("poll", polls_)
      .status("status", status)
      .document("document", doc)
      .boolean("answered", answered);
  if (answered) {
    line.null("reason");
  } else {
    line.text("reason", reason + " (" + std::to_string(figures.unansweredInARow) + " in a row)");
  }
  context_.printer->print(line.number("ms", ms.count()));

  // Zero or more is taken as given, and a negative option leaves the interval to the unit's
  // report.
  intervalMs_ = context_.options->intervalMs;
  if (intervalMs_ < 0) {
    const int32_t refresh =
        answered ? doc.getInt32("report.refresh", kDefaultRefreshSeconds) : kDefaultRefreshSeconds;
    // Only 1 to 86400 seconds is accepted: a reported refresh of 30 gives 30000 ms, while 0 or
    // 90000 gives the default 10000 ms. The upper bound also keeps the product, at most 86400000,
    // within 32 bits.
    intervalMs_ = (refresh > 0 && refresh <= 86400 ? refresh : kDefaultRefreshSeconds) * 1000;
  }
  // This comes last so that the poll line is printed before the disconnect line it explains.
  if (!failure.empty()) dropPort(failure);
  return answered;
}

void DeviceRun::dropPort(const std::string& why) {
  // The device never reopens its port on its own: the host closes it and
  // connects again, as for a port that did not open at the start.
  delete report_;
  report_ = nullptr;
  const Status status = device_->Disconnect();
  context_.printer->print(EventLine("disconnect").text("device", name_).status("status", status));
  // The flag is what brings the port back: run() finds it false on its next turn and calls
  // connect(). That holds as well when the failing poll was made for a control order on another
  // thread.
  portOpen_ = false;
  setOpenPort("");
  portReason_ = "port error: " + why;
  context_.complain(name_ + ": " + portReason_ + "; connecting again");
  context_.model->setCondition(handle_, DeviceCondition::kPortFailed, portReason_);
}

void DeviceRun::runRequests(int32_t throughPoll) {
  // A control order's poll takes a number too, so the poll a request
  // waits for may have been one of those: every request whose poll has
  // come and that has not run yet runs now, by poll, then in command-line
  // order.
  std::vector<const HostRequest*> due;
  for (const HostRequest& request : context_.options->requests) {
    // If requests wait for polls 2 and 3 and a control order's poll was number 2, the thread's own
    // poll is number 3 and both run now, the one for 2 first. requestsThrough_ then becomes 3, so
    // neither runs again.
    if (request.afterPoll > requestsThrough_ && request.afterPoll <= throughPoll) {
      due.push_back(&request);
    }
  }
  // The sort must be stable to keep requests for the same poll in command-line order.
  std::stable_sort(due.begin(), due.end(), [](const HostRequest* a, const HostRequest* b) {
    return a->afterPoll < b->afterPoll;
  });
  // Moved forward before the requests run, so those skipped by a stop below count as done.
  requestsThrough_ = std::max(requestsThrough_, throughPoll);
  for (const HostRequest* request : due) {
    // Looked at before each request, since one exchange can take long and a stop should not wait
    // for the whole list.
    if (stopping()) return;
    runRequest(*request);
  }
}

void DeviceRun::runRequest(const HostRequest& request) {
  std::lock_guard<std::mutex> lock(exchange_);
  const ModuleGate::Call call(context_.gate);
  Status status;
  BSONObject result;
  EventLine line("request");
  line.text("device", name_).text("request", request.text);
  switch (request.kind) {
    case HostRequest::kStatus:
      status = device_->IoControl("status", nullptr, &result);
      break;
    case HostRequest::kSet: {
      BSONBuilder in;
      in.appendInt32("relais_on_off", request.relay);
      in.appendInt32("buzzer_on_off", request.buzzer);
      const BSONObject input = in.toObject(false);
      status = device_->IoControl("set", &input, nullptr);
      break;
    }
    case HostRequest::kVersion:
      status = device_->GetProperty("version", &result);
      break;
    case HostRequest::kConfig:
      status = device_->GetProperty("config.current", &result);
      break;
    case HostRequest::kReplace: {
      // The device takes a configuration even when it fails its check or
      // its save, and writes the outputs from it in every case: the host
      // checks the file first, sends only what passes, and says what
      // became of the save.
      BSONObject config;
      status = loadJSON(request.file, &config);
      // The check's status stands in its own field; when the file fails, the same status also ends
      // the line and goes to the model as a failed request.
      if (status.ok()) status = buzzer::checkBuzzerConfig(config);
      line.status("check", status);
      if (!status.ok()) {
        line.boolean("sent", false).boolean("saved", false);
        line.text("note", "not sent: the device would take it and write its outputs");
        break;
      }
      // Under simulation the file's own comstr is replaced by the unit's, so the device stays with
      // the simulated unit.
      if (unit_) config = withComstr(config, unit_->comstr());
      status = device_->SetProperty("config.current", config);
      BSONObject saved;
      // The status alone cannot tell whether the save worked, as it also fails when only the
      // outputs were not written. So the file is read back and its JSON text compared with what
      // was sent.
      const bool isSaved = loadJSON(cfgfile_, &saved).ok() && saved.toJSON() == config.toJSON();
      line.boolean("sent", true).boolean("saved", isSaved);
      if (!isSaved) {
        line.text("note", "in use but not saved to " + cfgfile_ +
                              "; the outputs were written from it all the same");
      } else if (!status.ok()) {
        line.text("note", "saved and in use, but the outputs were not written");
      } else {
        line.null("note");
      }
      // Takes the device's own save as the known content; otherwise the next takeFileChange()
      // would see it as an edit by the operator.
      refreshBytes();
      break;
    }
  }
  if (!status.ok()) {
    context_.model->failure(handle_, "request " + request.text + " failed: " + status.toString());
  }
  context_.printer->print(line.status("status", status).document("result", result));
}

bool DeviceRun::checkUnit() {
  if (!unit_) return true;
  // Notes are printed before the failure is looked at, so the last ones of a failing script still
  // come out.
  for (const buzzer::UnitNote& note : unit_->takeNotes()) {
    context_.printer->print(
        EventLine("note").text("device", name_).number("unitMs", note.ms).text("text", note.text));
  }
  std::string report;
  if (!unit_->failed(&report)) return true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    unitFailed_ = true;
  }
  context_.complain("the simulated unit of " + name_ + " stopped, its script failed:\n" + report);
  return false;
}

void DeviceRun::refreshBytes() {
  // When the device works on a copy, its saves go there and the original is untouched, so bytes_
  // must keep the content last taken from the original.
  if (!savesToOriginal()) return;
  std::string bytes;
  std::string error;
  if (readWholeFile(config_, &bytes, &error)) bytes_ = bytes;
}

DeviceRun::FileChange DeviceRun::takeFileChange(std::string* pReason, Status* pStatus) {
  std::lock_guard<std::mutex> lock(exchange_);
  const ModuleGate::Call call(context_.gate);
  std::string bytes;
  if (!readWholeFile(config_, &bytes, pReason)) return FileChange::kFailed;
  // The comparison is by bytes, so an edit of spacing alone counts as a change and is sent to the
  // device.
  if (bytes == bytes_) return FileChange::kUnchanged;
  BSONBuilder next;
  Status status = next.fromJSON(bytes.c_str());
  if (status.ok()) status = buzzer::checkBuzzerConfig(next.toObject(false));
  if (!status.ok()) {
    *pReason = status.toString();
    // bytes_ stays as it was, so a file that fails is reported again at each reload until it is
    // mended or put back.
    return FileChange::kFailed;
  }
  BSONBuilder before;
  // If the old content cannot be parsed there is nothing to compare the new one with, and a new
  // device is the answer.
  if (!before.fromJSON(bytes_.c_str()).ok() ||
      needsNewDevice(before.toObject(false), next.toObject(false))) {
    return FileChange::kRecreate;
  }
  if (device_ == nullptr) {
    *pReason = "the device is gone";
    return FileChange::kFailed;
  }
  const BSONObject config = next.toObject(true);
  *pStatus =
      device_->SetProperty("config.current", unit_ ? withComstr(config, unit_->comstr()) : config);
  // Stored even when SetProperty() failed: the caller learns that from *pStatus, and the next
  // reload does not send the same file again.
  bytes_ = bytes;
  // The device saved what it took over its file: that is what the next
  // reload compares with.
  refreshBytes();
  return FileChange::kChanged;
}

ControlResult DeviceRun::setOutputs(const OutputChange& change, const std::string& who) {
  ControlResult result;
  const int32_t* values[] = {&change.relay, &change.alarm, &change.mute, &change.highfreq};
  bool any = false;
  for (const int32_t* value : values) {
    // Allowed are -1 (leave alone), 0 and 1. Anything else is refused before the lock is taken,
    // and with neither an event nor a control line.
    if (*value < -1 || *value > 1) {
      result.code = ControlResult::kRefused;
      result.reason = "an output is switched with 0 (off) or 1 (on)";
      return result;
    }
    any |= *value >= 0;
  }
  const std::string words = changeWords(change);
  std::lock_guard<std::mutex> lock(exchange_);
  const ModuleGate::Call call(context_.gate);
  EventLine line("control");
  line.text("device", name_).text("who", who).text("change", words);
  // Tells the model and prints the control line. It adds to the one shared line, so each way out
  // calls it exactly once, just before returning.
  auto record = [&](const ControlResult& r) {
    const std::string outcome = r.code == ControlResult::kOk ? "done" : "not done: " + r.reason;
    context_.model->event(shownName_ + ": " + (words.empty() ? "no change" : words) + " by " + who +
                          ": " + outcome);
    context_.printer->print(line.text("outcome", r.code == ControlResult::kOk ? "done" : "refused")
                                .textOrNull("reason", r.reason)
                                .document("report", r.report));
  };
  if (!any) {
    result.code = ControlResult::kRefused;
    result.reason = "the request names no output";
    record(result);
    return result;
  }
  // Refused at once instead of waiting for a connect, with the last port reason so that the caller
  // sees why.
  if (device_ == nullptr || !portOpen_) {
    result.code = ControlResult::kRefused;
    result.reason = name_ + " is not connected" + (portReason_.empty() ? "" : ": " + portReason_);
    record(result);
    return result;
  }
  // An output the change leaves alone keeps its value from the last report.
  DeviceStatus figures;
  context_.model->deviceStatus(handle_, &figures);
  // Settles the value to order for one output: the wanted one if given, else the one in the last
  // report, with any non-zero value taken as 1. False means the report lacks it; guessing could
  // switch an output nobody asked to change.
  auto target = [&](int32_t wanted, const char* key, int32_t* pValue) {
    if (wanted >= 0) {
      *pValue = wanted;
      return true;
    }
    const std::string path = std::string("buzzer.") + key;
    if (!figures.lastReport.has(path)) return false;
    *pValue = figures.lastReport.getInt32(path, 0) != 0 ? 1 : 0;
    return true;
  };
  int32_t relay = 0;
  int32_t alarm = 0;
  int32_t mute = 0;
  int32_t highfreq = 0;
  if (!target(change.relay, "RELAIS", &relay) || !target(change.alarm, "BUZZER_ALARM", &alarm) ||
      !target(change.mute, "MUTE", &mute) || !target(change.highfreq, "HIGHFREQ", &highfreq)) {
    result.code = ControlResult::kRefused;
    result.reason = "the unit's outputs are not known yet (it has not answered)";
    record(result);
    return result;
  }
  Status status;
  // Example: relay 1 with the rest left alone, and a last report of alarm 1 and mute 0, goes out
  // here as relay 1, alarm 1. Had the report shown mute 1, this order would have silently switched
  // mute off, so the configuration write below is used and carries mute 1 along.
  if (change.mute < 0 && change.highfreq < 0 && mute == 0) {
    // IoControl "set" orders relay and alarm, mute off (it is off) and
    // leaves the high-frequency mode alone.
    BSONBuilder in;
    in.appendInt32("relais_on_off", relay);
    in.appendInt32("buzzer_on_off", alarm);
    const BSONObject input = in.toObject(false);
    status = device_->IoControl("set", &input, nullptr);
  } else {
    // Mute and high frequency are ordered only by the configuration's
    // output write, which orders all four (and saves the configuration).
    BSONObject current;
    device_->GetProperty("config.current", &current);
    BSONObject next = current;
    // The old values are removed first, since appending to an object that still has these keys
    // would leave each of them in it twice.
    for (const char* key : {"highfreq", "relais", "mute", "alarm"}) next = next.without(key);
    BSONBuilder outputs;
    outputs.fromObject(next);
    outputs.appendInt32("highfreq", highfreq);
    outputs.appendInt32("relais", relay);
    outputs.appendInt32("mute", mute);
    outputs.appendInt32("alarm", alarm);
    next = outputs.toObject(true);
    status = device_->SetProperty("config.current", next);
    refreshBytes();
  }
  if (!status.ok()) {
    result.code = ControlResult::kFailed;
    result.reason = status.toString();
    record(result);
    return result;
  }
  // The new report: a poll right away, counted like any other.
  if (!pollLocked()) {
    result.code = ControlResult::kFailed;
    result.reason = "the unit did not answer after the change";
    record(result);
    return result;
  }
  context_.model->deviceStatus(handle_, &figures);
  result.report = figures.lastReport;
  record(result);
  return result;
}

void DeviceRun::requestStop() {
  {
    // stop_ is set under mu_ so that the change cannot fall between waitUntil()'s test and its
    // sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
}

void DeviceRun::stop() {
  requestStop();
  // A run that was not started, or was stopped before, has nothing to join. The caller must not
  // hold exchange_, which the thread may need to finish its turn, and must not be the run's own
  // thread.
  if (thread_.joinable()) thread_.join();
}

void DeviceRun::shutDown(bool removed) {
  // Comes before exchange_ is taken, since joining with the lock held could wait for ever on a
  // thread that wants it.
  stop();
  std::lock_guard<std::mutex> lock(exchange_);
  const ModuleGate::Call call(context_.gate);
  // Null after a failed create() or an earlier shutDown(), which lets the destructor call this in
  // every case without a second disconnect line.
  if (device_ == nullptr) return;
  const Status status = device_->Disconnect();
  context_.printer->print(EventLine("disconnect").text("device", name_).status("status", status));
  portOpen_ = false;
  setOpenPort("");
  // The report came from the device, so it is freed while the device still exists.
  delete report_;
  report_ = nullptr;
  context_.type->destroy(device_);
  device_ = nullptr;
  if (!inModel_) return;
  if (removed) {
    context_.model->removeDevice(handle_);
    inModel_ = false;
  } else {
    // Set after the disconnect and the destruction, so that state changes reported during them
    // cannot replace kStopped.
    context_.model->setCondition(handle_, DeviceCondition::kStopped, "");
  }
}

}  // namespace buzzerhost
}  // namespace quorvi
