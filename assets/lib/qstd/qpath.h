// Path handling with '/' as separator (UNC roots "//server/share", drive
// roots "C:"), and small file helpers. Free functions in namespace qstd.
#ifndef QUORVI_ASSETS_LIB_QSTD_QPATH_H_
#define QUORVI_ASSETS_LIB_QSTD_QPATH_H_

#include <cstddef>
#include <string>

namespace qstd {

char pathSeparator();
bool isPathSeparator(char c);
size_t countLeadingSeparators(const std::string& path);
size_t countTrailingSeparators(const std::string& path);
std::string trimLeadingSeparators(const std::string& path);
std::string trimTrailingSeparators(const std::string& path);
std::string trimSeparators(const std::string& path);
std::string setLeadingSeparators(const std::string& path, size_t n);
std::string setTrailingSeparators(const std::string& path, size_t n);

bool isUncPath(const std::string& path);
bool hasDriveLetter(const std::string& path);
// "//server/share" of "//server/share/dir".
std::string uncRoot(const std::string& path);
// "C:" of "C:/dir".
std::string driveRoot(const std::string& path);
// uncRoot, driveRoot or empty.
std::string pathRoot(const std::string& path);
// "/a/" of "/a/b", "/" of "/a" and of "/"; empty without '/'.
std::string parentDirectory(const std::string& path);
std::string baseName(const std::string& path);
std::string stem(const std::string& path);
std::string extension(const std::string& path);
// Root, directory and file name; each non-null output receives its part.
void splitPath(const std::string& path, std::string* root, std::string* directory,
               std::string* file);
// True when path begins with prefix ignoring case; rest is what follows,
// without leading separators.
bool stripPrefixNoCase(const std::string& path, const std::string& prefix, std::string& rest);
// The first directory of a path: "/usr/" of "/usr/local/bin", "x/" of "C:/x/y".
std::string topDirectory(const std::string& path);
std::string joinPath(const std::string& a, const std::string& b);
std::string joinPath(const std::string& a, const std::string& b, const std::string& c);
// The file can be opened for reading.
bool fileExists(const std::string& path);
// TMPDIR, or "/tmp" when it is not set. Always true.
bool tempDirectory(std::string& out);

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_QPATH_H_
