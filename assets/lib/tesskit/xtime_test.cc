/*
 * Checks the time conversions, the TZ override and the sleep against fixed instants. The fixture
 * starts each test in UTC, so kMarch1 has one known text in every format; tests about other zones
 * switch TZ in their body. TZ belongs to the whole process, so these tests must not run in
 * parallel threads.
 */
#include "assets/lib/tesskit/xtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "testing/time_zone.h"

namespace {

// Runs each test in a fixed zone and puts the process's TZ back afterwards.
class TimeTest : public ::testing::Test {
 protected:
  // Changes the zone in the middle of a test, while zone_ stays responsible for the state before
  // the test.
  static void Zone(const char* tz) { quorvi::testing::ScopedTimeZone::Set(tz); }

 private:
  quorvi::testing::ScopedTimeZone zone_{"UTC0"};
};

// Central European zone with daylight saving, written as a POSIX rule so
// that no zone database is needed.
const char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// 1 March 2024, 08:05:09 UTC.
const time_t kMarch1 = 1709280309;

// 29 February passes even for 2023, because the check ignores the year. The row "01/01/2023,12:00"
// fails for having five numbers instead of six.
TEST_F(TimeTest, CheckLog) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"02/29/2023,12:00:00", 1},
      {"08/31/2023,00:00:00", 1},
      {"12/31/2023,23:59:59", 1},
      {"09/31/2023,00:00:00", 0},
      {"13/01/2023,00:00:00", 0},
      {"01/01/2023,24:00:00", 0},
      {"01/01/2023,12:00", 0},
      {"00/01/2023,12:00:00", 0},
      {"01/00/2023,12:00:00", 0},
      {"01/01/2023,12:60:00", 0},
      {"01/01/2023,12:00:60", 0},
      {"garbage", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeCheckLog(c.text), c.want) << c.text;
  EXPECT_EQ(TimeCheckLog(nullptr), 0);
}

TEST_F(TimeTest, FormatDateTimeOptions) {
  char date[XTIME_TEXT_SIZE], time[XTIME_TEXT_SIZE];
  ASSERT_EQ(TimeFormatDateTime(kMarch1, date, time, 0), 1);
  EXPECT_STREQ(date, "01.03.2024");
  EXPECT_STREQ(time, "08:05");
  ASSERT_EQ(TimeFormatDateTime(kMarch1, date, time, XTIME_SHORT_YEAR | XTIME_SECONDS), 1);
  EXPECT_STREQ(date, "01.03.24");
  EXPECT_STREQ(time, "08:05:09");
  // A null date buffer is skipped and the time is still written.
  EXPECT_EQ(TimeFormatDateTime(kMarch1, nullptr, time, XTIME_SECONDS), 1);
  EXPECT_STREQ(time, "08:05:09");
}

TEST_F(TimeTest, FormatsInUtc) {
  char out[XTIME_TEXT_SIZE];
  TimeFormatDE(out, kMarch1);
  EXPECT_STREQ(out, "01.03.2024 08:05");
  TimeFormatDateDE(out, kMarch1);
  EXPECT_STREQ(out, "01.03.2024");
  TimeFormatHM(out, kMarch1);
  EXPECT_STREQ(out, "08:05");
  TimeFormatHMS(out, kMarch1);
  EXPECT_STREQ(out, "08:05:09");
  TimeFormatLog(out, kMarch1);
  EXPECT_STREQ(out, "03/01/2024,08:05:09");
  EXPECT_EQ(TimeParseLog("03/01/2024,08:05:09"), kMarch1);
  // The German text has no seconds, so parsing it loses the 9 seconds of kMarch1.
  EXPECT_EQ(TimeParseDE("01.03.2024 08:05"), kMarch1 - 9);
}

TEST_F(TimeTest, UnconvertibleTimeLeavesOutEmpty) {
  if (sizeof(time_t) < 8) GTEST_SKIP() << "every 32-bit time converts";
  // The old content shows that a failed conversion empties the buffer instead of leaving it alone.
  char out[XTIME_TEXT_SIZE] = "old";
  char date[XTIME_TEXT_SIZE] = "old";
  // The year of this time does not fit the int in struct tm, so localtime_r fails.
  time_t huge = std::numeric_limits<time_t>::max();
  TimeFormatLog(out, huge);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(TimeFormatDateTime(huge, date, nullptr, 0), 0);
  EXPECT_STREQ(date, "");
}

