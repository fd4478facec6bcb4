/*
 * Takes paths apart and joins them purely as text, with the separator fixed in kSep; only
 * fileExists touches the file system and only tempDirectory reads the environment. The separator
 * helpers bind the general string functions to kSep, and the rest build on them. splitPath and
 * topDirectory first take off the root found by pathRoot, then work on what remains.
 */
#include "assets/lib/qstd/qpath.h"

#include <cstdio>
#include <cstdlib>

#include "assets/lib/qstd/qstring.h"

namespace qstd {

namespace {

const char kSep = '/';

// The characters of path up to and including its count-th separator (the
// whole path when it has fewer), without trailing separators.
std::string upToSeparator(const std::string& path, int count) {
  // For "//server/share/dir" and a count of 4, the fourth separator is at index 14; the cut after
  // it leaves "//server/share/", which is trimmed to "//server/share".
  size_t end = path.size();
  int seen = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == kSep && ++seen == count) {
      end = i + 1;
      break;
    }
  }
  return trimTrailingSeparators(path.substr(0, end));
}

}  // namespace

char pathSeparator() { return kSep; }
bool isPathSeparator(char c) { return c == kSep; }
size_t countLeadingSeparators(const std::string& path) { return countLeading(path, kSep); }
size_t countTrailingSeparators(const std::string& path) { return countTrailing(path, kSep); }
std::string trimLeadingSeparators(const std::string& path) { return trimLeft(path, kSep); }
std::string trimTrailingSeparators(const std::string& path) { return trimRight(path, kSep); }
std::string trimSeparators(const std::string& path) { return trim(path, kSep); }
std::string setLeadingSeparators(const std::string& path, size_t n) {
  return setLeading(path, kSep, n);
}
std::string setTrailingSeparators(const std::string& path, size_t n) {
  return setTrailing(path, kSep, n);
}

bool isUncPath(const std::string& path) { return path.compare(0, 2, "//") == 0; }

// find returns the first colon, so it must be the second character: "/dir:x" has it at 4 and does
// not match.
bool hasDriveLetter(const std::string& path) { return path.find(':') == 1; }

std::string uncRoot(const std::string& path) { return upToSeparator(path, 4); }

std::string driveRoot(const std::string& path) { return upToSeparator(path, 1); }

std::string pathRoot(const std::string& path) {
  if (isUncPath(path)) return uncRoot(path);
  if (hasDriveLetter(path)) return driveRoot(path);
  return std::string();
}

std::string parentDirectory(const std::string& path) {
  if (path == "/") return path;
  // Trimmed first so that "a/b/" is seen as "a/b" and gives "a/", not "a/b/" again.
  std::string p = trimTrailingSeparators(path);
  size_t last = p.rfind(kSep);
  if (last == std::string::npos) return std::string();
  return setTrailingSeparators(p.substr(0, last), 1);
}

std::string baseName(const std::string& path) {
  // Nothing follows a trailing separator, so "a/b/" has an empty base name.
  size_t last = path.rfind(kSep);
  if (last == std::string::npos) return path;
  return trimLeadingSeparators(path.substr(last + 1));
}

std::string stem(const std::string& path) {
  // Going through baseName keeps dots in directory names out of the search: "a.d/b" has stem "b"
  // and no extension.
  std::string base = baseName(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string extension(const std::string& path) {
  std::string base = baseName(path);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

void splitPath(const std::string& path, std::string* root, std::string* directory,
               std::string* file) {
  std::string r = pathRoot(path);
  // With no root, r is empty, find gives 0 and rest is the whole path. "C:/x/y.ini" leaves
  // "/x/y.ini", whose directory is "/x/" and whose file is "y.ini".
  std::string rest = path.substr(path.find(r) + r.size());
  std::string dir = parentDirectory(rest);
  if (root) *root = r;
  if (directory) *directory = dir;
  if (file) *file = baseName(rest.substr(rest.find(dir) + dir.size()));
}

bool stripPrefixNoCase(const std::string& path, const std::string& prefix, std::string& rest) {
  std::string lp = toLower(path);
  std::string lx = toLower(prefix);
  if (lp.compare(0, lx.size(), lx) != 0) return false;
  // The match is made on lowered copies, but rest is cut from path itself and so keeps its case.
  // On a mismatch rest is left as it was.
  rest = trimLeadingSeparators(path.substr(prefix.size()));
  return true;
}

std::string topDirectory(const std::string& path) {
  std::string p = path;
  if (isUncPath(path) || hasDriveLetter(path)) stripPrefixNoCase(path, pathRoot(path), p);
  if (p == "/") return p;
  // The search starts behind the leading separators, otherwise "/usr/local" would stop at index 0.
  // Here it stops at 4 and gives "/usr/"; a path with no further separator is returned as it is.
  size_t sep = p.find(kSep, countLeadingSeparators(p));
  if (sep == std::string::npos) return p;
  return setTrailingSeparators(p.substr(0, sep), 1);
}

std::string joinPath(const std::string& a, const std::string& b) {
  // Empty parts are handled first, since joining "" and "b" below would give "/b".
  if (a.empty()) return b;
  if (b.empty()) return a;
  return trimTrailingSeparators(a) + kSep + trimLeadingSeparators(b);
}

std::string joinPath(const std::string& a, const std::string& b, const std::string& c) {
  return joinPath(joinPath(a, b), c);
}

bool fileExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool tempDirectory(std::string& out) {
  const char* dir = std::getenv("TMPDIR");
  // Only an unset variable gives "/tmp"; one set to an empty text yields an empty path.
  out = dir ? dir : "/tmp";
  return true;
}

}  // namespace qstd
