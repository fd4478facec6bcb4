/*
 * Checks where the scratch directory is created, its mode, its removal and the failure case.
 * TMPDIR is process-wide, so the tests change it only through a scoped setting that puts the old
 * value back.
 */
#include "assets/lib/qstd/qtempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for one scope, or unsets it for a null value.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const char* value) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied, because the pointer from getenv may not survive the setenv below.
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~TmpdirSetting() {
    // An unset variable and an empty one are restored differently.
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_;
  std::string old_;
};

TEST(ScopedTempDirTest, PrivateDirectoryRemovedWithItsContent) {
  std::string path;
  {
    // The inner scope destroys the directory before the final check; a file in a subdirectory
    // shows that removal is recursive.
    qstd::ScopedTempDir dir("qstd-test");
    path = dir.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).filename().string().rfind("qstd-test-", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directory(path + "/sub");
    std::ofstream(path + "/sub/file") << "data";
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScopedTempDirTest, UnderTmpdirOrTmp) {
  // Made before TMPDIR changes and kept for the whole loop, since the first case uses it as the
  // parent.
  qstd::ScopedTempDir outer("qstd-base");
  ASSERT_FALSE(outer.path().empty());
  struct Case {
    const char* tmpdir;
    std::string parent;
  } cases[] = {
      {outer.path().c_str(), outer.path()},
      {nullptr, "/tmp"},
      {"", "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    // Declared before dir, so it is restored after dir is gone.
    TmpdirSetting setting(c.tmpdir);
    qstd::ScopedTempDir dir("qstd-test");
    ASSERT_FALSE(dir.path().empty());
    EXPECT_EQ(fs::path(dir.path()).parent_path().string(), c.parent);
  }
}

TEST(ScopedTempDirTest, EmptyPathWhenTheDirectoryCannotBeMade) {
  // mkdtemp does not create missing parents, so this base makes it fail.
  TmpdirSetting setting("/nonexistent-quorvi-base");
  qstd::ScopedTempDir dir("qstd-test");
  EXPECT_TRUE(dir.path().empty());
}

}  // namespace
