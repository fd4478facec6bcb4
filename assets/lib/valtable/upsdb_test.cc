/*
 * These tests put a small directory and raw values into a real System V segment, load them into
 * the value table and check that table entries point into the segment instead of at copies. The
 * fixture gives each test an initialised table, a definition profile and a temporary directory. A
 * guard object owns each segment the loader tests create, so it is removed even when an assertion
 * leaves the test early. Directory parsing is also tested on a plain vector, without shared
 * memory. Entries that point into a segment have to leave the table before the segment is
 * released.
 */
#include "assets/lib/valtable/upsdb.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/valtable/defprofile_testutil.h"
#include "assets/lib/valtable/valtable.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr uint32_t kSegmentSize = 4096;

// Removes the segment whatever the test does.
class SegmentGuard {
 public:
  explicit SegmentGuard(ShmSegment seg) : seg_(seg) {}
  ~SegmentGuard() {
    // Zero is a valid System V id, so the id alone can't tell whether there is a segment. Only id
    // 0 together with a null address, as a failed create returns it, means there is nothing to
    // remove.
    if (seg_.id != 0 || seg_.address != nullptr) {
      shmctl(seg_.id, IPC_RMID, nullptr);
      if (seg_.address != nullptr) shmdt(seg_.address);
    }
  }
  ShmSegment& seg() { return seg_; }
  char* start() { return static_cast<char*>(seg_.address); }
  // After a release the guard has nothing left to remove.
  void forget() { seg_ = ShmSegment{0, nullptr}; }

 private:
  ShmSegment seg_;
};

// A segment under the next free key (keys may be taken by other processes).
ShmSegment CreateSegment() {
  // After 50 failed tries the zeros are returned, which is why tests assert a non-null start()
  // before they write to it.
  for (int tries = 0; tries < 50; ++tries) {
    ShmSegment seg = UpsDbCreateShared(kSegmentSize);
    if (seg.address != nullptr) return seg;
  }
  return ShmSegment{0, nullptr};
}

// Fields are id, name, a filler, type name and element count. The sizes that follow are 8 bytes
// for 8193, 2 x 2 = 4 for 8194 and 16 x 1 = 16 for 8195; 8196 has a type name the table doesn't
// know.
const char kDefinitions[] =
    "8193|BattVolt|x|DOUBLE|1\n"
    "8194|Status|x|SHORT|2\n"
    "8195|Model|x|STRING|16\n"
    "8196|Broken|x|NOTYPE|1\n";

class UpsDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VTBInit();
    defPath_ = valtable_testing::WriteDefProfile(
        dir_, "ups.def", valtable_testing::ModelProfile("", "", kDefinitions));
    ASSERT_FALSE(defPath_.empty());
  }
  void TearDown() override { VTBFree(); }

  std::string Description(const std::string& values) {
    return dir_.Write("upsdb.ini",
                      "[Settings]\nExeName=sleep 3\nMemName=UPSMEM\n[Values]\n" + values);
  }

  quorvi::testing::TempDir dir_;
  std::string defPath_;
};

TEST_F(UpsDbTest, ReadsTheDescription) {
  UpsDbDescription desc;
  // 4294967299 is 2^32 + 3, so a reader that merely dropped the upper bits would return 3 and -3
  // here.
  ASSERT_EQ(1, UpsDbReadDescription(Description("8193|3\n8194|4\n4294967299|-4294967299\n").c_str(),
                                    &desc));
  EXPECT_STREQ("sleep 3", desc.program);
  EXPECT_STREQ("UPSMEM", desc.memName);
  EXPECT_EQ(8193, desc.values[0].valueId);
  EXPECT_EQ(3, desc.values[0].sharedId);
  EXPECT_EQ(8194, desc.values[1].valueId);
  EXPECT_EQ(4, desc.values[1].sharedId);
  // Ids beyond 32 bits saturate on every machine.
  EXPECT_EQ(INT32_MAX, desc.values[2].valueId);
  EXPECT_EQ(INT32_MIN, desc.values[2].sharedId);
  // Three lines were read, so the fourth slot must hold the shared id 0 that ends the list.
  EXPECT_EQ(0, desc.values[3].sharedId);

  const std::string missing = dir_.File("none.ini");
  CaptureStdout();
  EXPECT_EQ(0, UpsDbReadDescription(missing.c_str(), &desc));
  EXPECT_EQ("can't open " + missing + "\n", GetCapturedStdout());
}

