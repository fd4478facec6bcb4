// Calendar times and their two text forms: the German form
// "DD.MM.YYYY hh:mm" and the log stamp "MM/DD/YYYY,hh:mm:ss" (month first);
// a temporary time-zone override and millisecond sleeps. Times are the
// platform's seconds since 1970, broken down in local time.
//
// Out buffers of the format functions must hold XTIME_TEXT_SIZE bytes; a
// time the platform cannot convert leaves them empty. The time-zone override
// changes the process environment: one thread at a time.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XTIME_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XTIME_H_

#include <ctime>

// Size of the out buffers of the format functions: enough for every year
// localtime can produce.
#define XTIME_TEXT_SIZE 32

// Options of TimeFormatDateTime.
#define XTIME_SHORT_YEAR 0x01  // date "%02d.%02d.%c%c": two-digit year
#define XTIME_SECONDS 0x02     // time "%02d:%02d:%02d"

// t broken down in the local time zone that TZ names now (the zone settings
// are re-read first): 1, or 0 when the platform cannot convert t.
int TimeToLocal(time_t t, struct tm* pOut);

// "DD.MM.YYYY hh:mm" to a calendar time; the platform decides on daylight
// saving. (time_t)-1 when the text cannot be read or converted.
time_t TimeParseDE(const char* pszText);
// "%02d.%02d.%04d %02d:%02d" (day, month, year, hour, minute).
void TimeFormatDE(char* pszOut, time_t t);
// "%02d.%02d.%04d".
void TimeFormatDateDE(char* pszOut, time_t t);
// "%02d:%02d".
void TimeFormatHM(char* pszOut, time_t t);
// "%02d:%02d:%02d".
void TimeFormatHMS(char* pszOut, time_t t);
// Date "%02d.%02d.%d" and time "%02d:%02d", changed by the options above;
// either out may be null. 1, or 0 when the time cannot be converted.
int TimeFormatDateTime(time_t t, char* pszDate, char* pszTime, int options);

// A log stamp to a calendar time, taken as standard time (no daylight
// saving). (time_t)-1 when the text cannot be read or converted.
time_t TimeParseLog(const char* pszStamp);
// "%02d/%02d/%04d,%02d:%02d:%02d" (month, day, year, hour, minute, second).
void TimeFormatLog(char* pszOut, time_t t);
// 1 when all six numbers are read and lie in range (February has 29 days).
int TimeCheckLog(const char* pszText);
// One number of a log stamp; 0 when it cannot be read.
int LogStampYear(const char* pszStamp);
int LogStampMonth(const char* pszStamp);
int LogStampDay(const char* pszStamp);
int LogStampHour(const char* pszStamp);
int LogStampMinute(const char* pszStamp);

// Sets TZ to the zone (at most 63 characters are taken) and re-reads the
// zone settings, keeping the previous TZ value (or that there was none) for
// TimeZoneRestore. 0 for a null zone or when the environment cannot change.
int TimeZoneSet(const char* pszZone);
// Puts back the TZ value kept by TimeZoneSet (unsetting TZ when there was
// none) and forgets it; does nothing when nothing is kept.
void TimeZoneRestore();

void SleepMs(int milliseconds);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XTIME_H_
