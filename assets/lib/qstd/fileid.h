// qstd::FileID: a path that compares equal to another path regardless of
// trailing separators ("/data/" equals "/data" and "/data//"; "/" only "/").
#ifndef QUORVI_ASSETS_LIB_QSTD_FILEID_H_
#define QUORVI_ASSETS_LIB_QSTD_FILEID_H_

#include <ostream>
#include <string>

namespace qstd {

class FileID {
 public:
  FileID() = default;
  FileID(const std::string& p) : path(p) {}    // NOLINT: implicit by design
  FileID(const char* p) : path(p ? p : "") {}  // NOLINT
  FileID(const FileID&) = default;
  virtual ~FileID() = default;

  FileID& operator=(const FileID& other);
  FileID& operator=(const std::string& p);
  FileID& operator=(const char* p);

  virtual bool equals(const std::string& other) const;

  std::string path;
};

std::ostream& operator<<(std::ostream& out, const FileID& id);

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_FILEID_H_
