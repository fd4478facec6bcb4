#include "app/device/buzzer/adapter/buzzerDataReport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <limits>
#include <string>

#include "app/common/document/document.h"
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
