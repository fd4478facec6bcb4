#include "assets/lib/tesskit/xlogindex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "testing/temp_dir.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct IndexFree {
  void operator()(XMEMLIST* l) const { LogIndexFree(l); }
};
using Index = std::unique_ptr<XMEMLIST, IndexFree>;

File Open(const std::string& path) { return File(std::fopen(path.c_str(), "r")); }

// The text of the line a reference points at.
std::string LineAt(FILE* f, const LogLineRef& ref) {
  char buf[LOG_LINE_SIZE];
  fsetpos(f, &ref.position);
  LogReadLine(f, buf, sizeof buf);
  return buf;
}

LogDayIndex Day(XMEMLIST* index, int n) {
  LogDayIndex d;
  XMemListGetData(index, XMemListGetAt(index, n), &d);
  return d;
}

class LogIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = Open(QUORVI_TESTDATA_DIR "/events.log");
    ASSERT_TRUE(file_);
    index_.reset(LogIndexBuild(file_.get()));
    ASSERT_TRUE(index_);
  }
  // The last field of the line found, or "-" when nothing is found.
  std::string Found(int (*search)(XMEMLIST*, const char*, LogLineRef*), const char* stamp) {
    LogLineRef ref;
    if (!search(index_.get(), stamp, &ref)) return "-";
    std::string line = LineAt(file_.get(), ref);
    return line.substr(line.rfind(',') + 1);
  }
  File file_;
  Index index_;
};

TEST_F(LogIndexTest, DayRecordsAndHourGroups) {
  ASSERT_EQ(XMemListGetCount(index_.get()), 4);
  LogDayIndex d = Day(index_.get(), 0);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 2);
  EXPECT_EQ(d.hours[0], 10);
  EXPECT_EQ(d.hours[1], 11);
  EXPECT_EQ(d.hours[2], -1);
  EXPECT_EQ(d.slots[0][0].minute, 0);
  EXPECT_EQ(d.slots[0][1].minute, 1);
  EXPECT_EQ(d.slots[0][2].minute, -1);
  EXPECT_EQ(d.slots[1][0].minute, 30);
  EXPECT_EQ(d.slots[1][1].minute, -1);
  EXPECT_EQ(d.slots[0][0].length, 22);  // "01/02/2024,10:00:05,x\n"
  EXPECT_EQ(Day(index_.get(), 1).day, 3);
  // The file is rewound after the build.
  EXPECT_EQ(std::ftell(file_.get()), 0);
}

TEST_F(LogIndexTest, Find) {
  struct Case {
    const char* stamp;
    const char* want;
  } cases[] = {
      {"01/02/2024,10:01:30", "y"},  // minute 1 matches
      {"01/02/2024,10:00:59", "x"},  // minute 0 matches
      {"01/02/2024,09:59:00", "x"},  // first line of the next hour
      {"01/02/2024,10:45:00", "y"},  // last line of the hour below minute 45
      {"01/02/2024,11:10:00", "z"},  // first line of the hour after minute 10
      {"01/02/2024,12:00:00", "x"},  // an earlier hour is the candidate
      {"02/10/2024,17:05:00", "q"},
      {"01/20/2024,12:00:00", "x"},  // no such day: first day of the month
      {"02/20/2024,12:00:00", "p"},
      {"07/04/2024,12:00:00", "x"},  // no such month: first day of the year
      {"07/04/2023,12:00:00", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(LogIndexFind, c.stamp), c.want) << c.stamp;
}

TEST_F(LogIndexTest, FindFromEnd) {
  struct Case {
    const char* stamp;
    const char* want;
  } cases[] = {
      {"03/01/2024,10:00:00", "s"},  // after the start of the last day
      {"06/01/2025,00:00:00", "s"},
      {"03/01/2024,09:00:00", "r"},  // before it: as LogIndexFind
      {"02/10/2024,17:05:00", "q"},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(LogIndexFindFromEnd, c.stamp), c.want) << c.stamp;
}

TEST_F(LogIndexTest, FindFromStart) {
  struct Case {
    const char* stamp;
    const char* want;
  } cases[] = {
      {"12/31/2023,23:00:00", "x"},  // a year before the first line
      {"01/02/2024,09:00:00", "x"},  // earlier on the first day
      {"01/01/2026,00:00:00", "x"},  // more than a year after it
      {"02/10/2024,17:00:00", "q"},  // inside: as LogIndexFind
      {"06/01/2025,00:00:00", "r"},  // after the last day's year: its first line
  };
  for (const Case& c : cases) EXPECT_EQ(Found(LogIndexFindFromStart, c.stamp), c.want) << c.stamp;
}

TEST(LogIndexBuildTest, RefusesMissingFileAndEmptyHeader) {
  quorvi::testing::TempDir tmp;
  EXPECT_EQ(LogIndexBuild(nullptr), nullptr);
  File empty = Open(tmp.Write("empty.log", ""));
  EXPECT_EQ(LogIndexBuild(empty.get()), nullptr);
  File blankHeader = Open(tmp.Write("blank.log", "\n01/02/2024,10:00:00,x\n"));
  EXPECT_EQ(LogIndexBuild(blankHeader.get()), nullptr);
}

TEST(LogIndexBuildTest, HeaderOnlyGivesAnEmptyIndex) {
  quorvi::testing::TempDir tmp;
  File f = Open(tmp.Write("h.log", "Date,Time,Event\n"));
  Index index(LogIndexBuild(f.get()));
  ASSERT_TRUE(index);
  EXPECT_EQ(XMemListGetCount(index.get()), 0);
  LogLineRef ref;
  EXPECT_EQ(LogIndexFind(index.get(), "01/02/2024,10:00:00", &ref), 0);
  EXPECT_EQ(LogIndexFindFromEnd(index.get(), "01/02/2024,10:00:00", &ref), 0);
  EXPECT_EQ(LogIndexFindFromStart(index.get(), "01/02/2024,10:00:00", &ref), 0);
}

TEST(LogIndexBuildTest, SixtyOneLinesInOneHour) {
  quorvi::testing::TempDir tmp;
  std::string text = "header\n";
  for (int i = 0; i < 61; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "05/06/2024,07:%02d:00,e%d\n", i % 60, i);
    text += line;
  }
  File f = Open(tmp.Write("h.log", text));
  Index index(LogIndexBuild(f.get()));
  ASSERT_TRUE(index);
  LogDayIndex d = Day(index.get(), 0);
  EXPECT_EQ(LineAt(f.get(), d.slots[0][0]), "05/06/2024,07:00:00,e0");
  EXPECT_EQ(LineAt(f.get(), d.slots[0][58]), "05/06/2024,07:58:00,e58");
  EXPECT_EQ(LineAt(f.get(), d.slots[0][59]), "05/06/2024,07:00:00,e60");
}

