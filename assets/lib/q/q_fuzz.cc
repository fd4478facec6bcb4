// Fuzz target: Q programs and expressions from outside, run with a bound of
// 20,000 steps (and no time bound, so that no verdict depends on the
// machine's speed). Errors are ordinary results; only a fault of the
// interpreter itself is a finding. Shared globals are reset after each run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/lib/q/q.h"
#include "testing/fuzz_check.h"

namespace {

constexpr uint64_t kMaxSteps = 20000;

void Discard(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QOutputs outputs{};
  outputs.pfnError = Discard;
  QSetOutput(&outputs);
  QSymbolsInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  QInterpreter* q = QCreate();
  if (q == nullptr) return 0;
  QSetRunLimit(q, kMaxSteps, 0);
  (void)QRunText(q, text.c_str(), 0);
  QUORVI_FUZZ_CHECK(QGetSteps(q) <= kMaxSteps + 1, "a bounded run stays within its bound");
  char error[256];
  (void)QGetError(q, error, sizeof error);
  QGlobalsReset();
  int32_t result = 0;
  (void)QEvaluate(q, text.c_str(), &result, 0);
  QGlobalsReset();
  QDestroy(q);
  return 0;
}
