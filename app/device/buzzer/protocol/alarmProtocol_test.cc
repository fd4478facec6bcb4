/*
 * Checks the protocol's byte arithmetic from both ends: the output bytes a sender builds, and the
 * state a unit reaches when it applies them. The expected values are written out in hexadecimal
 * instead of being derived from the bit tables, so an altered bit in those tables fails here. No
 * line or unit is involved.
 */
#include "app/device/buzzer/protocol/alarmProtocol.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace buzzer {
namespace {

TEST(AlarmProtocolTest, OutputBytes) {
  struct Case {
    uint8_t byte;
    uint8_t expected;
  };
  // High frequency and mute on, relay and alarm off, gives 0x80 | 0x20 | 0x04 | 0x02 = 0xA6.
  const Case cases[] = {
      {fullOutputByte(false, false, false, false), 0x6A},
      {fullOutputByte(true, true, true, true), 0x95},
      {fullOutputByte(true, false, false, false), 0xAA},
      {fullOutputByte(true, false, true, false), 0xA6},
      {controlOutputByte(true, true), 0x19},
      {controlOutputByte(false, false), 0x2A},
      {controlOutputByte(true, false), 0x1A},
      {controlOutputByte(false, true), 0x29},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.byte);
}

TEST(AlarmProtocolTest, UnitAppliesOrdersPerOutput) {
  struct Case {
    uint8_t state;
    uint8_t output;
    uint8_t expected;
  };
  // In 0xD0 the two high-frequency bits cancel out and only 0x10 is left to act, which sets the
  // relay's state bit 0x02.
  const Case cases[] = {
      {0x00, kQueryByte, 0x00},  // no order at all
      {0x0F, kQueryByte, 0x0F},
      {0x00, 0x95, 0x0F},                             // all on
      {0x0F, 0x6A, 0x00},                             // all off
      {0x08, controlOutputByte(true, true), 0x0B},    // high frequency untouched
      {0x04, controlOutputByte(false, false), 0x00},  // mute ordered off
      {0x00, 0x80 | 0x40 | 0x10, 0x02},               // both bits set: no order
      {0xF1, 0x02, 0xF0},                             // bits 4 to 7 stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, applyOutputByte(c.state, c.output))
        << std::hex << int(c.state) << " " << int(c.output);
  }
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
