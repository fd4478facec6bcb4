#include "app/device/buzzer/simulator/unitScript.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "app/device/buzzer/simulator/settingText.h"
#include "assets/lib/q/q.h"

namespace quorvi {
namespace buzzer {

namespace {

// Longest wait or delay a program may ask for: a day.
constexpr int32_t kMaxWaitMs = 86400000;
// Most bytes one SENDBYTES call sends.
constexpr int32_t kMaxSendBytes = 32;

// The interpreter's shared tables and outputs, one thread at a time. A
// program keeps the lock while it computes and lets go of it while it waits
// for the line. One that computes for longer than kBusyLimit while another
// unit waits for the lock is a runaway and is stopped, so that it cannot
// starve the others or hold up their stop.
constexpr std::chrono::milliseconds kBusyLimit(500);

class InterpreterLock {
 public:
  using Clock = std::chrono::steady_clock;

  // Blocks until the lock is free. onOverstay stops this holder's program.
  void lock(std::function<void()> onOverstay) {
    std::unique_lock<std::mutex> guard(mu_);
    while (held_) {
      // Each holding is judged by its own start; a holder is asked to stop
      // once, after that the waiters only wait.
      const uint64_t holding = holdings_;
      const auto released = [&] { return !held_ || holdings_ != holding; };
      if (!overstay_) {
        cv_.wait(guard, released);
        continue;
      }
      const Clock::time_point limit = since_ + kBusyLimit;
      if (!cv_.wait_until(guard, limit, released) && overstay_) {
        std::function<void()> stopHolder;
        stopHolder.swap(overstay_);
        stopHolder();
      }
    }
    held_ = true;
    ++holdings_;
    since_ = Clock::now();
    overstay_ = std::move(onOverstay);
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mu_);
      held_ = false;
      overstay_ = nullptr;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  uint64_t holdings_ = 0;  // how often the lock was taken
  Clock::time_point since_;
  std::function<void()> overstay_;
};

InterpreterLock& qLock() {
  static InterpreterLock* lock = new InterpreterLock();  // lives to the end
  return *lock;
}

// Holds the interpreter lock for one run; let go during waits.
class RunLock {
 public:
  explicit RunLock(std::function<void()> onOverstay) : onOverstay_(std::move(onOverstay)) {
    lock();
  }
  ~RunLock() { qLock().unlock(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  void lock() { qLock().lock(onOverstay_); }
  void unlock() { qLock().unlock(); }

 private:
  std::function<void()> onOverstay_;
};

// The run on this thread, for the host functions and the error output.
struct Running {
  UnitScriptHost* host;
  const UnitScript* script;
  RunLock* lock;
  std::string errors;  // what the interpreter wrote to its error output
  std::string detail;  // why a host function refused its call
};
thread_local Running* t_running = nullptr;

// Thrown by a host function to end the run: for a refused call (with its
// reason) and when the unit is being stopped. The interpreter turns it into
// the error report "error in host function".
struct HostRefusal {
  std::string why;
};

void onErrorOutput(const char* pszText) {
  if (t_running != nullptr) {
    t_running->errors += pszText;
  } else {
    fputs(pszText, stderr);
  }
}

Running& running() {
  if (t_running == nullptr) throw HostRefusal{"called outside a unit's program"};
  return *t_running;
}

void refuse(Running& r, const std::string& why) {
  r.detail = why;
  throw HostRefusal{why};
}

// Ends the run when the unit is being stopped.
void checkStop(Running& r) {
  if (r.host->stopping()) throw HostRefusal{std::string()};
}

// Runs f without the interpreter lock, for waits on the line.
template <typename F>
auto unlocked(Running& r, F f) -> decltype(f()) {
  struct Relock {
    RunLock* lock;
    ~Relock() { lock->lock(); }
  };
  r.lock->unlock();
  Relock relock{r.lock};
  return f();
}

// The call's int arguments in the order written (they come off the stack
// last first), after checking their number.
std::vector<int32_t> intArgs(QCall* pCall, const char* name, int32_t fewest, int32_t most) {
  Running& r = running();
  checkStop(r);
  if (pCall->argc < fewest || pCall->argc > most) {
    std::ostringstream why;
    why << name << ": takes ";
    if (fewest == most) {
      why << fewest;
    } else {
      why << fewest << " to " << most;
    }
    why << " int arguments, got " << pCall->argc;
    refuse(r, why.str());
  }
  std::vector<int32_t> args(static_cast<size_t>(pCall->argc));
  for (size_t i = args.size(); i-- > 0;) args[i] = QPopInt(pCall->self, Q_HOST_INT);
  return args;
}

int32_t milliseconds(Running& r, const char* name, int32_t value) {
  if (value < 0 || value > kMaxWaitMs) {
    refuse(r, std::string(name) + ": " + std::to_string(value) +
                  " is not a time in milliseconds (0 to " + std::to_string(kMaxWaitMs) + ")");
  }
  return value;
}

uint8_t byteValue(Running& r, const char* name, int32_t value) {
  if (value < 0 || value > 0xFF) {
    refuse(r, std::string(name) + ": " + std::to_string(value) + " is not a byte (0 to 255)");
  }
  return static_cast<uint8_t>(value);
}

void pushInt(QCall* pCall, int32_t value) { QPushInt(pCall->self, value, Q_HOST_INT); }

// ---- the host functions ----

void fnWaitByte(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "WAITBYTE", 1, 1);
  Running& r = running();
  const int32_t ms = milliseconds(r, "WAITBYTE", args[0]);
  const int32_t byte = unlocked(r, [&] { return r.host->nextByte(ms); });
  checkStop(r);
  pushInt(pCall, byte);
}

void fnWaitQuery(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "WAITQUERY", 1, 1);
  Running& r = running();
  const int32_t ms = milliseconds(r, "WAITQUERY", args[0]);
  const int32_t start = r.host->millisSinceStart();
  int32_t got = 0;
  for (;;) {
    const int32_t left = ms - (r.host->millisSinceStart() - start);
    const int32_t byte = left < 0 ? -1 : unlocked(r, [&] { return r.host->nextByte(left); });
    checkStop(r);
    if (byte < 0) break;
    if (byte == kQueryByte) {
      got = 1;
      break;
    }
    // An output byte, already applied: answered like the plain unit does.
    r.host->send(std::string(1, static_cast<char>(r.host->stateByte())), 0);
  }
  pushInt(pCall, got);
}

void fnAnswer(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "ANSWER", 0, 2);
  Running& r = running();
  const uint8_t byte = args.empty() ? r.host->stateByte() : byteValue(r, "ANSWER", args[0]);
  const int32_t delay = args.size() > 1 ? milliseconds(r, "ANSWER", args[1]) : 0;
  r.host->send(std::string(1, static_cast<char>(byte)), delay);
  pushInt(pCall, 1);
}

void fnSendBytes(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "SENDBYTES", 1, kMaxSendBytes);
  Running& r = running();
  std::string bytes;
  for (int32_t value : args) bytes.push_back(static_cast<char>(byteValue(r, "SENDBYTES", value)));
  r.host->send(bytes, 0);
  pushInt(pCall, static_cast<int32_t>(bytes.size()));
}

void fnSilence(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "SILENCE", 1, 1);
  Running& r = running();
  const int32_t ms = milliseconds(r, "SILENCE", args[0]);
  const int32_t dropped = unlocked(r, [&] { return r.host->silence(ms); });
  checkStop(r);
  pushInt(pCall, dropped);
}

