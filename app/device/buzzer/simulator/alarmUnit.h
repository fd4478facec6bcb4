// A simulated alarm unit on a pseudo-terminal. It answers the query byte
// with its state byte and applies output bytes (per output: on bit, off bit,
// both clear = no order) before answering with the new state. It can be told
// to stay silent, answer late, set extra bits 4 to 7 in its answers, or drop
// every n-th answer. The device under test opens path() like a serial port.
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_ALARMUNIT_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_ALARMUNIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/device/buzzer/simulator/simulatedUnit.h"
#include "assets/lib/serial/ptypeer.h"

namespace quorvi {
namespace buzzer {

// How the unit behaves; the text form is a comma-separated list such as
// "state=0x05,delay=50,extra=0xf0,drop=3,silent".
struct AlarmUnitBehaviour {
  uint8_t state = 0;      // outputs at start (bits 0 to 3)
  bool silent = false;    // reads everything, answers nothing
  int32_t delayMs = 0;    // answer this late
  uint8_t extraBits = 0;  // OR-ed into every answer (bits 4 to 7 only)
  int32_t dropEvery = 0;  // leave out every n-th answer; 0 = never
};

// Parses the text form; false with a message on bad text. An empty text is
// the default behaviour.
bool parseAlarmUnitBehaviour(const std::string& text, AlarmUnitBehaviour* pBehaviour,
                             std::string* pError);

class AlarmUnit : public SimulatedUnit {
 public:
  using Millis = std::chrono::milliseconds;
  // Called on the unit's thread for every byte read: the byte, and the
  // answer sent (-1 for none).
  using Observer = std::function<void(uint8_t in, int answer)>;

  explicit AlarmUnit(const AlarmUnitBehaviour& behaviour = AlarmUnitBehaviour());
  AlarmUnit(const AlarmUnit&) = delete;
  AlarmUnit& operator=(const AlarmUnit&) = delete;

  bool ok() const override { return peer_.ok(); }
  const std::string& path() const override { return peer_.path(); }

  uint8_t state() const;
  void setState(uint8_t state);
  void setSilent(bool silent);
  void setDelay(Millis delay);
  void setExtraBits(uint8_t extraBits);
  void setDropEvery(int32_t n);
  void setObserver(Observer observer);

  // Every byte the unit has read so far, and a wait for the n-th.
  std::string received() const { return peer_.received(); }
  bool waitReceived(size_t n, Millis timeout) const { return peer_.waitReceived(n, timeout); }
  // Sends bytes nobody asked for (a babbling unit).
  void babble(const std::string& bytes) { peer_.send(bytes); }

 private:
  std::string respond(uint8_t in);

  mutable std::mutex mu_;
  uint8_t state_;
  uint8_t extraBits_;
  int32_t dropEvery_;
  bool silent_;
  uint64_t answers_ = 0;
  Observer observer_;
  // Last: its thread calls respond() and must stop before the rest goes.
  testing::PtyPeer peer_;
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_ALARMUNIT_H_
