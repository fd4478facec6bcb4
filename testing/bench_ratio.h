// A Google Benchmark main for side-by-side measurements: it runs the
// program's benchmarks as usual, then prints for each pair (ours, peer) the
// ratio of their CPU times per iteration, and of every counter the two have
// in common; with --benchmark_repetitions, of their medians. Use
// QUORVI_BENCHMARK_MAIN_WITH_RATIOS in place of BENCHMARK_MAIN.
#ifndef QUORVI_TESTING_BENCH_RATIO_H_
#define QUORVI_TESTING_BENCH_RATIO_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvi {
namespace testing {

struct BenchPair {
  const char* ours;
  const char* peer;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<BenchPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Result& r = results_[run.run_name.str()];
      if (r.median && !median) continue;
      r.median = median;
      r.cpu = run.GetAdjustedCPUTime();
      for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const BenchPair& pair : pairs_) {
      auto a = results_.find(pair.ours);
      auto b = results_.find(pair.peer);
      if (a == results_.end() || b == results_.end() || b->second.cpu <= 0) continue;
      std::printf("ratio %s / %s: time %.2fx", pair.ours, pair.peer, a->second.cpu / b->second.cpu);
      for (const auto& c : a->second.counters) {
        auto other = b->second.counters.find(c.first);
        if (other == b->second.counters.end()) continue;
        std::printf(", %s %g / %g", c.first.c_str(), c.second, other->second);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  struct Result {
    double cpu = 0;
    bool median = false;
    std::map<std::string, double> counters;
  };
  std::vector<BenchPair> pairs_;
  std::map<std::string, Result> results_;
};

inline int runBenchmarksWithRatios(int argc, char** argv, std::vector<BenchPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace testing
}  // namespace quorvi

// QUORVI_BENCHMARK_MAIN_WITH_RATIOS({"BM_Ours", "BM_Peer"}, ...)
#define QUORVI_BENCHMARK_MAIN_WITH_RATIOS(...)                                  \
  int main(int argc, char** argv) {                                             \
    return quorvi::testing::runBenchmarksWithRatios(argc, argv, {__VA_ARGS__}); \
  }

#endif  // QUORVI_TESTING_BENCH_RATIO_H_
