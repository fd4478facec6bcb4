// Runs a Q program as the behaviour of a simulated alarm unit. The program
// reaches the unit through host functions (waiting for bytes, answering,
// staying silent, the state byte, notes); this unit registers them through
// the interpreter's host interface and runs the program in its own
// interpreter. The functions and their meaning are described in SCRIPTS.md.
//
// The interpreter's symbol space and outputs are process-wide and take one
// thread at a time, so every scripted unit of the process runs its program
// under one lock; a program lets go of it while it waits for the line.
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_UNITSCRIPT_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_UNITSCRIPT_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct QInterpreter;

namespace quorvi {
namespace buzzer {

// The largest program the interpreter takes.
constexpr size_t kMaxUnitScriptSize = 32767;

// A program and the settings it reads with SETTING().
struct UnitScript {
  std::string path;                         // for messages
  std::string text;                         // the program
  std::map<std::string, int32_t> settings;  // NAME=VALUE given with it
};

// The host functions and the script option, for the programs' --help.
const char* unitScriptHelp();

// Reads "FILE.q[,NAME=VALUE...]": the program file and its settings
// (values decimal or 0x-hexadecimal). False with a message when the file
// cannot be read or is too long, or a setting is bad.
bool loadUnitScript(const std::string& scriptArg, UnitScript* pScript, std::string* pError);

// What the program's host functions do to the unit. Waits return early
// once stopping() is true.
class UnitScriptHost {
 public:
  virtual ~UnitScriptHost() = default;
  // The next byte from the line within timeoutMs, or -1. An output byte
  // has been applied to the state when it is returned.
  virtual int32_t nextByte(int32_t timeoutMs) = 0;
  // Sends bytes now, or after delayMs without waiting.
  virtual void send(const std::string& bytes, int32_t delayMs) = 0;
  // Drops everything from the line for ms; the number of bytes dropped.
  virtual int32_t silence(int32_t ms) = 0;
  virtual uint8_t stateByte() = 0;
  virtual void setStateByte(uint8_t state) = 0;
  // The last output byte received, -1 before the first.
  virtual int32_t lastOutput() = 0;
  virtual int32_t millisSinceStart() = 0;
  virtual void note(const std::string& text) = 0;
  virtual bool stopping() = 0;
};

// How a run ended.
struct UnitScriptOutcome {
  bool ok = false;       // main returned, or EXIT was called
  bool exited = false;   // through EXIT
  int32_t exitCode = 0;  // EXIT's code
  bool stopped = false;  // ended by requestStop() or the host's stopping()
  std::string report;    // the interpreter's error report when !ok
};

// One run of a unit's program, on the thread that calls run().
class UnitScriptRun {
 public:
  UnitScriptRun() = default;
  UnitScriptRun(const UnitScriptRun&) = delete;
  UnitScriptRun& operator=(const UnitScriptRun&) = delete;

  // Runs the program to its end; blocks. host must outlive the call.
  UnitScriptOutcome run(const UnitScript& script, UnitScriptHost* host);
  // From any thread: ends the run soon, also a program that never waits.
  // The host's waits must be woken separately.
  void requestStop();

 private:
  void requestStopOfRun();

  std::atomic<bool> stop_{false};
  std::atomic<bool> runaway_{false};  // stopped for starving another unit
  std::mutex mu_;                     // guards q_ against the end of the run
  QInterpreter* q_ = nullptr;         // while run() is inside the program
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_UNITSCRIPT_H_
