#include "assets/lib/tesskit/xsafefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::TempDir;

// An owner that is neither the test's user nor root, for links and files
// that only root can give away.
constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 4321;

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct stat Stat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st;
}

struct stat LinkStat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  return st;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

int Save(const std::string& target, const std::string& bytes, XSAFERESULT* result = nullptr,
         mode_t newMode = 0600) {
  const XSAFEOPTIONS options = {"save", ".tmp", newMode, 0};
  XSAFERESULT local;
  return XSafeReplaceFile(target.c_str(), bytes.data(), bytes.size(), &options,
                          result != nullptr ? result : &local);
}

TEST(XSafeFileTest, ReplacesTheContentAndLeavesOnlyTheTarget) {
  TempDir dir;
  const std::string target = dir.Write("profile.ini", "old content, longer than the new");
  XSAFERESULT result;
  ASSERT_EQ(1, Save(target, "new", &result));
  EXPECT_EQ("new", TempDir::Read(target));
  EXPECT_EQ(XSAFE_STEP_NONE, result.step);
  EXPECT_EQ(target, result.path);
  EXPECT_EQ(dir.path(), result.dir);
  EXPECT_EQ((std::set<std::string>{"profile.ini"}), Listing(dir.path()));

  // A file that does not exist yet gets the new-file mode, less the umask.
  const std::string fresh = dir.File("fresh.ini");
  ASSERT_EQ(1, Save(fresh, "", nullptr, 0640));
  EXPECT_EQ("", TempDir::Read(fresh));
  EXPECT_EQ(0640u & ~Umask(), Stat(fresh).st_mode & 07777);
}

// The saved file keeps the permission bits of the one it replaces, whatever
// the mode a new file would get.
TEST(XSafeFileTest, KeepsTheOldFilesMode) {
  TempDir dir;
  for (mode_t mode : {0644, 0600, 0640, 0604, 0755, 0400}) {
    SCOPED_TRACE(mode);
    const std::string target = dir.Write("m.json", "old");
    ASSERT_EQ(0, ::chmod(target.c_str(), mode));
    ASSERT_EQ(1, Save(target, "new"));
    EXPECT_EQ(mode, Stat(target).st_mode & 07777);
    EXPECT_EQ("new", TempDir::Read(target));
  }
}

TEST(XSafeFileTest, KeepsTheOldFilesOwnerWhereTheProcessMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempDir dir;
  const std::string target = dir.Write("owned.ini", "old");
  ASSERT_EQ(0, ::chown(target.c_str(), kOtherUser, kOtherGroup));
  ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
  ASSERT_EQ(1, Save(target, "new"));
  const struct stat st = Stat(target);
  EXPECT_EQ(kOtherUser, st.st_uid);
  EXPECT_EQ(kOtherGroup, st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// A link of the saving user is saved through, hop by hop, and stays a link;
// a dangling one creates the file it names.
TEST(XSafeFileTest, FollowsTheSavingUsersLinks) {
  TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.File("real").c_str(), 0700));
  const std::string real = dir.Write("real/config.json", "old");
  ASSERT_EQ(0, ::chmod(real.c_str(), 0644));
  ASSERT_EQ(0, ::symlink("real/config.json", dir.File("hop2").c_str()));
  ASSERT_EQ(0, ::symlink(dir.File("hop2").c_str(), dir.File("config.json").c_str()));

  XSAFERESULT result;
  ASSERT_EQ(1, Save(dir.File("config.json"), "new", &result));
  EXPECT_EQ("new", TempDir::Read(real));
  EXPECT_EQ(0644u, Stat(real).st_mode & 07777);
  EXPECT_TRUE(S_ISLNK(LinkStat(dir.File("config.json")).st_mode));
  EXPECT_TRUE(S_ISLNK(LinkStat(dir.File("hop2")).st_mode));
  EXPECT_EQ(dir.path() + "/real/config.json", result.path);
  EXPECT_EQ(dir.path() + "/real", result.dir);
  EXPECT_EQ((std::set<std::string>{"config.json"}), Listing(dir.File("real")));

  ASSERT_EQ(0, ::symlink("real/later.json", dir.File("later.json").c_str()));
  ASSERT_EQ(1, Save(dir.File("later.json"), "made"));
  EXPECT_EQ("made", TempDir::Read(dir.File("real/later.json")));

  // A loop of links is no file to save into.
  ASSERT_EQ(0, ::symlink("loop2", dir.File("loop1").c_str()));
  ASSERT_EQ(0, ::symlink("loop1", dir.File("loop2").c_str()));
  ASSERT_EQ(0, Save(dir.File("loop1"), "x", &result));
  EXPECT_EQ(XSAFE_STEP_TARGET, result.step);
  EXPECT_EQ(ELOOP, result.error);
}