void fnGetState(QCall* pCall) {
  intArgs(pCall, "GETSTATE", 0, 0);
  pushInt(pCall, running().host->stateByte());
}

void fnSetState(QCall* pCall) {
  const std::vector<int32_t> args = intArgs(pCall, "SETSTATE", 1, 1);
  Running& r = running();
  const uint8_t state = byteValue(r, "SETSTATE", args[0]);
  const int32_t old = r.host->stateByte();
  r.host->setStateByte(state);
  pushInt(pCall, old);
}

void fnLastOutput(QCall* pCall) {
  intArgs(pCall, "LASTOUTPUT", 0, 0);
  pushInt(pCall, running().host->lastOutput());
}

void fnMillis(QCall* pCall) {
  intArgs(pCall, "MILLIS", 0, 0);
  pushInt(pCall, running().host->millisSinceStart());
}

void fnNote(QCall* pCall) {
  Running& r = running();
  checkStop(r);
  if (pCall->argc != 1)
    refuse(r, "NOTE: takes 1 text argument, got " + std::to_string(pCall->argc));
  r.host->note(QPopString(pCall->self, Q_HOST_CHAR));
  QPushVoid(pCall->self);
}

void fnSetting(QCall* pCall) {
  Running& r = running();
  checkStop(r);
  if (pCall->argc != 2) {
    refuse(r, "SETTING: takes a name and an int default, got " + std::to_string(pCall->argc) +
                  " arguments");
  }
  const int32_t fallback = QPopInt(pCall->self, Q_HOST_INT);
  const std::string name = QPopString(pCall->self, Q_HOST_CHAR);
  const auto found = r.script->settings.find(name);
  pushInt(pCall, found == r.script->settings.end() ? fallback : found->second);
}

