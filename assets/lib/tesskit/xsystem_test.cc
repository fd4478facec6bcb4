/*
 * Exercises the helpers against the real system: message files are written beside the running test
 * program, segments go through the kernel's System V calls, and commands run as real child
 * processes. Where possible, results are confirmed from outside with readlink, shmctl, getsid and
 * waitpid. The shared memory tests share the process-wide key counter, so their order matters: the
 * first one expects it still at its start. Guards remove segments when a test ends early, and a
 * key held by another process leads to a skip instead of a failure.
 */
#include "assets/lib/tesskit/xsystem.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace {

// readlink adds no terminator, so one byte is kept free for it. A failed call returns -1, which
// ends up as an empty path.
std::string ProgramDir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  std::string p(exe);
  return p.substr(0, p.rfind('/'));
}

TEST(ModuleDirTest, IsTheProgramsDirectory) {
  char dir[4096];
  ASSERT_EQ(GetModuleDir(dir, sizeof dir), 1);
  EXPECT_EQ(std::string(dir), ProgramDir());
  // The preset text shows that the failed call clears the buffer instead of leaving it alone.
  char small[4] = "old";
  EXPECT_EQ(GetModuleDir(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(GetModuleDir(nullptr, 10), 0);
}

// Writes "Messages.dat" beside the test program for one test.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = ProgramDir() + "/Messages.dat"; }
  // Keeps one test's messages from answering the next one's lookups. Removing a missing file only
  // returns an error, which is ignored.
  void TearDown() override { std::remove(path_.c_str()); }
  void Write(const std::string& text) {
    FILE* f = std::fopen(path_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string path_;
};

// The line for 5 contains "m1=" in its middle and comes before the real one, so a search that did
// not insist on the start of the line would find the wrong text. Number 1 must not match "m12="
// either.
TEST_F(MessagesTest, ReadsNumberedLines) {
  Write("; messages\nm5=see xm1= here\nm1=first\nm12=twelfth\n");
  char out[64];
  EXPECT_EQ(MsgReadFromFile(1, out, sizeof out), 1);
  EXPECT_STREQ(out, "first");
  EXPECT_EQ(MsgReadFromFile(12, out, sizeof out), 1);
  EXPECT_STREQ(out, "twelfth");
  EXPECT_EQ(MsgReadFromFile(7, out, sizeof out), 0);
  EXPECT_STREQ(out, "can't read message 7");
  char small[4];
  EXPECT_EQ(MsgReadFromFile(12, small, sizeof small), 1);
  EXPECT_STREQ(small, "twe");
}

// Three characters of key and 1020 letters make exactly 1023, so the cut falls right before "m2=".
// If the remainder were taken for a line, message 2 would be found.
TEST_F(MessagesTest, LongLinesAreCutAndTheirRestIsNoLine) {
  // The second half of an over-long line starts with a key of its own.
  Write("m1=" + std::string(1020, 'a') + "m2=hidden\nm3=last\n");
  char out[2048];
  EXPECT_EQ(MsgReadFromFile(1, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(1020, 'a'));
  EXPECT_EQ(MsgReadFromFile(2, out, sizeof out), 0);
  EXPECT_STREQ(out, "can't read message 2");
  EXPECT_EQ(MsgReadFromFile(3, out, sizeof out), 1);
  EXPECT_STREQ(out, "last");
}

TEST_F(MessagesTest, NoFile) {
  std::remove(path_.c_str());
  char out[64];
  EXPECT_EQ(MsgReadFromFile(3, out, sizeof out), 0);
  EXPECT_STREQ(out, "can't read message 3");
  // Eight bytes leave room for seven characters, so the error text is cut like any other.
  char small[8];
  EXPECT_EQ(MsgReadFromFile(3, small, sizeof small), 0);
  EXPECT_STREQ(small, "can't r");
}

// Removes a segment at the end of the test, whatever happens.
struct SegmentGuard {
  int id = -1;
  ~SegmentGuard() {
    if (id != -1) shmctl(id, IPC_RMID, nullptr);
  }
};

// Asks the kernel for the key, since the record holds only id and address. A failed query gives
// -1.
key_t KeyOf(int id) {
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
  return ds.shm_perm.__key;
}

// Has to run before AKeyInUseFailsAndTheCounterMovesOn, which leaves the counter one higher: three
// creates count up, the failed one included, and two destroys count down.
TEST(ShmTest, CreateAttachDestroy) {
  ShmSegment seg{};
  SegmentGuard guard;
  if (!ShmCreate(&seg, 0, 4096)) {
    // Without IPC_CREAT this only looks the key up, so a hit means that a segment already exists
    // under it.
    if (shmget(SHM_FIRST_KEY, 0, 0) != -1) GTEST_SKIP() << "key held by another process";
    FAIL() << "ShmCreate failed";
  }
  guard.id = seg.id;
  EXPECT_EQ(KeyOf(seg.id), SHM_FIRST_KEY);

  struct shmid_ds ds;
  ASSERT_EQ(shmctl(seg.id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
  EXPECT_EQ(ds.shm_segsz, 4096u);

  EXPECT_EQ(ShmGetAddress(&seg), nullptr);
  ASSERT_EQ(ShmAttach(&seg), 1);
  ASSERT_NE(ShmGetAddress(&seg), nullptr);
  std::memcpy(ShmGetAddress(&seg), "live", 5);
  EXPECT_STREQ(static_cast<char*>(ShmGetAddress(&seg)), "live");

  // The next key is one above the last.
  ShmSegment next{};
  SegmentGuard nextGuard;
  if (ShmCreate(&next, 0, 16)) {
    nextGuard.id = next.id;
    EXPECT_EQ(KeyOf(next.id), SHM_FIRST_KEY + 1);
    EXPECT_EQ(ShmDestroy(&next), 1);
  }

  EXPECT_EQ(ShmDestroy(&seg), 1);
  EXPECT_EQ(ShmGetAddress(&seg), nullptr);
  EXPECT_NE(shmctl(seg.id, IPC_STAT, &ds), 0);  // removed once detached
}

TEST(ShmTest, AKeyInUseFailsAndTheCounterMovesOn) {
  // Find the key the next create takes, and give it back.
  ShmSegment probe{};
  SegmentGuard probeGuard;
  if (!ShmCreate(&probe, 0, 16)) GTEST_SKIP() << "key held by another process";
  probeGuard.id = probe.id;
  const key_t key = KeyOf(probe.id);
  // The destroy steps the counter back, so the next create tries this same key again.
  ASSERT_EQ(ShmDestroy(&probe), 1);
  probeGuard.id = -1;

  // Another holder of that key: the create fails, the next one takes key + 1.
  SegmentGuard other;
  other.id = shmget(key, 16, IPC_CREAT | IPC_EXCL | 0600);
  if (other.id == -1) GTEST_SKIP() << "key taken meanwhile";
  ShmSegment seg{};
  EXPECT_EQ(ShmCreate(&seg, 0, 16), 0);
  SegmentGuard guard;
  if (ShmCreate(&seg, 0, 16)) {
    guard.id = seg.id;
    EXPECT_EQ(KeyOf(seg.id), key + 1);
    EXPECT_EQ(ShmDestroy(&seg), 1);
    guard.id = -1;
  } else {
    // A second failure is accepted only when key + 1 turns out to be held as well.
    EXPECT_NE(shmget(key + 1, 0, 0), -1) << "key + 1 is free but was not taken";
  }
}

TEST(ShmTest, NullRecords) {
  EXPECT_EQ(ShmCreate(nullptr, 0, 16), 0);
  EXPECT_EQ(ShmAttach(nullptr), 0);
  EXPECT_EQ(ShmGetAddress(nullptr), nullptr);
  EXPECT_EQ(ShmDestroy(nullptr), 0);
  ShmSegment bad{-1, nullptr};
  EXPECT_EQ(ShmAttach(&bad), 0);
}

TEST(ProcTest, SpawnRunsTheCommandInItsOwnSession) {
  quorvi::testing::TempDir tmp;
  std::string out = tmp.File("out");
  pid_t pid = 0;
  ASSERT_EQ(ProcSpawn(&pid, ("echo ran > " + out).c_str()), 1);
  ASSERT_GT(pid, 0);
  int status = 0;
  // The command runs concurrently; its output file is complete only after this wait.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(quorvi::testing::TempDir::Read(out), "ran\n");
}

TEST(ProcTest, KillEndsTheChild) {
  pid_t pid = 0;
  ASSERT_EQ(ProcSpawn(&pid, "sleep 30 </dev/null >/dev/null 2>&1"), 1);
  // ProcSpawn may return before the child has entered its new session, so this polls for about one
  // second at most (100 times 10 ms).
  for (int i = 0; i < 100 && getsid(pid) != pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_EQ(ProcKill(&pid), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  kill(-pid, SIGKILL);  // the shell and its sleep live on in the child's session
  // Checked after the group kill above, because a failed ASSERT leaves the test at once and the
  // sleep would keep running.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcTest, RefusesNullAndGroupIds) {
  EXPECT_EQ(ProcSpawn(nullptr, "true"), 0);
  EXPECT_EQ(ProcKill(nullptr), 0);
  // 0 and -1 would reach the caller's process group or every process.
  pid_t group = 0, all = -1;
  EXPECT_EQ(ProcKill(&group), 0);
  EXPECT_EQ(ProcKill(&all), 0);
}

}  // namespace
