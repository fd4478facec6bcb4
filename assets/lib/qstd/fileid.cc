/*
 * Assigns, compares and prints paths held as they were given; trailing separators are dropped only
 * in temporary copies made for the comparison.
 */
#include "assets/lib/qstd/fileid.h"

#include "assets/lib/qstd/qpath.h"

namespace qstd {

namespace {

// The root is kept whole, as trimming would make it equal to an empty path.
std::string normalised(const std::string& p) { return p == "/" ? p : trimTrailingSeparators(p); }

}  // namespace

FileID& FileID::operator=(const FileID& other) {
  if (this != &other) path = other.path;
  return *this;
}

FileID& FileID::operator=(const std::string& p) {
  if (&p != &path) path = p;
  return *this;
}

FileID& FileID::operator=(const char* p) {
  path = p ? p : "";
  return *this;
}

bool FileID::equals(const std::string& other) const {
  return normalised(path) == normalised(other);
}

std::ostream& operator<<(std::ostream& out, const FileID& id) { return out << id.path; }

}  // namespace qstd
