// A simulated alarm unit whose behaviour is a Q program (unitScript.h): the
// program runs on the unit's own thread from construction on and decides
// what to answer, when and whether. Bytes from the line wait in an inbox
// until the program takes them; output bytes are applied to the state byte
// as they arrive, as the real unit's hardware does.
//
// Every method may be called from any thread. The destructor stops the
// program (also one that never waits) and closes the pty.
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SCRIPTEDUNIT_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SCRIPTEDUNIT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/simulatedUnit.h"
#include "app/device/buzzer/simulator/unitScript.h"
#include "assets/lib/serial/ptypeer.h"

namespace quorvi {
namespace buzzer {

class ScriptedUnit : public SimulatedUnit, private UnitScriptHost {
 public:
  using Millis = std::chrono::milliseconds;

  explicit ScriptedUnit(const UnitScript& script, uint8_t state = 0);
  ~ScriptedUnit() override;
  ScriptedUnit(const ScriptedUnit&) = delete;
  ScriptedUnit& operator=(const ScriptedUnit&) = delete;

  bool ok() const override { return peer_.ok(); }
  const std::string& path() const override { return peer_.path(); }
  std::vector<UnitNote> takeNotes() override;
  bool failed(std::string* pReport) const override;
  void setOnFailed(std::function<void()> onFailed) override;

  // The state byte now.
  uint8_t state() const;
  // Every byte read from the line so far, and a wait for the n-th.
  std::string received() const { return peer_.received(); }
  bool waitReceived(size_t n, Millis timeout) const { return peer_.waitReceived(n, timeout); }
  // Waits until the program has given n bytes to send in total and all of
  // them (also delayed answers) are written to the line.
  bool waitWritten(size_t n, Millis timeout) const;
  // Waits until the program is in a SILENCE, so that bytes written from now
  // on are dropped whatever the scheduling.
  bool waitSilent(Millis timeout) const;

  // Whether the program has ended, a wait for it, and how it ended.
  bool finished() const;
  bool waitFinished(Millis timeout) const;
  UnitScriptOutcome outcome() const;

  // Ends the program and waits for its thread; the unit stays silent after.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;

  void run();
  std::string onByte(uint8_t in);
  bool failedLocked() const;  // with mu_ held

  // UnitScriptHost, called on the program's thread.
  int32_t nextByte(int32_t timeoutMs) override;
  void send(const std::string& bytes, int32_t delayMs) override;
  int32_t silence(int32_t ms) override;
  uint8_t stateByte() override;
  void setStateByte(uint8_t state) override;
  int32_t lastOutput() override;
  int32_t millisSinceStart() override;
  void note(const std::string& text) override;
  bool stopping() override { return stop_; }

  const UnitScript script_;
  const Clock::time_point start_;
  std::atomic<bool> stop_{false};
  UnitScriptRun run_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint8_t state_;
  int32_t lastOutput_ = -1;
  std::deque<uint8_t> inbox_;
  Clock::time_point silentUntil_{};
  int32_t dropped_ = 0;
  size_t queued_ = 0;  // bytes the program gave to send
  std::vector<UnitNote> notes_;
  bool finished_ = false;
  UnitScriptOutcome outcome_;
  std::function<void()> onFailed_;

  std::thread thread_;
  // Last: its thread calls onByte() and must stop before the rest goes.
  testing::PtyPeer peer_;
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SCRIPTEDUNIT_H_
