// A fresh private directory under the temporary directory, removed with
// everything in it when its owner goes out of scope: scratch space for a
// program's working copies and for tests.
#ifndef QUORVI_ASSETS_LIB_QSTD_QTEMPDIR_H_
#define QUORVI_ASSETS_LIB_QSTD_QTEMPDIR_H_

#include <string>

namespace qstd {

class ScopedTempDir {
 public:
  // Creates "<TMPDIR>/<prefix>-XXXXXX" (mode 0700; "/tmp" when TMPDIR is
  // unset or empty). path() is empty when it could not be made.
  explicit ScopedTempDir(const std::string& prefix);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_QTEMPDIR_H_