TEST_F(UpsDbTest, LoadsLiveValuesFromTheSegment) {
  SegmentGuard guard(CreateSegment());
  ASSERT_NE(nullptr, guard.start());
  // The directory takes 10 bytes with its terminator, well before the values: the DOUBLE fills
  // bytes 64 to 71 and the two SHORTs fill bytes 72 to 75.
  std::strcpy(guard.start(), "3,64|4,72");
  double volt = 12.5;
  std::memcpy(guard.start() + 64, &volt, 8);
  const int16_t status[2] = {1, -2};
  std::memcpy(guard.start() + 72, status, 4);

  UpsDbDescription desc;
  ASSERT_EQ(1, UpsDbReadDescription(Description("8193|3\n8194|4\n").c_str(), &desc));
  ASSERT_EQ(1, UpsDbLoad(&guard.seg(), defPath_.c_str(), &desc));

  int32_t type = 0, size = 0;
  void* data = nullptr;
  char name[VTB_NAME_SIZE];
  ASSERT_EQ(1, VTBGetEntry(8193, &type, &size, &data, name));
  EXPECT_EQ(guard.start() + 64, data);
  EXPECT_EQ(VTB_DOUBLE, type);
  EXPECT_EQ(8, size);
  EXPECT_STREQ("BattVolt", name);
  ASSERT_EQ(1, VTBGetEntry(8194, &type, &size, &data, name));
  EXPECT_EQ(guard.start() + 72, data);
  EXPECT_EQ(VTB_SHORT, type);
  EXPECT_EQ(4, size);

  // The UPS program changes the values; the table reads them live.
  volt = 13.75;
  std::memcpy(guard.start() + 64, &volt, 8);
  // Bytes 74 and 75 are the second SHORT, low byte first on a little-endian machine, so -2 becomes
  // 7 and the first element keeps its 1.
  guard.start()[74] = 7;
  guard.start()[75] = 0;
  double readVolt = 0;
  int16_t readStatus[2] = {0, 0};
  ASSERT_EQ(1, VTBCopyData(8193, &readVolt));
  ASSERT_EQ(1, VTBCopyDataByName("Status", readStatus));
  EXPECT_EQ(13.75, readVolt);
  EXPECT_EQ(1, readStatus[0]);
  EXPECT_EQ(7, readStatus[1]);

  // A second attachment of the process-wide segment sees the same bytes.
  ShmSegment again = UpsDbAttachShared();
  ASSERT_NE(nullptr, again.address);
  EXPECT_EQ(0, std::strcmp(static_cast<char*>(again.address), "3,64|4,72"));
  // This only detaches the second mapping; the segment and the guard's own mapping stay usable.
  shmdt(again.address);

  VTBFree();  // before the segment goes
  VTBInit();
  ASSERT_EQ(1, UpsDbReleaseShared(&guard.seg()));
  // Without this the guard would issue a second removal for an id that is no longer its own.
  guard.forget();
  EXPECT_EQ(nullptr, UpsDbAttachShared().address);
}

