/*
 * Converts calendar times to and from German texts and log stamps, overrides the process's TZ for
 * a while, and sleeps. The format functions break the time down with TimeToLocal and write through
 * formatOut, or empty the out buffer when that fails. The parsers read numbers with sscanf and
 * pass them to makeTime, which does not check ranges; TimeCheckLog does that for log stamps.
 * g_kept carries the old TZ value from TimeZoneSet to TimeZoneRestore.
 */
#include "assets/lib/tesskit/xtime.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Formats into an out buffer of XTIME_TEXT_SIZE bytes.
__attribute__((format(printf, 2, 3))) void formatOut(char* out, const char* format, ...) {
  // Every format function accepts a null out buffer because of this check and the one in clear.
  if (out == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, XTIME_TEXT_SIZE, format, args);
  va_end(args);
}

void clear(char* out) {
  if (out) *out = '\0';
}

// The six numbers of a log stamp; returns how many were read.
int scanLog(const char* stamp, int v[6]) {
  if (stamp == nullptr) return 0;
  // On an empty text sscanf returns EOF, which is negative, so callers compare with the count they
  // need instead of testing for 0. Text behind the sixth number is ignored.
  return std::sscanf(stamp, "%d/%d/%d,%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

// Number i (0 month, 1 day, 2 year, 3 hour, 4 minute) of a log stamp.
int stampNumber(const char* stamp, int i) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  // Number i exists only when more than i were read: "01/02/2024" yields three, so asking for the
  // hour (3) gives 0.
  return scanLog(stamp, v) > i ? v[i] : 0;
}

// An isdst of -1 lets mktime decide on daylight saving, 0 declares the numbers standard time.
// mktime carries values out of range over, such as 32 January to 1 February, and returns -1 when
// it cannot convert.
time_t makeTime(int year, int month, int day, int hour, int minute, int second, int isdst) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  // struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = isdst;
  return mktime(&tm);
}

// The TZ value kept by TimeZoneSet.
struct KeptZone {
  bool kept = false;
  // Tells an unset TZ from one set to an empty text; the two are restored differently.
  bool hadValue = false;
  std::string value;
};
KeptZone g_kept;

const size_t kMaxZone = 63;

}  // namespace

// The zone settings are re-read first, as localtime does, so that a TZ
// changed in the environment takes effect (localtime_r alone may keep the
// zone it read first).
int TimeToLocal(time_t t, struct tm* pOut) {
  if (pOut == nullptr) return 0;
  tzset();
  return localtime_r(&t, pOut) != nullptr ? 1 : 0;
}

time_t TimeParseDE(const char* pszText) {
  int d, m, y, h, mi;
  if (pszText == nullptr || std::sscanf(pszText, "%d.%d.%d %d:%d", &d, &m, &y, &h, &mi) != 5)
    return static_cast<time_t>(-1);
  return makeTime(y, m, d, h, mi, 0, -1);
}

void TimeFormatDE(char* pszOut, time_t t) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) return clear(pszOut);
  formatOut(pszOut, "%02d.%02d.%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
            tm.tm_hour, tm.tm_min);
}

void TimeFormatDateDE(char* pszOut, time_t t) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) return clear(pszOut);
  formatOut(pszOut, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

void TimeFormatHM(char* pszOut, time_t t) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) return clear(pszOut);
  formatOut(pszOut, "%02d:%02d", tm.tm_hour, tm.tm_min);
}

void TimeFormatHMS(char* pszOut, time_t t) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) return clear(pszOut);
  formatOut(pszOut, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int TimeFormatDateTime(time_t t, char* pszDate, char* pszTime, int options) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) {
    clear(pszDate);
    clear(pszTime);
    return 0;
  }
  int year = tm.tm_year + 1900;
  if (pszDate) {
    if (options & XTIME_SHORT_YEAR) {
      // "%04d" gives at least four characters, so indexes 2 and 3 exist: 2024 gives "24".
      char digits[16];
      std::snprintf(digits, sizeof digits, "%04d", year);
      formatOut(pszDate, "%02d.%02d.%c%c", tm.tm_mday, tm.tm_mon + 1, digits[2], digits[3]);
    } else {
      formatOut(pszDate, "%02d.%02d.%d", tm.tm_mday, tm.tm_mon + 1, year);
    }
  }
  if (pszTime) {
    if (options & XTIME_SECONDS)
      formatOut(pszTime, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    else formatOut(pszTime, "%02d:%02d", tm.tm_hour, tm.tm_min);
  }
  return 1;
}

time_t TimeParseLog(const char* pszStamp) {
  int v[6];
  if (scanLog(pszStamp, v) != 6) return static_cast<time_t>(-1);
  // The stamp has the month first, so the indexes are reordered here.
  return makeTime(v[2], v[0], v[1], v[3], v[4], v[5], 0);
}

void TimeFormatLog(char* pszOut, time_t t) {
  struct tm tm;
  if (!TimeToLocal(t, &tm)) return clear(pszOut);
  formatOut(pszOut, "%02d/%02d/%04d,%02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int TimeCheckLog(const char* pszText) {
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int v[6];
  if (scanLog(pszText, v) != 6) return 0;
  int month = v[0], day = v[1], hour = v[3], minute = v[4], second = v[5];
  if (month < 1 || month > 12) return 0;
  // The month has to be checked before this line, since it indexes kDays.
  if (day < 1 || day > kDays[month - 1]) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  return 1;
}

int LogStampMonth(const char* pszStamp) { return stampNumber(pszStamp, 0); }
int LogStampDay(const char* pszStamp) { return stampNumber(pszStamp, 1); }
int LogStampYear(const char* pszStamp) { return stampNumber(pszStamp, 2); }
int LogStampHour(const char* pszStamp) { return stampNumber(pszStamp, 3); }
int LogStampMinute(const char* pszStamp) { return stampNumber(pszStamp, 4); }

int TimeZoneSet(const char* pszZone) {
  if (pszZone == nullptr) return 0;
  const char* old = std::getenv("TZ");
  // Filled in locally and stored only after setenv succeeded, so a failed call leaves an earlier
  // kept value alone. The old text is copied first because setenv may invalidate the pointer from
  // getenv.
  KeptZone kept;
  kept.kept = true;
  kept.hadValue = old != nullptr;
  if (old) kept.value = old;
  std::string zone(pszZone, strnlen(pszZone, kMaxZone));
  if (setenv("TZ", zone.c_str(), 1) != 0) return 0;
  // There is one slot: a second call before TimeZoneRestore keeps the first override instead of
  // the original value.
  g_kept = kept;
  tzset();
  return 1;
}

void TimeZoneRestore() {
  if (!g_kept.kept) return;
  if (g_kept.hadValue) setenv("TZ", g_kept.value.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  g_kept = KeptZone();
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  // The nanoseconds must stay below one billion: 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the next
  // round sleeps just the rest. Any other error ends the loop.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