TEST_F(TimeTest, DaylightSavingZone) {
  // In a POSIX rule "CET-1" means one hour ahead of UTC. Summer time runs from the last Sunday in
  // March to the last Sunday in October.
  Zone(kBerlin);
  // 1 July 2024: the German text follows the platform (summer time, UTC+2);
  // a log stamp is standard time (UTC+1).
  EXPECT_EQ(TimeParseDE("01.07.2024 12:00"), 1719828000);
  // Noon in standard time is 11:00 UTC and noon in summer time 10:00 UTC, so this result is 3600
  // seconds later than the one above.
  EXPECT_EQ(TimeParseLog("07/01/2024,12:00:00"), 1719831600);
  char out[XTIME_TEXT_SIZE];
  TimeFormatDE(out, 1719828000);
  EXPECT_STREQ(out, "01.07.2024 12:00");
  // Winter: both agree.
  EXPECT_EQ(TimeParseDE("15.01.2024 12:00"), TimeParseLog("01/15/2024,12:00:00"));
}

TEST_F(TimeTest, FormatsFollowATzChangedInTheEnvironment) {
  // TZ set without tzset: formatting and parsing both use the new zone.
  setenv("TZ", kBerlin, 1);
  char out[XTIME_TEXT_SIZE];
  TimeFormatHM(out, kMarch1);
  // On 1 March summer time has not begun, so 08:05 UTC is shown one hour later.
  EXPECT_STREQ(out, "09:05");
  EXPECT_EQ(TimeParseLog("03/01/2024,09:05:09"), kMarch1);
}

// Too few numbers make the whole parse fail; no missing part is filled in.
TEST_F(TimeTest, BadTextsParseToMinusOne) {
  EXPECT_EQ(TimeParseDE("1.2"), static_cast<time_t>(-1));
  EXPECT_EQ(TimeParseDE(nullptr), static_cast<time_t>(-1));
  EXPECT_EQ(TimeParseLog("01/02/2024"), static_cast<time_t>(-1));
}

TEST_F(TimeTest, StampNumbers) {
  const char* s = "01/02/2024,10:45:59";
  EXPECT_EQ(LogStampMonth(s), 1);
  EXPECT_EQ(LogStampDay(s), 2);
  EXPECT_EQ(LogStampYear(s), 2024);
  EXPECT_EQ(LogStampHour(s), 10);
  EXPECT_EQ(LogStampMinute(s), 45);
  // The stamp getters work on partial stamps: a number counts once it and all those before it were
  // read. The date alone gives no hour.
  EXPECT_EQ(LogStampHour("01/02/2024"), 0);
  EXPECT_EQ(LogStampMinute("01/02/2024,10"), 0);
  EXPECT_EQ(LogStampYear("x"), 0);
  EXPECT_EQ(LogStampYear(nullptr), 0);
}

TEST_F(TimeTest, ZoneOverrideAndRestore) {
  EXPECT_EQ(TimeZoneSet(nullptr), 0);
  // The value kept here is the fixture's "UTC0", which the restore below must bring back.
  ASSERT_EQ(TimeZoneSet(kBerlin), 1);
  EXPECT_STREQ(std::getenv("TZ"), kBerlin);
  char out[XTIME_TEXT_SIZE];
  TimeFormatHM(out, kMarch1);
  EXPECT_STREQ(out, "09:05");
  TimeZoneRestore();
  EXPECT_STREQ(std::getenv("TZ"), "UTC0");
  TimeFormatHM(out, kMarch1);
  EXPECT_STREQ(out, "08:05");
  // Nothing kept any more: a second restore changes nothing.
  Zone("EST5");
  TimeZoneRestore();
  EXPECT_STREQ(std::getenv("TZ"), "EST5");
}

// The variable has to be gone afterwards; an empty TZ would not give a null pointer.
TEST_F(TimeTest, RestoreOfAnUnsetZoneUnsetsIt) {
  unsetenv("TZ");
  ASSERT_EQ(TimeZoneSet("UTC0"), 1);
  TimeZoneRestore();
  EXPECT_EQ(std::getenv("TZ"), nullptr);
}

// The limit of 63 characters applies to the new zone only; the previous value must come back in
// full length.
TEST_F(TimeTest, LongZonesAreCutAndKeptWhole) {
  std::string longZone(100, 'A');
  const std::string previous = "Europe/LongNameOfMoreThanThirtyOneChars";
  Zone(previous.c_str());
  ASSERT_EQ(TimeZoneSet(longZone.c_str()), 1);
  EXPECT_EQ(std::string(std::getenv("TZ")), longZone.substr(0, 63));
  TimeZoneRestore();
  EXPECT_EQ(std::string(std::getenv("TZ")), previous);
}

TEST_F(TimeTest, SleepMs) {
  auto start = std::chrono::steady_clock::now();
  SleepMs(30);
  // Only the lower bound is checked, since a busy machine may wake the thread later. The steady
  // clock is not affected by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