TEST_F(UpsDbTest, LoadStopsAtTheFirstBadValue) {
  SegmentGuard guard(CreateSegment());
  ASSERT_NE(nullptr, guard.start());
  struct Case {
    const char* what;
    const char* directory;
    const char* values;
    int result;
    int32_t inserted;  // entries in the table afterwards
  };
  // Most rows list a good value first, so a count of 1 with result 0 shows that earlier entries
  // stay. In the row with offset 4090 the address is inside the segment, but 4090 + 16 bytes is
  // 4106, past 4096. The repeated shared id must remain the last row, because the check after the
  // loop reads the table that row leaves behind.
  const Case cases[] = {
      {"shared id missing", "3,64|4,72", "8193|3\n8195|5\n8194|4\n", 0, 1},
      {"entry without offset", "3,64|5", "8193|3\n8195|5\n", 0, 1},
      {"offset not a number", "3,64|5,x", "8193|3\n8195|5\n", 0, 1},
      {"negative offset", "3,64|5,-8", "8193|3\n8195|5\n", 0, 1},
      {"offset beyond the segment", "3,64|5,99999", "8193|3\n8195|5\n", 0, 1},
      {"value running past the end", "3,64|5,4090", "8193|3\n8195|5\n", 0, 1},
      {"empty directory", "", "8193|3\n", 0, 0},
      {"separators only", "|||,|", "8193|3\n", 0, 0},
      {"value id without definition", "3,64|9,80", "8193|3\n8999|9\n", 0, 1},
      {"definition of unknown type", "3,64|9,80", "8193|3\n8196|9\n", 0, 1},
      {"empty entries are skipped", "|3,64||5,100|", "8193|3\n8195|5\n", 1, 2},
      {"a repeated shared id takes the first value id", "3,64", "8193|3\n8194|3\n", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VTBFree();
    VTBInit();
    std::memset(guard.start(), 0, 64);
    std::strcpy(guard.start(), c.directory);
    UpsDbDescription desc;
    ASSERT_EQ(1, UpsDbReadDescription(Description(c.values).c_str(), &desc));
    EXPECT_EQ(c.result, UpsDbLoad(&guard.seg(), defPath_.c_str(), &desc));
    EXPECT_EQ(c.inserted, VTBGetCount());
  }
  // The repeated shared id entered value 8193 twice.
  EXPECT_EQ(0, VTBGetType(8194));
  VTBFree();
  VTBInit();
}

TEST_F(UpsDbTest, DirectoryWithoutTerminatorStaysInsideTheSegment) {
  SegmentGuard guard(CreateSegment());
  ASSERT_NE(nullptr, guard.start());
  // With no terminator anywhere, the entry after "3,64|" is a run of digits up to the last byte.
  // The search for id 4 can therefore end only at the size limit.
  std::memset(guard.start(), '9', kSegmentSize);
  std::memcpy(guard.start(), "3,64|", 5);
  EXPECT_EQ(guard.start() + 64, UpsDbFindSharedBounded(guard.start(), kSegmentSize, 3));
  EXPECT_EQ(nullptr, UpsDbFindSharedBounded(guard.start(), kSegmentSize, 4));
  std::strcpy(guard.start(), "3,64|4,72");
  EXPECT_EQ(guard.start() + 72, UpsDbFindShared(guard.start(), 4));
  EXPECT_EQ(nullptr, UpsDbFindShared(guard.start(), 0));
  EXPECT_EQ(nullptr, UpsDbFindShared(nullptr, 3));
}

TEST(UpsDbDirectory, LongFieldsAreReadWhole) {
  // Seventy leading zeros push the digits that count far into the field, so a reader that cut
  // fields to a short buffer would see just zeros.
  const std::string zeros(70, '0');
  struct Case {
    std::string directory;
    int32_t sharedId;
    long offset;  // -1 for none
  };
  // 4294967396 is 2^32 + 100. Cut to 32 bits it would look like the valid offset 100, so the row
  // expects no address.
  const Case cases[] = {
      {"7,1|3," + zeros + "100", 3, 100},
      {zeros + "3,100|4,8", 3, 100},
      {"3,100|" + zeros + "4,8", 4, 8},
      {"3," + zeros + "4294967396", 3, -1},
      // Read as decimal numbers: what follows the digits does not count.
      {"3,64|4,72\n", 4, 72},
      {"3,64 |4, 72", 3, 64},
      {"3,64 |4, 72", 4, 72},
      {"3,100x", 3, 100},
  };
  std::vector<char> segment(4096, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    std::memset(segment.data(), 0, segment.size());
    std::memcpy(segment.data(), c.directory.c_str(), c.directory.size());
    void* found = UpsDbFindSharedBounded(segment.data(), segment.size(), c.sharedId);
    EXPECT_EQ(c.offset < 0 ? nullptr : segment.data() + c.offset, found);
  }
}

TEST_F(UpsDbTest, LoadNeedsProfileAndSegment) {
  UpsDbDescription desc;
  ASSERT_EQ(1, UpsDbReadDescription(Description("8193|3\n").c_str(), &desc));
  // The same unattached record goes to both calls. The first one reports the profile although the
  // segment is missing too, which fixes the order of the two checks.
  ShmSegment none = {0, nullptr};
  CaptureStdout();
  EXPECT_EQ(0, UpsDbLoad(&none, dir_.File("missing.def").c_str(), &desc));
  EXPECT_EQ("can't open UpsDB\n", GetCapturedStdout());
  CaptureStdout();
  EXPECT_EQ(0, UpsDbLoad(&none, defPath_.c_str(), &desc));
  EXPECT_EQ("can't get ShMemPtr\n", GetCapturedStdout());
}

// A record that is not attached (the zeros of a failed create) names no
// segment of ours: releasing it must leave whatever segment has that id.
TEST_F(UpsDbTest, ReleaseLeavesSegmentsItDidNotAttach) {
  ShmSegment zeros = {0, nullptr};
  EXPECT_EQ(0, UpsDbReleaseShared(&zeros));
  EXPECT_EQ(0, UpsDbReleaseShared(nullptr));

  const int other = shmget(IPC_PRIVATE, 64, IPC_CREAT | 0600);
  ASSERT_GE(other, 0);
  ShmSegment unattached = {other, nullptr};
  EXPECT_EQ(0, UpsDbReleaseShared(&unattached));
  struct shmid_ds info;
  // IPC_STAT succeeds only while the id exists, which proves that the refused release left the
  // segment alone. The test then removes it itself, as no guard owns it.
  EXPECT_EQ(0, shmctl(other, IPC_STAT, &info));
  shmctl(other, IPC_RMID, nullptr);
}

TEST_F(UpsDbTest, StartsAndStopsTheProgram) {
  UpsDbDescription desc;
  ASSERT_EQ(1, UpsDbReadDescription(Description("").c_str(), &desc));
  // The description is an uninitialised local, so this also relies on UpsDbReadDescription having
  // set processId to a value that means not started.
  EXPECT_EQ(0, UpsDbStop(&desc));  // nothing started: no process group is hit
  ASSERT_EQ(1, UpsDbStart(&desc));
  ASSERT_GT(desc.processId, 0);
  EXPECT_EQ(1, UpsDbStop(&desc));
  int status = 0;
  // Waiting collects the child, which would otherwise remain as a zombie of the test process.
  EXPECT_EQ(desc.processId, waitpid(desc.processId, &status, 0));
}

}  // namespace