struct HostFunction {
  const char* name;
  QBuiltinFunc fn;
};
constexpr HostFunction kHostFunctions[] = {
    {"WAITBYTE", fnWaitByte},   {"WAITQUERY", fnWaitQuery},   {"ANSWER", fnAnswer},
    {"SENDBYTES", fnSendBytes}, {"SILENCE", fnSilence},       {"GETSTATE", fnGetState},
    {"SETSTATE", fnSetState},   {"LASTOUTPUT", fnLastOutput}, {"MILLIS", fnMillis},
    {"NOTE", fnNote},           {"SETTING", fnSetting},
};

// The shared tables with the host functions, set up for the first run and
// freed after the last one; qLock() held.
class SharedTables {
 public:
  SharedTables() {
    if (users_++ > 0) return;
    QSymbolsInit();
    QOutputs outputs{};
    outputs.pfnError = onErrorOutput;
    QSetOutput(&outputs);
    for (const HostFunction& f : kHostFunctions) {
      if (!QRegisterBuiltin(f.name, f.fn, Q_BUILTIN_KIND)) ok_ = false;
    }
  }
  ~SharedTables() {
    if (--users_ > 0) return;
    QSetOutput(nullptr);
    QSymbolsFree();
    ok_ = true;
  }
  SharedTables(const SharedTables&) = delete;
  SharedTables& operator=(const SharedTables&) = delete;
  bool ok() const { return ok_; }

 private:
  static int32_t users_;
  static bool ok_;
};
int32_t SharedTables::users_ = 0;
bool SharedTables::ok_ = true;

int32_t g_nextRunId = 0;  // qLock() held

}  // namespace

const char* unitScriptHelp() {
  return "A scripted unit (FILE.q[,NAME=VALUE...]) runs the Q program FILE.q as its\n"
         "behaviour, from main() on; SETTING() reads the NAME=VALUE pairs. Host\n"
         "functions (int results and arguments, times in milliseconds):\n"
         "  WAITBYTE(ms)          next byte from the device, -1 after ms without one;\n"
         "                        an output byte is already applied to the state\n"
         "  WAITQUERY(ms)         1 when a query byte came within ms, else 0; output\n"
         "                        bytes meanwhile are applied and answered at once\n"
         "  ANSWER([byte[, ms]])  send byte (default the state byte), ms later\n"
         "  SENDBYTES(b, ...)     send up to 32 bytes unasked\n"
         "  SILENCE(ms)           hang for ms, dropping all input; the bytes dropped\n"
         "  GETSTATE()            the state byte\n"
         "  SETSTATE(byte)        set the state byte; the old one\n"
         "  LASTOUTPUT()          last output byte received, -1 before the first\n"
         "  MILLIS()              milliseconds since the unit started\n"
         "  NOTE(text)            write a note to the trace\n"
         "  SETTING(name, dflt)   the setting name, or dflt\n"
         "A script error stops the unit with the interpreter's report (line and\n"
         "message) on standard error. More in app/device/buzzer/simulator/SCRIPTS.md;\n"
         "scenarios in app/device/buzzer/simulator/scenarios/.\n";
}

