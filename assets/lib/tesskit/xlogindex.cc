/*
 * Scans a log once into a list of day records, then answers time searches from that list without
 * touching the file. LogIndexBuild turns the first two fields of each line into a Moment and
 * stores the line's position and length under its hour group. The searches from either end compare
 * the wanted time with the last or first record, and settle it there or pass it to find. Unused
 * entries are -1 throughout, and the counting helpers rely on entries being filled from the front
 * without gaps.
 */
#include "assets/lib/tesskit/xlogindex.h"

#include <cstring>
#include <memory>
#include <new>
#include <tuple>

#include "assets/lib/tesskit/xtext.h"
#include "assets/lib/tesskit/xtime.h"

namespace {

// Field buffers of the stamp fields: at most 255 characters each.
const int kFieldSize = 256;

// A point in time down to the minute, as the index compares them.
struct Moment {
  int year, month, day, hour, minute;
  bool sameDate(const LogDayIndex& d) const {
    return d.year == year && d.month == month && d.day == day;
  }
  // std::tie compares left to right, so the order from year to minute makes the comparison
  // chronological.
  auto tie() const { return std::tie(year, month, day, hour, minute); }
};

Moment momentOf(const char* stamp) {
  return Moment{LogStampYear(stamp), LogStampMonth(stamp), LogStampDay(stamp), LogStampHour(stamp),
                LogStampMinute(stamp)};
}

// The first line of a day record.
Moment firstMoment(const LogDayIndex& d) {
  // Needs the first group and slot filled, which LogIndexBuild does as soon as it opens a record.
  return Moment{d.year, d.month, d.day, d.hours[0], d.slots[0][0].minute};
}

// Setting all bytes to 0xFF makes each int32_t field -1.
void makeFresh(LogDayIndex* d) { std::memset(d, 0xFF, sizeof *d); }

// False for a fresh record, which keeps the builder from appending one before the first dated
// line.
bool hasDate(const LogDayIndex& d) { return d.year != -1 && d.month != -1 && d.day != -1; }

// Reads one line as LogReadLine does and reports in *consumed the bytes it
// took from the file, line feed included.
int readLine(FILE* f, char* buf, int size, int32_t* consumed) {
  int stored = 0;
  int32_t taken = 0;
  for (int c; (c = std::getc(f)) != EOF;) {
    ++taken;
    if (c == '\n') break;
    // A full buffer does not end the loop, so the next call starts on a new line. With size 4,
    // "abcdefgh\n" stores "abc", returns 3 and consumes 9.
    if (stored < size - 1) buf[stored++] = static_cast<char>(c);
  }
  buf[stored] = '\0';
  if (consumed) *consumed = taken;
  return stored;
}

// Copies each record of the index in turn into one buffer.
class DayWalk {
 public:
  explicit DayWalk(XMEMLIST* index)
      : index_(index), node_(XMemListGetHead(index)), day_(new (std::nothrow) LogDayIndex) {}
  // The returned record is overwritten by the next call. A failed allocation looks like the end of
  // the list.
  const LogDayIndex* next() {
    if (node_ == nullptr || !day_) return nullptr;
    // Copies the current node and returns its successor, so node_ is one ahead of the record
    // handed out.
    node_ = XMemListGetNext(index_, node_, day_.get());
    return day_.get();
  }

