// Moving an error status back and forth (construct from it, assign from
// it), beside the same two moves of a plain owning pointer, with the
// allocations per pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

#include "app/common/status.h"
#include "testing/alloc_count.h"
#include "testing/bench_ratio.h"

namespace {

void setAllocationCounter(benchmark::State& state, long before) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(quorvi::testing::allocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}

void BM_StatusMoveError(benchmark::State& state) {
  quorvi::Status status = quorvi::Status::Failed("Buzzer Device get BuzzerState");
  long before = quorvi::testing::allocationCount();
  for (auto _ : state) {
    quorvi::Status moved(std::move(status));
    benchmark::DoNotOptimize(moved);
    status = std::move(moved);
  }
  setAllocationCounter(state, before);
  if (!status.isFailed()) state.SkipWithError("the status was lost");
}
BENCHMARK(BM_StatusMoveError);

void BM_OwningPointerMove(benchmark::State& state) {
  std::unique_ptr<char[]> block(new char[34]);
  long before = quorvi::testing::allocationCount();
  for (auto _ : state) {
    std::unique_ptr<char[]> moved(std::move(block));
    benchmark::DoNotOptimize(moved);
    block = std::move(moved);
  }
  setAllocationCounter(state, before);
}
BENCHMARK(BM_OwningPointerMove);

// s = f() for a function that returns an error: the error's one block is
// made in f; the assignment should take it over.
__attribute__((noinline)) quorvi::Status failing() { return quorvi::Status::Failed("Buzzer Cfg."); }

void BM_StatusAssignReturnedError(benchmark::State& state) {
  quorvi::Status status;
  long before = quorvi::testing::allocationCount();
  for (auto _ : state) {
    status = failing();
    benchmark::DoNotOptimize(status);
  }
  setAllocationCounter(state, before);
}
BENCHMARK(BM_StatusAssignReturnedError);

}  // namespace

QUORVI_BENCHMARK_MAIN_WITH_RATIOS({"BM_StatusMoveError", "BM_OwningPointerMove"})