// A link that another user planted is not followed: the file it points to
// stays as it was and the save lands at the path it was given.
TEST(XSafeFileTest, DoesNotFollowAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  TempDir dir;
  const std::string victim = dir.Write("victim", "precious");
  const std::string target = dir.File("shared.json");
  ASSERT_EQ(0, ::symlink(victim.c_str(), target.c_str()));
  ASSERT_EQ(0, ::lchown(target.c_str(), kOtherUser, kOtherGroup));

  XSAFERESULT result;
  ASSERT_EQ(1, Save(target, "new", &result));
  EXPECT_EQ("precious", TempDir::Read(victim));
  EXPECT_TRUE(S_ISREG(LinkStat(target).st_mode));
  EXPECT_EQ("new", TempDir::Read(target));
  EXPECT_EQ(target, result.path);

  // Nothing of the file behind such a link comes through it: the new file
  // is the saver's own, with the new-file mode less the umask, whatever the
  // owner and set-id bits of the file the link names.
  const std::string setuid = dir.Write("program", "binary");
  ASSERT_EQ(0, ::chown(setuid.c_str(), kOtherUser + 1, kOtherGroup + 1));
  ASSERT_EQ(0, ::chmod(setuid.c_str(), 04755));
  const std::string planted = dir.File("planted.json");
  ASSERT_EQ(0, ::symlink(setuid.c_str(), planted.c_str()));
  ASSERT_EQ(0, ::lchown(planted.c_str(), kOtherUser, kOtherGroup));
  ASSERT_EQ(1, Save(planted, "mine", nullptr, 0640));
  const struct stat mine = LinkStat(planted);
  EXPECT_TRUE(S_ISREG(mine.st_mode));
  EXPECT_EQ(::geteuid(), mine.st_uid);
  EXPECT_EQ(::getegid(), mine.st_gid);
  EXPECT_EQ(0640u & ~Umask(), mine.st_mode & 07777);
  EXPECT_EQ("binary", TempDir::Read(setuid));
  EXPECT_EQ(04755u, Stat(setuid).st_mode & 07777);

  // Root's links are followed like the saver's own.
  const std::string rootLink = dir.File("root.json");
  ASSERT_EQ(0, ::symlink(victim.c_str(), rootLink.c_str()));
  ASSERT_EQ(0, ::lchown(rootLink.c_str(), 0, 0));
  ASSERT_EQ(1, Save(rootLink, "through root's link"));
  EXPECT_EQ("through root's link", TempDir::Read(victim));
}

// The temporary file is always a new file: names that exist, a link among
// them, are passed over and stay untouched.
TEST(XSafeFileTest, TemporaryFileIsCreatedExclusively) {
  TempDir dir;
  const std::string elsewhere = dir.Write("elsewhere", "untouched");
  dir.Write("save.tmp", "busy");
  ASSERT_EQ(0, ::symlink(elsewhere.c_str(), dir.File("save-1.tmp").c_str()));
  const std::string target = dir.Write("t.json", "old");
  ASSERT_EQ(1, Save(target, "new"));
  EXPECT_EQ("new", TempDir::Read(target));
  EXPECT_EQ("busy", TempDir::Read(dir.File("save.tmp")));
  EXPECT_EQ("untouched", TempDir::Read(elsewhere));
  EXPECT_TRUE(S_ISLNK(LinkStat(dir.File("save-1.tmp")).st_mode));
  EXPECT_EQ((std::set<std::string>{"elsewhere", "save.tmp", "save-1.tmp", "t.json"}),
            Listing(dir.path()));
}

// Random temporary names: the stem, six letters or digits, the suffix.
TEST(XSafeFileTest, RandomTemporaryNamesAreNewFilesToo) {
  TempDir dir;
  const std::string target = dir.Write("p.ini", "old");
  const XSAFEOPTIONS options = {"p.ini.tmp", "", 0600, XSAFE_RANDOM_TEMP_NAME};
  XSAFERESULT result;
  for (int i = 0; i < 3; ++i) {
    const std::string bytes = "new " + std::to_string(i);
    ASSERT_EQ(1, XSafeReplaceFile(target.c_str(), bytes.data(), bytes.size(), &options, &result));
    EXPECT_EQ(bytes, TempDir::Read(target));
  }
  EXPECT_EQ((std::set<std::string>{"p.ini"}), Listing(dir.path()));
  // A failed save leaves no temporary file either.
  ASSERT_EQ(0, ::mkdir(dir.File("d").c_str(), 0700));
  dir.Write("d/x", "x");
  ASSERT_EQ(0, XSafeReplaceFile(dir.File("d").c_str(), "y", 1, &options, &result));
  EXPECT_EQ(XSAFE_STEP_RENAME, result.step);
  EXPECT_EQ((std::set<std::string>{"d", "p.ini"}), Listing(dir.path()));
}