 private:
  XMEMLIST* index_;
  XMEMLISTNODE* node_;
  std::unique_ptr<LogDayIndex> day_;
};

int usedSlots(const LogDayIndex& d, int group) {
  int n = 0;
  while (n < LOG_SLOTS && d.slots[group][n].minute != -1) ++n;
  return n;
}

int usedGroups(const LogDayIndex& d) {
  int n = 0;
  while (n < LOG_HOURS && d.hours[n] != -1) ++n;
  return n;
}

// Prefers an exact minute, then the same hour, then another hour of that date, then the month,
// then the year.
int find(XMEMLIST* index, const Moment& w, LogLineRef* ref) {
  bool found = false;
  LogLineRef candidate;
  DayWalk walk(index);
  for (const LogDayIndex* d; (d = walk.next()) != nullptr;) {
    // Keeps walking after a match, since one date can span several records.
    if (!w.sameDate(*d)) continue;
    int groups = usedGroups(*d);
    for (int g = 0; g < groups; ++g) {
      if (d->hours[g] != w.hour) continue;
      int slots = usedSlots(*d, g);
      // The exact pass covers the whole group first, because minutes need not ascend.
      for (int s = 0; s < slots; ++s) {
        if (d->slots[g][s].minute == w.minute) {
          *ref = d->slots[g][s];
          return 1;
        }
      }
      for (int s = 0; s < slots; ++s) {
        // The last earlier minute wins: for 10:45 and minutes 0 and 1, the candidate is 1. If the
        // first slot is already later, it is returned at once.
        if (d->slots[g][s].minute < w.minute) {
          candidate = d->slots[g][s];
          found = true;
        } else if (!found) {
          *ref = d->slots[g][s];
          return 1;
        }
      }
    }
    // A candidate rules out the hour fallback, but a later record of the date may still hold the
    // exact minute.
    if (found) continue;
    for (int g = 0; g < groups; ++g) {
      if (d->hours[g] > w.hour) {
        *ref = d->slots[g][0];
        return 1;
      }
      // For 12:00 and hours 10 and 11, the first line of hour 10 becomes the candidate.
      if (d->hours[g] < w.hour) {
        candidate = d->slots[g][0];
        found = true;
        break;
      }
    }
  }
  if (found) {
    *ref = candidate;
    return 1;
  }
  // Nothing on that date: the first day of the month, else of the year.
  for (int sameMonth = 1; sameMonth >= 0; --sameMonth) {
    DayWalk again(index);
    for (const LogDayIndex* d; (d = again.next()) != nullptr;) {
      // The first pass requires the month too; the second accepts any record of the year.
      if (d->year == w.year && (!sameMonth || d->month == w.month)) {
        *ref = d->slots[0][0];
        return 1;
      }
    }
  }
  return 0;
}

bool lastDay(XMEMLIST* index, LogDayIndex* out) {
  return index != nullptr && XMemListGetTailData(index, out) != 0;
}

}  // namespace

int LogReadLine(FILE* pFile, char* pszBuf, int size) {
  if (pFile == nullptr || pszBuf == nullptr || size <= 0) return 0;
  return readLine(pFile, pszBuf, size, nullptr);
}

