// A fresh temporary directory for one test, removed with everything in it
// when the object goes out of scope.
#ifndef QUORVI_TESTING_TEMP_DIR_H_
#define QUORVI_TESTING_TEMP_DIR_H_

#include <fstream>
#include <iterator>
#include <string>

#include "assets/lib/qstd/qtempdir.h"

namespace quorvi {
namespace testing {

class TempDir : public qstd::ScopedTempDir {
 public:
  TempDir() : ScopedTempDir("quorvi") {}

  // Path of a name inside the directory.
  std::string File(const std::string& name) const { return path() + "/" + name; }

  // Writes bytes to a file inside the directory and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = File(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Whole content of a file (empty when it cannot be read).
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_TEMP_DIR_H_
