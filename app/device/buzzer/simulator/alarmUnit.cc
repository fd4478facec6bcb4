#include "app/device/buzzer/simulator/alarmUnit.h"

#include <charconv>
#include <sstream>
#include <system_error>

#include "app/device/buzzer/protocol/alarmProtocol.h"

namespace quorvi {
namespace buzzer {

namespace {

constexpr uint8_t kExtraBitsMask = 0xF0;

// A setting's number: decimal, or hexadecimal after 0x, within [lo, hi].
bool parseNumber(const std::string& text, int32_t lo, int32_t hi, int32_t* pValue) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  int32_t value = 0;
  const std::from_chars_result result = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || result.ec != std::errc() || result.ptr != last) return false;
  if (value < lo || value > hi) return false;
  *pValue = value;
  return true;
}

}  // namespace

bool parseAlarmUnitBehaviour(const std::string& text, AlarmUnitBehaviour* pBehaviour,
                             std::string* pError) {
  AlarmUnitBehaviour behaviour;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    int32_t number = 0;
    bool good = true;
    if (key == "silent" && eq == std::string::npos) {
      behaviour.silent = true;
    } else if (key == "state") {
      good = parseNumber(value, 0, 0xFF, &number);
      behaviour.state = static_cast<uint8_t>(number);
    } else if (key == "delay") {
      good = parseNumber(value, 0, 60000, &number);
      behaviour.delayMs = static_cast<int32_t>(number);
    } else if (key == "extra") {
      good = parseNumber(value, 0, 0xFF, &number) && (number & ~kExtraBitsMask) == 0;
      behaviour.extraBits = static_cast<uint8_t>(number);
    } else if (key == "drop") {
      good = parseNumber(value, 0, 1000000, &number);
      behaviour.dropEvery = static_cast<int32_t>(number);
    } else {
      good = false;
    }
    if (!good) {
      *pError = "bad alarm unit setting '" + item +
                "' (use state=BYTE, delay=MS, extra=BITS4-7, drop=N, silent)";
      return false;
    }
  }
  *pBehaviour = behaviour;
  return true;
}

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
      if (dropEvery_ <= 0 || answers_ % static_cast<uint64_t>(dropEvery_) != 0) {
        answer = state_ | extraBits_;
      }
    }
  }
  if (observer) observer(in, answer);
  return answer < 0 ? std::string() : std::string(1, static_cast<char>(answer));
}

}  // namespace buzzer
}  // namespace quorvi
