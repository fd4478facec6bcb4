/*
 * Checks the path functions and FileID mostly on literal paths, with the edge cases beside the
 * ordinary ones: the root alone, trailing separators, names without a separator and leading dots.
 * Only the file and temporary directory test leaves pure text handling: it writes a file and
 * changes TMPDIR, which it puts back at its end.
 */
#include "assets/lib/qstd/qpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "assets/lib/qstd/fileid.h"
#include "testing/temp_dir.h"

namespace {

TEST(QpathTest, Separators) {
  EXPECT_EQ(qstd::pathSeparator(), '/');
  EXPECT_TRUE(qstd::isPathSeparator('/'));
  EXPECT_FALSE(qstd::isPathSeparator('\\'));
  EXPECT_EQ(qstd::countLeadingSeparators("//a/"), 2u);
  EXPECT_EQ(qstd::countTrailingSeparators("//a/"), 1u);
  EXPECT_EQ(qstd::trimSeparators("//a/b//"), "a/b");
  EXPECT_EQ(qstd::setLeadingSeparators("///a", 1), "/a");
  EXPECT_EQ(qstd::setTrailingSeparators("a", 2), "a//");
}

TEST(QpathTest, Roots) {
  EXPECT_TRUE(qstd::isUncPath("//server/share"));
  EXPECT_FALSE(qstd::isUncPath("/server"));
  EXPECT_TRUE(qstd::hasDriveLetter("C:/dir"));
  // A colon further along the path does not make a drive; it has to be at index 1.
  EXPECT_FALSE(qstd::hasDriveLetter("/dir:x"));
  EXPECT_EQ(qstd::uncRoot("//server/share/dir"), "//server/share");
  // With no fourth separator to cut at, the whole path is the root.
  EXPECT_EQ(qstd::uncRoot("//server/share"), "//server/share");
  EXPECT_EQ(qstd::driveRoot("C:/dir"), "C:");
  EXPECT_EQ(qstd::pathRoot("//s/sh/x"), "//s/sh");
  EXPECT_EQ(qstd::pathRoot("C:/x"), "C:");
  EXPECT_EQ(qstd::pathRoot("/usr/x"), "");
}

TEST(QpathTest, PathParts) {
  // The expected texts stand in the order parent, base, stem, extension. A trailing separator
  // gives an empty base, and the leading dot of .profile counts as the extension dot, which leaves
  // the stem empty.
  struct Case {
    const char* path;
    const char *parent, *base, *stem, *ext;
  } cases[] = {
      {"/a/b", "/a/", "b", "b", ""},
      {"/a", "/", "a", "a", ""},
      {"/", "/", "", "", ""},
      {"a/b/", "a/", "", "", ""},
      {"name", "", "name", "name", ""},
      {"dir/archive.tar.gz", "dir/", "archive.tar.gz", "archive.tar", "gz"},
      {".profile", "", ".profile", "", "profile"},
      {"a.d/b", "a.d/", "b", "b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qstd::parentDirectory(c.path), c.parent) << c.path;
    EXPECT_EQ(qstd::baseName(c.path), c.base) << c.path;
    EXPECT_EQ(qstd::stem(c.path), c.stem) << c.path;
    EXPECT_EQ(qstd::extension(c.path), c.ext) << c.path;
  }
}

TEST(QpathTest, SplitPath) {
  std::string root, dir, file;
  qstd::splitPath("//srv/share/docs/a.txt", &root, &dir, &file);
  EXPECT_EQ(root, "//srv/share");
  EXPECT_EQ(dir, "/docs/");
  EXPECT_EQ(file, "a.txt");
  // A null output is skipped, so file still holds the name from the call before.
  qstd::splitPath("C:/x/y.ini", &root, &dir, nullptr);
  EXPECT_EQ(root, "C:");
  EXPECT_EQ(dir, "/x/");
  // Without root or separator everything is the file name; root and dir must be overwritten with
  // empty texts, as they still hold the previous parts.
  qstd::splitPath("plain", &root, &dir, &file);
  EXPECT_EQ(root, "");
  EXPECT_EQ(dir, "");
  EXPECT_EQ(file, "plain");
}

TEST(QpathTest, PrefixAndTopDirectory) {
  // The marker text shows whether rest was written: a match replaces it, a mismatch must leave it
  // alone.
  std::string rest = "untouched";
  EXPECT_TRUE(qstd::stripPrefixNoCase("/USR/local", "/usr", rest));
  EXPECT_EQ(rest, "local");
  rest = "untouched";
  EXPECT_FALSE(qstd::stripPrefixNoCase("/opt", "/usr", rest));
  EXPECT_EQ(rest, "untouched");

  EXPECT_EQ(qstd::topDirectory("/usr/local/bin"), "/usr/");
  // Stripping the drive root also drops the separator after it, so the result is "x/" and not
  // "/x/".
  EXPECT_EQ(qstd::topDirectory("C:/x/y"), "x/");
  EXPECT_EQ(qstd::topDirectory("//srv/share/a/b"), "a/");
  EXPECT_EQ(qstd::topDirectory("/"), "/");
  EXPECT_EQ(qstd::topDirectory("file"), "file");
}

TEST(QpathTest, JoinPath) {
  // However the separators are spread over the two parts, exactly one ends up between them.
  EXPECT_EQ(qstd::joinPath("dir/", "/file"), "dir/file");
  EXPECT_EQ(qstd::joinPath("", "b"), "b");
  EXPECT_EQ(qstd::joinPath("a", ""), "a");
  // Trimming turns "/" into an empty text, and the separator put in between restores the root.
  EXPECT_EQ(qstd::joinPath("/", "x"), "/x");
  EXPECT_EQ(qstd::joinPath("a", "b/", "c"), "a/b/c");
}

TEST(QpathTest, FilesAndTempDirectory) {
  quorvi::testing::TempDir tmp;
  EXPECT_TRUE(qstd::fileExists(tmp.Write("x", "1")));
  EXPECT_FALSE(qstd::fileExists(tmp.File("missing")));

  const char* old = std::getenv("TMPDIR");
  // Copied into a string because the setenv below may invalidate what getenv returned; old itself
  // is later only tested for null.
  std::string saved = old ? old : "";
  std::string dir;
  setenv("TMPDIR", "/var/tmp/q", 1);
  EXPECT_TRUE(qstd::tempDirectory(dir));
  EXPECT_EQ(dir, "/var/tmp/q");
  unsetenv("TMPDIR");
  EXPECT_TRUE(qstd::tempDirectory(dir));
  EXPECT_EQ(dir, "/tmp");
  // If TMPDIR was not set before, the unsetenv above has already restored that state.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(FileIdTest, EqualsIgnoresTrailingSeparators) {
  qstd::FileID id("/data/");
  EXPECT_TRUE(id.equals("/data"));
  EXPECT_TRUE(id.equals("/data//"));
  EXPECT_FALSE(id.equals("/dat"));
  qstd::FileID root("/");
  EXPECT_TRUE(root.equals("/"));
  EXPECT_FALSE(root.equals(""));
  // Only a path of exactly "/" is kept whole; "//" is trimmed to an empty text and so differs from
  // it.
  EXPECT_FALSE(root.equals("//"));

  qstd::FileID other;
  other = id;
  EXPECT_EQ(other.path, "/data/");
  other = std::string("/x");
  // Assigning an object to itself must leave its path intact.
  other = other;
  EXPECT_EQ(other.path, "/x");
  other = "/y";
  std::ostringstream out;
  out << other;
  EXPECT_EQ(out.str(), "/y");
}

}  // namespace
