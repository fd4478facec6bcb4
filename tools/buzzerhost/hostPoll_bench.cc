// How evenly the host polls answering units at a 100 ms interval while
// another unit stays silent (time-out 1 s), against the same answering units
// alone. Each run lasts a fixed time; every poll line is stamped when the
// host prints it, and each device's mean interval between polls and its
// standard deviation are printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "testing/bench_ratio.h"
#include "testing/temp_dir.h"
#include "tools/buzzerhost/buzzerHost.h"
#include "tools/buzzerhost/hostOptions.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIntervalMs = 100;
constexpr int kAnswering = 6;
// At a 100 ms interval this leaves room for about 60 polls per device.
constexpr int kRunMs = 6000;

// Stamps every poll line with the time it was written, per device.
class PollStamps : public std::streambuf {
 public:
  // Filled under the lock but cleared and read without it, so touch it only while no host is
  // writing.
  std::map<std::string, std::vector<Clock::time_point>> times;

 protected:
  // No put area is set up, so characters written to the stream arrive here one by one. The lock
  // covers a single character; it does not keep lines from two writers apart.
  int overflow(int c) override {
    // A call with eof carries no character, and any result other than eof reports success.
    if (c == traits_type::eof()) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (c != '\n') {
      line_.push_back(static_cast<char>(c));
      return c;
    }
    // Must match the start of the host's poll line exactly, key order and spacing included;
    // otherwise no stamps are recorded and nothing reports it.
    const std::string head = "{\"event\":\"poll\",\"device\":\"";
    if (line_.compare(0, head.size(), head) == 0) {
      // The name runs to the next quote, so a line starting {"event":"poll","device":"unit1" is
      // filed under unit1.
      const size_t end = line_.find('"', head.size());
      times[line_.substr(head.size(), end - head.size())].push_back(Clock::now());
    }
    line_.clear();
    return c;
  }

 private:
  std::mutex mutex_;
  std::string line_;
};

// The strings go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string config(const std::string& name, const std::string& comstr, int timeoutMs) {
  return "{\"timeout\": " + std::to_string(timeoutMs) + ", \"comstr\": \"" + comstr +
         "\", \"name\": \"" + name +
         "\", \"id\": 1, \"highfreq\": 0, \"relais\": 0,"
         " \"mute\": 0, \"alarm\": 0}";
}

void runHostFor(benchmark::State& state, bool withSilent) {
  quorvi::testing::TempDir dir;
  std::vector<std::unique_ptr<quorvi::buzzer::AlarmUnit>> units;
  std::vector<std::string> args = {"--interval=" + std::to_string(kIntervalMs)};
  if (withSilent) {
    quorvi::buzzer::AlarmUnitBehaviour silent;
    silent.silent = true;
    units.emplace_back(new quorvi::buzzer::AlarmUnit(silent));
    args.push_back(dir.Write("silent.json", config("silent", units.back()->comstr(), 1000)));
  }
  for (int i = 1; i <= kAnswering; ++i) {
    units.emplace_back(new quorvi::buzzer::AlarmUnit());
    const std::string name = "unit" + std::to_string(i);
    args.push_back(dir.Write(name + ".json", config(name, units.back()->comstr(), 1000)));
  }
  quorvi::buzzerhost::HostOptions options;
  std::string error;
  if (!quorvi::buzzerhost::parseHostOptions(args, &options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }

  PollStamps stamps;
  for (auto _ : state) {
    stamps.times.clear();
    std::ostream out(&stamps);
    std::ostringstream err;
    quorvi::buzzerhost::HostSignals signals;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
      signals.requestStop();
    });
    quorvi::buzzerhost::runHost(options, out, err, &signals);
    stopper.join();
  }

  double worstPct = 0;
  double worstSd = 0;
  double meanOfMeans = 0;
  int answering = 0;
  std::printf("%s:\n",
              withSilent ? "one silent unit and six answering" : "six answering units alone");
  for (const auto& device : stamps.times) {
    const std::vector<Clock::time_point>& t = device.second;
    std::vector<double> gaps;
    for (size_t i = 1; i < t.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::milli>(t[i] - t[i - 1]).count());
    }
    double mean = 0;
    for (double g : gaps) mean += g;
    mean = gaps.empty() ? 0 : mean / gaps.size();
    double var = 0;
    for (double g : gaps) var += (g - mean) * (g - mean);
    const double sd = gaps.empty() ? 0 : std::sqrt(var / gaps.size());
    std::printf("  %-7s %3zu polls, mean interval %8.1f ms, deviation %7.1f ms\n",
                device.first.c_str(), t.size(), mean, sd);
    if (device.first == "silent") continue;
    ++answering;
    meanOfMeans += mean;
    worstPct = std::max(worstPct, std::fabs(mean - kIntervalMs) * 100.0 / kIntervalMs);
    worstSd = std::max(worstSd, sd);
  }
  state.counters["answering_mean_ms"] = answering ? meanOfMeans / answering : 0;
  state.counters["answering_worst_off_pct"] = worstPct;
  state.counters["answering_worst_sd_ms"] = worstSd;
}

void BM_OneSilentAmongAnswering(benchmark::State& state) { runHostFor(state, true); }
void BM_AnsweringAlone(benchmark::State& state) { runHostFor(state, false); }

// One iteration already lasts the fixed run time. Both benchmarks therefore take about equally
// long, and the difference shows in the counters.
BENCHMARK(BM_OneSilentAmongAnswering)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnsweringAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Iterations(1) and UseRealTime() add the suffixes to these names, so changing a registration
// above means changing them here too.
QUORVI_BENCHMARK_MAIN_WITH_RATIOS({"BM_OneSilentAmongAnswering/iterations:1/real_time",
                                   "BM_AnsweringAlone/iterations:1/real_time"})
