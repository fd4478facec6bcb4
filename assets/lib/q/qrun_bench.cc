// Run time of the five Q benchmark programs of bench/ (the twins of the
// Lua programs there), executed in process from their text, each without a
// bound and with a step and time bound that the run never reaches, so the
// cost of checking the bound shows beside it. compare.sh measures the
// same programs as whole processes against Lua 5.4.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/lib/q/q.h"

namespace {

std::string program(const char* name) {
  std::ifstream in(std::string(QUORVI_Q_BENCH_DIR) + "/" + name + ".q", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PRINT writes to standard output, where the results go too: while the
// programs run, it is /dev/null.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_;
};

void run(benchmark::State& state, const char* name, bool bounded) {
  std::string text = program(name);
  if (text.empty()) {
    state.SkipWithError("program not found");
    return;
  }
  QSymbolsInit();
  QInterpreter* q = QCreate();
  if (bounded) QSetRunLimit(q, UINT64_C(1) << 40, 3600 * 1000);
  uint64_t steps = 0;
  QuietOutput quiet;
  for (auto _ : state) {
    if (!QRunText(q, text.c_str(), 0)) state.SkipWithError("run failed");
    steps = QGetSteps(q);
  }
  state.counters["steps"] = static_cast<double>(steps);
  QDestroy(q);
}

void BM_Loop(benchmark::State& state) { run(state, "loop", state.range(0) != 0); }
void BM_Calls(benchmark::State& state) { run(state, "calls", state.range(0) != 0); }
void BM_Fib(benchmark::State& state) { run(state, "fib", state.range(0) != 0); }
void BM_Arrays(benchmark::State& state) { run(state, "arrays", state.range(0) != 0); }
void BM_Concat(benchmark::State& state) { run(state, "concat", state.range(0) != 0); }

// Argument 0: no bound; 1: bounded.
BENCHMARK(BM_Loop)->Arg(0)->Arg(1)->ArgName("bounded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls)->Arg(0)->Arg(1)->ArgName("bounded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib)->Arg(0)->Arg(1)->ArgName("bounded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arrays)->Arg(0)->Arg(1)->ArgName("bounded")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat)->Arg(0)->Arg(1)->ArgName("bounded")->Unit(benchmark::kMillisecond);

}  // namespace
