// Differential fuzz target: each input runs as a program and as an
// expression, and the program qgen builds from its bytes runs too, each
// once on the ordinary path and once on the reference path, with a bound
// of 20,000 steps; any difference in output, error text, error position,
// result, exit code or step count is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qgen.h"
#include "assets/lib/q/qtest_diff.h"
#include "testing/fuzz_check.h"

namespace {

constexpr uint64_t kMaxSteps = 20000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QSymbolsInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool expression : {false, true}) {
    std::string d = qdiff::Compare(text, expression, kMaxSteps);
    QUORVI_FUZZ_CHECK(d.empty(), "both paths give the same outcome", d);
  }
  const std::string generated = qgen::ProgramFromBytes(data, size);
  std::string d = qdiff::Compare(generated, false, kMaxSteps);
  QUORVI_FUZZ_CHECK(d.empty(), "both paths give the same outcome on the generated program",
                    generated + "\n" + d);
  return 0;
}
