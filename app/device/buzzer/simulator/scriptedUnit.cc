/*
 * Runs a unit script on its own thread and links it to a pseudo-terminal peer. The peer hands each
 * byte from the line to onByte(), which updates the state byte and queues the byte, and the
 * program takes it with nextByte() and answers through send(). The two threads and the callers
 * share their state under mu_, and one condition variable announces new bytes, silences, sent
 * bytes, the end and a stop. A script that ends in error is told to the callback given to
 * setOnFailed().
 */
#include "app/device/buzzer/simulator/scriptedUnit.h"

#include <utility>

#include "app/device/buzzer/protocol/alarmProtocol.h"

namespace quorvi {
namespace buzzer {

namespace {

// Bytes kept for a program that does not read them; older ones go first,
// as in a receive buffer that overflows.
constexpr size_t kMaxInbox = 4096;

}  // namespace

ScriptedUnit::ScriptedUnit(const UnitScript& script, uint8_t state)
    : script_(script), start_(Clock::now()), state_(state) {
  if (!peer_.ok()) {
    finished_ = true;
    return;
  }
  // The responder is in place before the program starts. The thread starts here and not in the
  // initializer list because thread_ is declared before peer_, so run() could otherwise reach a
  // peer not yet built.
  peer_.setResponder([this](uint8_t in) { return onByte(in); });
  thread_ = std::thread(&ScriptedUnit::run, this);
}

ScriptedUnit::~ScriptedUnit() { stop(); }

void ScriptedUnit::stop() {
  {
    // Setting the flag under mu_ keeps a waiter from missing it between its check and its sleep.
    // The notify ends host waits, requestStop() reaches a program that calls no host function, and
    // a second stop() finds nothing to join.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  run_.requestStop();
  if (thread_.joinable()) thread_.join();
}

void ScriptedUnit::run() {
  const UnitScriptOutcome outcome = run_.run(script_, this);
  std::function<void()> onFailed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    outcome_ = outcome;
    finished_ = true;
    // Taken out under the lock but called after it, so the callback may query the unit. It runs on
    // the unit's own thread here and must not call stop(), which would join itself.
    if (failedLocked()) onFailed.swap(onFailed_);
    cv_.notify_all();
  }
  if (onFailed) onFailed();
}

void ScriptedUnit::setOnFailed(std::function<void()> onFailed) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked under the same lock as in run(), so a failure either finds the callback stored or is
    // already visible here, and the callback is not lost between the two.
    if (!failedLocked()) {
      onFailed_ = std::move(onFailed);
      return;
    }
  }
  if (onFailed) onFailed();
}

std::string ScriptedUnit::onByte(uint8_t in) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Clock::now() < silentUntil_) {
    ++dropped_;
    return std::string();
  }
  // A query would leave the state as it is, but it must not overwrite lastOutput_ with 0.
  if (in != kQueryByte) {
    state_ = applyOutputByte(state_, in);
    lastOutput_ = in;
  }
  inbox_.push_back(in);
  if (inbox_.size() > kMaxInbox) inbox_.pop_front();
  cv_.notify_all();
  return std::string();  // the program answers, if it wants to
}

int32_t ScriptedUnit::nextByte(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, Millis(timeoutMs), [this] { return stop_ || !inbox_.empty(); });
  // A stop wins over bytes still queued. -1 cannot be mistaken for a byte, which is 0 to 255.
  if (stop_ || inbox_.empty()) return -1;
  const uint8_t byte = inbox_.front();
  inbox_.pop_front();
  return byte;
}

void ScriptedUnit::send(const std::string& bytes, int32_t delayMs) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    queued_ += bytes.size();
  }
  peer_.send(bytes, Millis(delayMs));
  cv_.notify_all();
}

int32_t ScriptedUnit::silence(int32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // What came before the silence is lost as well: the unit hangs.
  dropped_ = static_cast<int32_t>(inbox_.size());
  inbox_.clear();
  const Clock::time_point until = Clock::now() + Millis(ms);
  silentUntil_ = until;
  cv_.notify_all();
  // The wait releases mu_, so onByte() can count further losses into dropped_; with 3 bytes queued
  // before and 2 during the silence the result is 5.
  cv_.wait_until(lock, until, [this] { return bool(stop_); });
  silentUntil_ = Clock::time_point();
  return dropped_;
}

uint8_t ScriptedUnit::stateByte() {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

uint8_t ScriptedUnit::state() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

void ScriptedUnit::setStateByte(uint8_t state) {
  std::lock_guard<std::mutex> lock(mu_);
  state_ = state;
}

int32_t ScriptedUnit::lastOutput() {
  std::lock_guard<std::mutex> lock(mu_);
  return lastOutput_;
}

int32_t ScriptedUnit::millisSinceStart() {
  return static_cast<int32_t>(std::chrono::duration_cast<Millis>(Clock::now() - start_).count());
}

void ScriptedUnit::note(const std::string& text) {
  const int32_t ms = millisSinceStart();
  std::lock_guard<std::mutex> lock(mu_);
  notes_.push_back(UnitNote{ms, text});
}

std::vector<UnitNote> ScriptedUnit::takeNotes() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<UnitNote> notes;
  notes.swap(notes_);
  return notes;
}

bool ScriptedUnit::failedLocked() const { return finished_ && !outcome_.ok && !outcome_.stopped; }

bool ScriptedUnit::failed(std::string* pReport) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!failedLocked()) return false;
  if (pReport != nullptr) *pReport = outcome_.report;
  return true;
}

bool ScriptedUnit::waitSilent(Millis timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return Clock::now() < silentUntil_; });
}

bool ScriptedUnit::waitWritten(size_t n, Millis timeout) const {
  const Clock::time_point until = Clock::now() + timeout;
  {
    // Both waits share one deadline. mu_ is let go before the second, since the peer's thread
    // needs it in onByte().
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_until(lock, until, [&] { return queued_ >= n; })) return false;
  }
  return peer_.waitSent(std::chrono::duration_cast<Millis>(until - Clock::now()));
}

bool ScriptedUnit::finished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return finished_;
}

bool ScriptedUnit::waitFinished(Millis timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return finished_; });
}

UnitScriptOutcome ScriptedUnit::outcome() const {
  std::lock_guard<std::mutex> lock(mu_);
  return outcome_;
}

}  // namespace buzzer
}  // namespace quorvi