XMEMLIST* LogIndexBuild(FILE* pFile) {
  if (pFile == nullptr) return nullptr;
  std::rewind(pFile);
  std::unique_ptr<char[]> line(new (std::nothrow) char[LOG_LINE_SIZE]);
  std::unique_ptr<LogDayIndex> cur(new (std::nothrow) LogDayIndex);
  // This pointer deletes only the list header; the nodes need XMemListFree, as on the failure path
  // below.
  std::unique_ptr<XMEMLIST> index(new (std::nothrow) XMEMLIST);
  if (!line || !cur || !index) return nullptr;
  if (readLine(pFile, line.get(), LOG_LINE_SIZE, nullptr) == 0) {
    std::rewind(pFile);
    return nullptr;
  }
  XMemListInit(index.get(), static_cast<int32_t>(sizeof(LogDayIndex)));
  makeFresh(cur.get());
  int group = 0, slot = 0;
  bool ok = true;
  for (;;) {
    LogLineRef ref;
    // Must come before the read, which moves the file position past the line.
    std::fgetpos(pFile, &ref.position);
    if (readLine(pFile, line.get(), LOG_LINE_SIZE, &ref.length) == 0) break;
    char date[kFieldSize], time[kFieldSize], stamp[2 * kFieldSize];
    StrGetField(date, kFieldSize, line.get(), ",", 1);
    StrGetField(time, kFieldSize, line.get(), ",", 2);
    if (date[0] == '\0' || time[0] == '\0') continue;
    // Two fields of 255 characters, the comma and the terminator make exactly 512 bytes.
    std::snprintf(stamp, sizeof stamp, "%s,%s", date, time);
    Moment m = momentOf(stamp);
    // -1 marks unused entries, so a stamp with a negative number cannot be
    // indexed.
    if (m.year < 0 || m.month < 0 || m.day < 0 || m.hour < 0 || m.minute < 0) continue;
    ref.minute = m.minute;
    // A new date, or a day whose 24 hour groups are used up, starts a record.
    bool newDate = !m.sameDate(*cur);
    bool full = !newDate && m.hour != cur->hours[group] && group + 1 == LOG_HOURS;
    if (newDate || full) {
      // The list copies the record, so cur can be reused for the next day.
      if (hasDate(*cur) && XMemListAddTail(index.get(), cur.get()) == nullptr) {
        ok = false;
        break;
      }
      makeFresh(cur.get());
      cur->year = m.year;
      cur->month = m.month;
      cur->day = m.day;
      group = 0;
      slot = 0;
      cur->hours[0] = m.hour;
    } else if (m.hour != cur->hours[group]) {
      // Returning to an earlier hour also opens a group: 8, 9, 8 gives three.
      cur->hours[++group] = m.hour;
      slot = 0;
    }
    cur->slots[group][slot] = ref;
    // Stays on slot 59 once reached, so the 61st line of a group replaces the 60th and the last
    // slot holds the newest line.
    if (slot < LOG_SLOTS - 1) ++slot;
  }
  // The loop appends a record only when the next one starts, so the final one is added here.
  if (ok && hasDate(*cur) && XMemListAddTail(index.get(), cur.get()) == nullptr) ok = false;
  std::rewind(pFile);
  if (!ok) {
    XMemListFree(index.get());
    return nullptr;
  }
  return index.release();
}

void LogIndexFree(XMEMLIST* pIndex) {
  if (pIndex == nullptr) return;
  XMemListFree(pIndex);
  delete pIndex;
}

int LogIndexFind(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef) {
  if (pIndex == nullptr || pszStamp == nullptr || pRef == nullptr) return 0;
  return find(pIndex, momentOf(pszStamp), pRef);
}

int LogIndexFindFromEnd(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef) {
  if (pszStamp == nullptr || pRef == nullptr) return 0;
  std::unique_ptr<LogDayIndex> last(new (std::nothrow) LogDayIndex);
  if (!last || !lastDay(pIndex, last.get())) return 0;
  Moment w = momentOf(pszStamp);
  // A time up to the last record's first minute can lie anywhere in the index and needs the full
  // search.
  if (firstMoment(*last).tie() >= w.tie()) return find(pIndex, w, pRef);
  int g = usedGroups(*last) - 1;
  if (g < 0) return 0;
  *pRef = last->slots[g][usedSlots(*last, g) - 1];
  return 1;
}

int LogIndexFindFromStart(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef) {
  if (pszStamp == nullptr || pRef == nullptr) return 0;
  std::unique_ptr<LogDayIndex> day(new (std::nothrow) LogDayIndex);
  if (!day || pIndex == nullptr || XMemListGetHeadData(pIndex, day.get()) == 0) return 0;
  Moment w = momentOf(pszStamp);
  Moment f = firstMoment(*day);
  // With a first line in 2024, stamps from 2026 on get that line, while 2025 goes on to the check
  // below.
  if (w.year < f.year || w.year > f.year + 1 || (w.year == f.year && w.tie() < f.tie())) {
    *pRef = day->slots[0][0];
    return 1;
  }
  // Reuses the buffer; f already holds the first record's time. The tail exists because the head
  // did.
  lastDay(pIndex, day.get());
  // Only years are compared: a stamp from 2025 against a last record in 2024 gets that record's
  // first line.
  if (day->year >= w.year) return find(pIndex, w, pRef);
  *pRef = day->slots[0][0];
  return 1;
}
