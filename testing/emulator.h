// The command words that run one of the project's programs from a test:
// none on the build machine, the emulator (qemu-arm with its options) in a
// cross build, where a test cannot exec a target program directly.
#ifndef QUORVI_TESTING_EMULATOR_H_
#define QUORVI_TESTING_EMULATOR_H_

#include <sstream>
#include <string>
#include <vector>

#ifndef QUORVI_EMULATOR
#define QUORVI_EMULATOR ""
#endif

namespace quorvi {
namespace testing {

inline std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  std::istringstream in(QUORVI_EMULATOR);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_EMULATOR_H_
