/*
 * Turns a settings text into a behaviour and plays the unit from it. Each byte read from the line
 * goes through respond(), which applies it to the state and chooses the answer under the mutex.
 * The setters take the same mutex, so they can change the unit while it is answering; the delay
 * alone lives in the peer's responder.
 */
#include "app/device/buzzer/simulator/alarmUnit.h"

#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "app/device/buzzer/simulator/settingText.h"

namespace quorvi {
namespace buzzer {

namespace {

constexpr uint8_t kExtraBitsMask = 0xF0;

}  // namespace

bool parseAlarmUnitBehaviour(const std::string& text, AlarmUnitBehaviour* pBehaviour,
                             std::string* pError) {
  // Filled locally and copied out only after the last item, so a bad item leaves the caller's
  // behaviour as it was.
  AlarmUnitBehaviour behaviour;
  for (const SettingItem& item : splitSettings(text)) {
    const std::string& key = item.name;
    int32_t number = 0;
    bool good = true;
    if (key == "silent" && !item.hasValue) {
      behaviour.silent = true;
    } else if (key == "state") {
      good = parseSettingNumber(item.value, 0, 0xFF, &number);
      behaviour.state = static_cast<uint8_t>(number);
    } else if (key == "delay") {
      good = parseSettingNumber(item.value, 0, 60000, &number);
      behaviour.delayMs = number;
    } else if (key == "extra") {
      // Bits outside the mask are refused here, not cut off: 0x01 & ~0xF0 leaves 1 and fails, 0xF0
      // leaves 0 and passes.
      good = parseSettingNumber(item.value, 0, 0xFF, &number) && (number & ~kExtraBitsMask) == 0;
      behaviour.extraBits = static_cast<uint8_t>(number);
    } else if (key == "drop") {
      good = parseSettingNumber(item.value, 0, 1000000, &number);
      behaviour.dropEvery = number;
    } else {
      good = false;
    }
    if (!good) {
      *pError = "bad alarm unit setting '" + item.text +
                "' (use state=BYTE, delay=MS, extra=BITS4-7, drop=N, silent)";
      return false;
    }
  }
  *pBehaviour = behaviour;
  return true;
}

// Masks the extra bits again because a behaviour can be filled in without the parser. The
// setDelay() call is what installs the responder, so it is needed for a delay of 0 too.
AlarmUnit::AlarmUnit(const AlarmUnitBehaviour& behaviour)
    : state_(behaviour.state),
      extraBits_(behaviour.extraBits & kExtraBitsMask),
      dropEvery_(behaviour.dropEvery),
      silent_(behaviour.silent) {
  setDelay(Millis(behaviour.delayMs));
}

uint8_t AlarmUnit::state() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

void AlarmUnit::setState(uint8_t state) {
  std::lock_guard<std::mutex> lock(mu_);
  state_ = state;
}

void AlarmUnit::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_ = silent;
}

void AlarmUnit::setDelay(Millis delay) {
  // The responder holds this, so the unit must stay at its address; copying is deleted.
  peer_.setResponder([this](uint8_t in) { return respond(in); }, delay);
}

void AlarmUnit::setExtraBits(uint8_t extraBits) {
  std::lock_guard<std::mutex> lock(mu_);
  extraBits_ = extraBits & kExtraBitsMask;
}

void AlarmUnit::setDropEvery(int32_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  dropEvery_ = n;
}

void AlarmUnit::setObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  observer_ = std::move(observer);
}

std::string AlarmUnit::respond(uint8_t in) {
  Observer observer;
  int answer = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    observer = observer_;
    if (!silent_) {
      state_ = applyOutputByte(state_, in);
      ++answers_;
      // With dropEvery_ 3, answers 3, 6 and 9 are left out. The test for <= 0 also keeps the
      // modulo from dividing by zero. Bytes read while silent do not count.
      if (dropEvery_ <= 0 || answers_ % static_cast<uint64_t>(dropEvery_) != 0) {
        answer = state_ | extraBits_;
      }
    }
  }
  // Runs on a copy with the lock released, so an observer may call state() or a setter without
  // deadlock.
  if (observer) observer(in, answer);
  // -1 means no answer, which keeps it apart from the valid state byte 0x00.
  return answer < 0 ? std::string() : std::string(1, static_cast<char>(answer));
}

}  // namespace buzzer
}  // namespace quorvi
