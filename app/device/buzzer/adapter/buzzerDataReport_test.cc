#include "app/device/buzzer/adapter/buzzerDataReport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "testing/time_zone.h"

namespace quorvi {
namespace buzzer {
namespace {

// 07.03.2024 14:05:09 UTC
constexpr time_t kReportTime = 1709820309;

BSONObject fromJson(const std::string& json) {
  BSONBuilder builder;
  EXPECT_TRUE(builder.fromJSON(json.c_str()).ok()) << json;
  return builder.toObject(false);
}

// The report times below are read in UTC.
class BuzzerDataReportTest : public ::testing::Test {
 private:
  quorvi::testing::ScopedTimeZone zone_{"UTC"};
};

TEST_F(BuzzerDataReportTest, DocumentHoldsBothSectionsInOrder) {
  struct Case {
    const char* config;
    uint32_t state;
    const char* json;
  };
  const Case cases[] = {
      {"{\"name\": \"hall\"}", 0xF5,
       "{ \"report\" : { \"name\" : \"hall\", \"time\" : \"07.03.2024 14:05\", \"refresh\" : 10, "
       "\"_platform\" : \"kv920\" }, \"buzzer\" : { \"HIGHFREQ\" : 0, \"MUTE\" : 1, "
       "\"RELAIS\" : 0, \"BUZZER_ALARM\" : 1 } }"},
      // A name that is not a string is reported empty.
      {"{\"name\": 5}", 0x0A,
       "{ \"report\" : { \"name\" : \"\", \"time\" : \"07.03.2024 14:05\", \"refresh\" : 10, "
       "\"_platform\" : \"kv920\" }, \"buzzer\" : { \"HIGHFREQ\" : 1, \"MUTE\" : 0, "
       "\"RELAIS\" : 1, \"BUZZER_ALARM\" : 0 } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    GuardedDocument config;
    config.replace(fromJson(c.config));
    BuzzerDataReport report(&c.state, &config, kReportTime);
    ASSERT_TRUE(report.fillReport().ok());
    BSONObject doc;
    ASSERT_TRUE(report.GetDocument(&doc));
    EXPECT_EQ(c.json, doc.toJSON());
    // Every number is a 32-bit integer.
    for (const char* path : {"report.refresh", "buzzer.HIGHFREQ", "buzzer.MUTE", "buzzer.RELAIS",
                             "buzzer.BUZZER_ALARM"}) {
      EXPECT_EQ(BSON_TYPE_INT32, doc.get(path).type()) << path;
    }
  }
}

// The report's bytes as the device has always written them: the hosts
// compare and store them, so they must not move by a byte.
TEST_F(BuzzerDataReportTest, DocumentBytesStayAsTheyWere) {
  const uint8_t expected[] = {
      0xb6, 0x00, 0x00, 0x00, 0x03, 0x72, 0x65, 0x70, 0x6f, 0x72, 0x74, 0x00, 0x66, 0x00,
      0x00, 0x00, 0x02, 0x6e, 0x61, 0x6d, 0x65, 0x00, 0x1a, 0x00, 0x00, 0x00, 0x42, 0x75,
      0x7a, 0x7a, 0x65, 0x72, 0x20, 0x69, 0x6e, 0x20, 0x74, 0x68, 0x65, 0x20, 0x73, 0x65,
      0x72, 0x76, 0x65, 0x72, 0x20, 0x72, 0x6f, 0x6f, 0x6d, 0x00, 0x02, 0x74, 0x69, 0x6d,
      0x65, 0x00, 0x11, 0x00, 0x00, 0x00, 0x30, 0x37, 0x2e, 0x30, 0x33, 0x2e, 0x32, 0x30,
      0x32, 0x34, 0x20, 0x31, 0x34, 0x3a, 0x30, 0x35, 0x00, 0x10, 0x72, 0x65, 0x66, 0x72,
      0x65, 0x73, 0x68, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x02, 0x5f, 0x70, 0x6c, 0x61, 0x74,
      0x66, 0x6f, 0x72, 0x6d, 0x00, 0x06, 0x00, 0x00, 0x00, 0x6b, 0x76, 0x39, 0x32, 0x30,
      0x00, 0x00, 0x03, 0x62, 0x75, 0x7a, 0x7a, 0x65, 0x72, 0x00, 0x3b, 0x00, 0x00, 0x00,
      0x10, 0x48, 0x49, 0x47, 0x48, 0x46, 0x52, 0x45, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x4d, 0x55, 0x54, 0x45, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x52, 0x45, 0x4c,
      0x41, 0x49, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x42, 0x55, 0x5a, 0x5a, 0x45,
      0x52, 0x5f, 0x41, 0x4c, 0x41, 0x52, 0x4d, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  GuardedDocument config;
  config.replace(
      fromJson("{\"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"Buzzer in the server room\"}"));
  const uint32_t state = 0x05;
  BuzzerDataReport report(&state, &config, kReportTime);
  ASSERT_TRUE(report.fillReport().ok());
  BSONObject doc;
  ASSERT_TRUE(report.GetDocument(&doc));
  EXPECT_EQ(std::vector<uint8_t>(expected, expected + sizeof expected),
            std::vector<uint8_t>(doc.data(), doc.data() + doc.size()));
}

// The change check over a run of polls: only the four output bits count,
// the kept copy is the last changed section, and a copy someone else still
// holds is never written over when the next change is kept.
TEST_F(BuzzerDataReportTest, ChangeCheckKeepsTheLastChangedSection) {
  GuardedDocument config;
  config.replace(fromJson("{\"name\": \"hall\"}"));
  struct Poll {
    uint32_t state;
    bool changed;
  };
  const Poll polls[] = {
      {0x05, true},   // first report
      {0x05, false},  // same outputs
      {0xF5, false},  // bits 4 to 7 are not in the report
      {0x07, true},   // relay on
      {0x0F, true},   // high frequency on
      {0x0F, false},
  };
  BSONObject last;
  BSONObject held;  // a copy of the kept section taken by someone else
  uint32_t heldState = 0;
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.state);
    BuzzerDataReport report(&poll.state, &config, kReportTime);
    ASSERT_TRUE(report.fillReport().ok());
    EXPECT_EQ(poll.changed, report.takeSectionIfChanged(&last));
    BSONObject doc;
    ASSERT_TRUE(report.GetDocument(&doc));
    EXPECT_TRUE(last == doc.getObject("buzzer", true));
    if (!held.isNull()) {
      EXPECT_EQ((heldState & kStateRelay) ? 1 : 0, held.getInt32("RELAIS", -1));
      EXPECT_EQ((heldState & kStateHighFreq) ? 1 : 0, held.getInt32("HIGHFREQ", -1));
    }
    if (poll.changed) {
      held = last;
      heldState = poll.state;
    }
  }
  // The kept copy is independent of the report it came from.
  EXPECT_EQ(1, last.getInt32("HIGHFREQ", -1));
}

TEST_F(BuzzerDataReportTest, TimeText) {
  EXPECT_EQ("07.03.2024 14:05", reportTimeText(kReportTime));
  EXPECT_EQ("01.01.1970 00:00", reportTimeText(0));
  // Beyond what local time can convert (only a 64-bit time_t gets there):
  // empty.
  if (sizeof(time_t) == 8) {
    EXPECT_EQ("", reportTimeText(std::numeric_limits<time_t>::max()));
  }
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
