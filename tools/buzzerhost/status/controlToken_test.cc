// The control token file: the checks that refuse a file others could read
// or swap, and the comparison of a presented token.
#include "tools/buzzerhost/status/controlToken.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzerhost {
namespace {

// Each case writes one file, sets its mode and expects either the trimmed token or a reason naming
// the cause and the path.
TEST(ControlTokenTest, FilesAreTakenOnlyWhenPrivateAndWellFormed) {
  quorvi::testing::TempDir dir;
  const std::string good = "s3cret-token-0123456789";
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    const char* refusal;  // part of the reason; null: taken
  };
  // Each refused row breaks one rule only. The inner-blank and binary texts are 19 and 17
  // characters long, so they pass the length check and reach the character check.
  const Case cases[] = {
      {"plain", good, 0600, nullptr},
      {"line-end", "  " + good + "\r\n", 0400, nullptr},
      {"group-read", good, 0640, "mode 0640"},
      {"other-read", good, 0604, "mode 0604"},
      {"group-write", good, 0620, "mode 0620"},
      {"empty", "", 0600, "16 to 4096"},
      {"short", "abc", 0600, "16 to 4096"},
      {"long", std::string(5000, 'a'), 0600, "16 to 4096"},
      {"inner-blank", "0123456789 abcdefgh", 0600, "blank"},
      {"binary", "0123456789abcdef\x01", 0600, "control"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.content);
    // chmod sets the exact mode, which the umask does not alter.
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
    std::string token, error;
    const bool taken = loadControlToken(path, &token, &error);
    EXPECT_EQ(c.refusal == nullptr, taken) << c.name << ": " << error;
    if (taken) {
      EXPECT_EQ(good, token) << c.name;
    } else {
      EXPECT_NE(std::string::npos, error.find(c.refusal)) << c.name << ": " << error;
      EXPECT_NE(std::string::npos, error.find(path)) << error;
      // Checks that the reason does not leak the content. Texts under 16 characters are left out:
      // the empty one is found in every string, and "abc" could turn up by chance.
      EXPECT_TRUE(c.content.size() < 16 || error.find(c.content) == std::string::npos) << error;
    }
  }

  std::string token, error;
  EXPECT_FALSE(loadControlToken(dir.File("missing"), &token, &error));
  EXPECT_NE(std::string::npos, error.find("No such file")) << error;
  // A directory opens for reading without error, so it is the file type check that refuses it.
  EXPECT_FALSE(loadControlToken(dir.path(), &token, &error));
  EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
  // A link is refused even when it leads to a good file: the checks would
  // apply to a file its maker chose.
  const std::string link = dir.File("link");
  // Relies on the "plain" file which the loop above left with mode 0600.
  ASSERT_EQ(0, symlink(dir.File("plain").c_str(), link.c_str()));
  EXPECT_FALSE(loadControlToken(link, &token, &error));
  EXPECT_NE(std::string::npos, error.find("symbolic link")) << error;
  // Another owner (only root can make one here).
  if (geteuid() == 0) {
    const std::string foreign = dir.Write("foreign", good);
    ASSERT_EQ(0, chmod(foreign.c_str(), 0600));
    // The mode is already private, so the owner is the only thing left to refuse.
    ASSERT_EQ(0, chown(foreign.c_str(), 4242, 4343));
    EXPECT_FALSE(loadControlToken(foreign, &token, &error));
    EXPECT_NE(std::string::npos, error.find("owned by user 4242")) << error;
  }
}

TEST(ControlTokenTest, OnlyTheWholeTokenAfterBearerMatches) {
  const std::string token = "s3cret-token-0123456789";
  struct Case {
    const char* authorization;
    bool matches;
  };
  // Covers the scheme in either case, extra spaces, and tokens one character short, one too long
  // or differing only in case. "Bearer" without its space fails on the scheme, "Bearer " on the
  // length, 0 against 23.
  const Case cases[] = {
      {"Bearer s3cret-token-0123456789", true},
      {"bearer s3cret-token-0123456789", true},
      {"Bearer  s3cret-token-0123456789", true},
      {"Bearer s3cret-token-012345678", false},
      {"Bearer s3cret-token-01234567890", false},
      {"Bearer S3cret-token-0123456789", false},
      {"Bearer ", false},
      {"Bearer", false},
      {"s3cret-token-0123456789", false},
      {"Basic s3cret-token-0123456789", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, bearerMatches(token, c.authorization))
        << (c.authorization != nullptr ? c.authorization : "(none)");
  }
  // Without the early return for an empty token this would match: both lengths are 0, the loop
  // never runs and diff stays 0.
  EXPECT_FALSE(bearerMatches("", "Bearer "));
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