// Only the save's own leftovers go: regular files of its stem, six letters
// or digits and its suffix, older than the age given.
TEST(XSafeFileTest, RemovesOnlyItsOwnStaleTemporaries) {
  TempDir dir;
  const std::string elsewhere = dir.Write("elsewhere", "kept");
  struct Entry {
    const char* name;
    enum { kFile, kDirectory, kLink } kind;
    bool old;
    bool removed;
  } entries[] = {
      {"c.json.tmpAbC123.part", Entry::kFile, true, true},
      {"c.json.tmpzzzzzz.part", Entry::kFile, true, true},
      {"c.json.tmpXyZ789.part", Entry::kFile, false, false},  // a save under way
      {"c.json.tmpAbC12.part", Entry::kFile, true, false},    // five letters
      {"c.json.tmpAbC1234.part", Entry::kFile, true, false},  // seven
      {"c.json.tmpAb-123.part", Entry::kFile, true, false},   // not a letter
      {"c.json.tmpAbC123", Entry::kFile, true, false},        // no suffix
      {"d.json.tmpAbC123.part", Entry::kFile, true, false},   // another target's
      {"c.json.tmpDDDDDD.part", Entry::kDirectory, true, false},
      {"c.json.tmpLLLLLL.part", Entry::kLink, true, false},
      {"c.json", Entry::kFile, true, false},
  };
  const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const Entry& e : entries) {
    const std::string path = dir.File(e.name);
    int made = 0;
    if (e.kind == Entry::kFile) dir.Write(e.name, "left");
    if (e.kind == Entry::kDirectory) made = ::mkdir(path.c_str(), 0700);
    if (e.kind == Entry::kLink) made = ::symlink(elsewhere.c_str(), path.c_str());
    ASSERT_EQ(0, made) << e.name;
    const int aged = e.old ? ::utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW) : 0;
    ASSERT_EQ(0, aged) << e.name;
  }
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, elsewhere.c_str(), hourAgo, 0));

  EXPECT_EQ(2, XSafeRemoveStaleTemps(dir.path().c_str(), "c.json.tmp", ".part", 15 * 60));
  const std::set<std::string> left = Listing(dir.path());
  for (const Entry& e : entries) EXPECT_EQ(e.removed ? 0u : 1u, left.count(e.name)) << e.name;
  EXPECT_EQ("kept", TempDir::Read(elsewhere));
  EXPECT_EQ(0, XSafeRemoveStaleTemps(dir.File("missing").c_str(), "c", "", 0));
}

// Every failure before the rename leaves the old file as it was and no
// temporary file; each names its step and errno.
TEST(XSafeFileTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  XSAFERESULT result;

  // Renaming onto a directory.
  ASSERT_EQ(0, ::mkdir(dir.File("full").c_str(), 0700));
  dir.Write("full/inner", "x");
  ASSERT_EQ(0, Save(dir.File("full"), "new", &result));
  EXPECT_EQ(XSAFE_STEP_RENAME, result.step);
  EXPECT_EQ(EISDIR, result.error);
  EXPECT_EQ("x", TempDir::Read(dir.File("full/inner")));

  // No directory to create the temporary file in.
  ASSERT_EQ(0, Save(dir.File("missing/t.json"), "new", &result));
  EXPECT_EQ(XSAFE_STEP_TEMP, result.step);
  EXPECT_EQ(ENOENT, result.error);

  // A file size limit stops the write part-way, also for root.
  const std::string target = dir.Write("t.json", "old");
  {
    quorvi::testing::ScopedFileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(0, Save(target, std::string(4096, 'x'), &result));
  }
  EXPECT_EQ(XSAFE_STEP_WRITE, result.step);
  EXPECT_EQ(EFBIG, result.error);
  EXPECT_EQ("old", TempDir::Read(target));

  EXPECT_EQ((std::set<std::string>{"full", "t.json"}), Listing(dir.path()));
}

}  // namespace
