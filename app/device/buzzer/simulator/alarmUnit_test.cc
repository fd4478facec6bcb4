/*
 * Tests the settings parser, then the simulated unit through a real serial handle on its
 * pseudo-terminal. The line tests run as one sequence each: state and the answer count carry over
 * from step to step, so inserting an exchange shifts the later expectations.
 */
#include "app/device/buzzer/simulator/alarmUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/device/buzzer/simulator/deviceLine.h"

namespace quorvi {
namespace buzzer {
namespace {

using Millis = std::chrono::milliseconds;

TEST(AlarmUnitBehaviourTest, ParsesSettings) {
  AlarmUnitBehaviour b;
  std::string error;
  ASSERT_TRUE(parseAlarmUnitBehaviour("state=0x05,delay=50,extra=0xf0,drop=3,silent", &b, &error));
  EXPECT_EQ(0x05, b.state);
  EXPECT_EQ(50, b.delayMs);
  EXPECT_EQ(0xF0, b.extraBits);
  EXPECT_EQ(3, b.dropEvery);
  EXPECT_TRUE(b.silent);
  // b still holds the values from the call before, so this also shows that a successful parse
  // replaces the whole behaviour.
  ASSERT_TRUE(parseAlarmUnitBehaviour("", &b, &error));
  EXPECT_FALSE(b.silent);
  EXPECT_EQ(0, b.state);

  // 256 is one above a byte, 0x01 lies outside bits 4 to 7, and silent takes no value. The message
  // must quote the bad item.
  for (const char* bad : {"state=256", "state=", "extra=0x01", "delay=-1", "drop=x", "loud",
                          "silent=1", "state=5x"}) {
    EXPECT_FALSE(parseAlarmUnitBehaviour(bad, &b, &error)) << bad;
    EXPECT_NE(std::string::npos, error.find(bad)) << error;
  }
}

using Line = DeviceLine;

TEST(AlarmUnitTest, AnswersQueriesAndAppliesOutputs) {
  AlarmUnit unit;
  ASSERT_TRUE(unit.ok());
  Line line(unit.comstr());
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(0x00, line.exchange(0x00));
  EXPECT_EQ(0x0F, line.exchange(0x95));
  EXPECT_EQ(0x0F, line.exchange(0x00));
  EXPECT_EQ(0x0C, line.exchange(0x22));  // relay and alarm off, the others left alone
  unit.setExtraBits(0xF0);
  EXPECT_EQ(0xFC, line.exchange(0x00));
  EXPECT_EQ(0x0C, unit.state());  // extra bits are only in the answers
  // The length is given because the text holds zero bytes, which would end a plain C string.
  EXPECT_EQ(std::string("\x00\x95\x00\x22\x00", 5), unit.received());
}

TEST(AlarmUnitTest, MisbehavesOnRequest) {
  AlarmUnitBehaviour behaviour;
  behaviour.state = 0x01;
  behaviour.dropEvery = 2;
  AlarmUnit unit(behaviour);
  Line line(unit.comstr());
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(0x01, line.exchange(0x00));
  EXPECT_EQ(-1, line.exchange(0x00, 30));  // every second answer dropped
  // Third answer, so it is sent; the output byte that follows is the fourth and is dropped.
  EXPECT_EQ(0x01, line.exchange(0x00));
  // A dropped answer still applies the output byte.
  EXPECT_EQ(-1, line.exchange(0x02, 30));
  EXPECT_EQ(0x00, unit.state());

  unit.setDropEvery(0);
  unit.setSilent(true);
  EXPECT_EQ(-1, line.exchange(0x95, 30));
  EXPECT_EQ(0x00, unit.state());  // a silent unit takes no orders
  unit.setSilent(false);

  unit.setDelay(Millis(300));
  const auto start = std::chrono::steady_clock::now();
  // Gives up after 20 ms while the answer is due after 300, so the read below finds it.
  EXPECT_EQ(-1, line.exchange(0x00, 20));
  EXPECT_EQ(0x00, line.read(1000));  // the late answer
  EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(300));
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
