// The alarm unit's one-byte protocol: the query byte, the state byte the unit
// answers with, and the output bytes that switch its four outputs. Shared by
// the device and by the simulated unit, so both sides read the same table.
#ifndef QUORVI_APP_DEVICE_BUZZER_PROTOCOL_ALARMPROTOCOL_H_
#define QUORVI_APP_DEVICE_BUZZER_PROTOCOL_ALARMPROTOCOL_H_

#include <cstdint>

namespace quorvi {
namespace buzzer {

// Asks for the state byte; as an output byte it orders nothing.
constexpr uint8_t kQueryByte = 0x00;

// State byte: one bit per output, 1 = active. Bits 4 to 7 carry nothing.
constexpr uint8_t kStateAlarm = 0x01;
constexpr uint8_t kStateRelay = 0x02;
constexpr uint8_t kStateMute = 0x04;
constexpr uint8_t kStateHighFreq = 0x08;

// Output byte: an on bit and an off bit per output; both clear = no order.
struct OutputBits {
  uint8_t on;
  uint8_t off;
  uint8_t state;  // the state bit the output drives
};
constexpr OutputBits kHighFreqBits = {0x80, 0x40, kStateHighFreq};
constexpr OutputBits kRelayBits = {0x10, 0x20, kStateRelay};
constexpr OutputBits kMuteBits = {0x04, 0x08, kStateMute};
constexpr OutputBits kAlarmBits = {0x01, 0x02, kStateAlarm};
constexpr OutputBits kAllOutputs[] = {kHighFreqBits, kRelayBits, kMuteBits, kAlarmBits};

// The bit that orders one output on or off.
constexpr uint8_t orderBit(const OutputBits& bits, bool on) { return on ? bits.on : bits.off; }

// Orders all four outputs (the configuration write).
constexpr uint8_t fullOutputByte(bool highFreq, bool relay, bool mute, bool alarm) {
  return static_cast<uint8_t>(orderBit(kHighFreqBits, highFreq) | orderBit(kRelayBits, relay) |
                              orderBit(kMuteBits, mute) | orderBit(kAlarmBits, alarm));
}

// Orders relay and alarm, mute off, and leaves the high-frequency mode alone
// (the "set" control request).
constexpr uint8_t controlOutputByte(bool relay, bool alarm) {
  return static_cast<uint8_t>(orderBit(kRelayBits, relay) | orderBit(kMuteBits, false) |
                              orderBit(kAlarmBits, alarm));
}

// The unit's side: the state after applying an output byte. An output whose
// two bits are both clear, or both set, keeps its state; bits 4 to 7 of the
// state stay as they are.
constexpr uint8_t applyOutputByte(uint8_t state, uint8_t output) {
  for (const OutputBits& bits : kAllOutputs) {
    const bool on = (output & bits.on) != 0;
    const bool off = (output & bits.off) != 0;
    if (on && !off) state = static_cast<uint8_t>(state | bits.state);
    if (off && !on) state = static_cast<uint8_t>(state & ~bits.state);
  }
  return state;
}

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_PROTOCOL_ALARMPROTOCOL_H_