TEST(LogIndexBuildTest, MoreThan24HourChangesContinueInANewRecord) {
  quorvi::testing::TempDir tmp;
  std::string text = "header\n";
  for (int i = 0; i < 30; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "05/06/2024,%02d:10:00,e%d\n", i % 2 ? 9 : 8, i);
    text += line;
  }
  File f = Open(tmp.Write("h.log", text));
  Index index(LogIndexBuild(f.get()));
  ASSERT_TRUE(index);
  ASSERT_EQ(XMemListGetCount(index.get()), 2);
  LogDayIndex second = Day(index.get(), 1);
  EXPECT_EQ(second.day, 6);
  EXPECT_EQ(LineAt(f.get(), second.slots[0][0]), "05/06/2024,08:10:00,e24");
  LogLineRef ref;
  ASSERT_EQ(LogIndexFindFromEnd(index.get(), "05/06/2024,23:00:00", &ref), 1);
  EXPECT_EQ(LineAt(f.get(), ref), "05/06/2024,09:10:00,e29");
}

TEST(LogIndexBuildTest, BadLines) {
  quorvi::testing::TempDir tmp;
  std::string longLine = "05/06/2024,07:30:00," + std::string(10000, 'L');
  std::string text =
      "header\n"
      "no stamp here\n"          // one field only: skipped
      ",07:00:00,x\n"            // empty date: skipped
      "05/06/2024,-1:-1:00,n\n"  // would read as unused: skipped
      "05/06/2024,07:10:00,a\n" +
      longLine + "\n" +
      "05/06/2024,07:40:00,b\n"
      "\n"
      "05/06/2024,07:50:00,after blank\n";
  File f = Open(tmp.Write("h.log", text));
  Index index(LogIndexBuild(f.get()));
  ASSERT_TRUE(index);
  ASSERT_EQ(XMemListGetCount(index.get()), 1);
  LogDayIndex d = Day(index.get(), 0);
  EXPECT_EQ(d.hours[0], 7);
  EXPECT_EQ(d.hours[1], -1);
  EXPECT_EQ(d.slots[0][0].minute, 10);
  EXPECT_EQ(d.slots[0][1].minute, 30);
  EXPECT_EQ(d.slots[0][1].length, static_cast<int32_t>(longLine.size() + 1));
  EXPECT_EQ(d.slots[0][2].minute, 40);
  // Reading stops at the blank line.
  EXPECT_EQ(d.slots[0][3].minute, -1);
}

TEST(LogReadLineTest, CutsLongLinesAndSkipsTheirRest) {
  quorvi::testing::TempDir tmp;
  File f = Open(tmp.Write("l.txt", "abcdefgh\n\nxy"));
  char buf[4];
  EXPECT_EQ(LogReadLine(f.get(), buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(LogReadLine(f.get(), buf, sizeof buf), 0);  // the empty line
  EXPECT_EQ(LogReadLine(f.get(), buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(LogReadLine(f.get(), buf, sizeof buf), 0);  // end of file
  EXPECT_EQ(LogReadLine(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(LogReadLine(f.get(), buf, 0), 0);
}

}  // namespace
