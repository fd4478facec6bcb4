// The check of a fuzz target: a broken promise prints what broke and aborts,
// which libFuzzer reports as a crash (keeping the input) and the corpus
// replay as a failed test.
#ifndef QUORVI_TESTING_FUZZ_CHECK_H_
#define QUORVI_TESTING_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvi {
namespace testing {

inline void FuzzCheck(bool ok, const char* expression, const char* what,
                      const std::string& detail = std::string()) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s (%s)\n%s\n", what, expression, detail.c_str());
  std::abort();
}

}  // namespace testing
}  // namespace quorvi

// QUORVI_FUZZ_CHECK(condition, "what must hold" [, detail text])
#define QUORVI_FUZZ_CHECK(cond, ...) ::quorvi::testing::FuzzCheck((cond), #cond, __VA_ARGS__)

#endif  // QUORVI_TESTING_FUZZ_CHECK_H_