bool loadUnitScript(const std::string& scriptArg, UnitScript* pScript, std::string* pError) {
  UnitScript script;
  const size_t comma = scriptArg.find(',');
  script.path = scriptArg.substr(0, comma);
  if (script.path.empty()) {
    *pError = "no script file given";
    return false;
  }
  for (const SettingItem& item :
       splitSettings(comma == std::string::npos ? std::string() : scriptArg.substr(comma + 1))) {
    int32_t value = 0;
    if (item.name.empty() || !item.hasValue ||
        !parseSettingNumber(item.value, INT32_MIN, INT32_MAX, &value)) {
      *pError = "bad script setting '" + item.text + "' (use NAME=NUMBER)";
      return false;
    }
    script.settings[item.name] = value;
  }
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(script.path, ec)) in.open(script.path, std::ios::binary);
  if (!in.is_open()) {
    *pError = "cannot read the script " + script.path;
    return false;
  }
  script.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *pError = "cannot read the script " + script.path;
    return false;
  }
  if (script.text.size() > kMaxUnitScriptSize) {
    *pError = "the script " + script.path + " is longer than " +
              std::to_string(kMaxUnitScriptSize) + " characters";
    return false;
  }
  if (script.text.find('\0') != std::string::npos) {
    *pError = "the script " + script.path + " holds a NUL byte";
    return false;
  }
  *pScript = script;
  return true;
}

UnitScriptOutcome UnitScriptRun::run(const UnitScript& script, UnitScriptHost* host) {
  UnitScriptOutcome outcome;
  RunLock lock([this] {
    runaway_ = true;
    requestStopOfRun();
  });
  SharedTables tables;
  QInterpreter* q = tables.ok() ? QCreate() : nullptr;
  if (q == nullptr) {
    outcome.report = "cannot set up the Q interpreter\n";
    return outcome;
  }
  Running r{host, &script, &lock, std::string(), std::string()};
  Running* previous = t_running;
  t_running = &r;
  {
    std::lock_guard<std::mutex> guard(mu_);
    q_ = q;
  }
  int ok = 0;
  if (!stop_ && !runaway_) ok = QRunText(q, script.text.c_str(), ++g_nextRunId);
  {
    std::lock_guard<std::mutex> guard(mu_);
    q_ = nullptr;
  }
  t_running = previous;
  int32_t code = 0;
  outcome.exited = QGetExitCode(q, &code) != 0;
  outcome.exitCode = outcome.exited ? code : 0;
  outcome.ok = ok != 0 || outcome.exited;
  outcome.stopped = !outcome.ok && !runaway_ && (stop_ || host->stopping());
  if (!outcome.ok && !outcome.stopped) {
    outcome.report = r.errors;
    if (outcome.report.empty()) {
      char record[256];
      QGetError(q, record, sizeof record);
      outcome.report = std::string(record) + "\n";
    }
    if (!r.detail.empty()) outcome.report += "(" + r.detail + ")\n";
    if (runaway_) {
      outcome.report += "(the program ran for more than " + std::to_string(kBusyLimit.count()) +
                        " ms without waiting for the line while another unit waited)\n";
    }
  }
  QDestroy(q);
  return outcome;
}

void UnitScriptRun::requestStop() {
  stop_ = true;
  requestStopOfRun();
}

void UnitScriptRun::requestStopOfRun() {
  std::lock_guard<std::mutex> guard(mu_);
  if (q_ != nullptr) QRequestStop(q_);
}

}  // namespace buzzer
}  // namespace quorvi
