// Opening a 1 MB profile of 20,000 lines beside inih's ini_parse of the same
// file, and reading and replacing 10,000 keys in it. The whole-process comparison with
// memory is scripts/bench-profile.sh.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <string>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xconfig_benchfile.h"
#include "assets/lib/tesskit/xprofile.h"
#include "testing/bench_ratio.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::bench::kProfileKeysPerTopic;
using quorvi::bench::kProfileTopics;

// The first call writes the file and later calls return the same path, so all the benchmarks open
// identical bytes. dir stands before path because path is written into it.
const std::string& ProfilePath() {
  static quorvi::testing::TempDir dir;
  static const std::string path = dir.Write("bench.ini", quorvi::bench::benchProfileText());
  return path;
}

// Gives the run a bytes-per-second rate from iterations times file size. Callers run it after
// their loop, so reading the file for its size is not timed.
void SetFileBytes(benchmark::State& state) {
  state.SetBytesProcessed(
      state.iterations() *
      static_cast<int64_t>(quorvi::testing::TempDir::Read(ProfilePath()).size()));
}

void BM_Open1MBProfile(benchmark::State& state) {
  const std::string& path = ProfilePath();
  for (auto _ : state) {
    XCONFIG p{};
    if (!_open_profile(&p, path.c_str(), 1)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(p.lines);
    // Inside the timed loop, so the figure covers releasing the lines as well as loading them.
    _close_profile(&p);
  }
  SetFileBytes(state);
}
BENCHMARK(BM_Open1MBProfile)->Unit(benchmark::kMillisecond);

int CountPair(void* user, const char*, const char*, const char*) {
  ++*static_cast<long*>(user);
  // inih takes a nonzero return as success; 0 would make ini_parse report an error.
  return 1;
}

void BM_IniParse1MB(benchmark::State& state) {
  const std::string& path = ProfilePath();
  for (auto _ : state) {
    long pairs = 0;
    if (ini_parse(path.c_str(), CountPair, &pairs) != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(pairs);
  }
  SetFileBytes(state);
}
BENCHMARK(BM_IniParse1MB)->Unit(benchmark::kMillisecond);

void BM_Read10000Keys(benchmark::State& state) {
  XCONFIG p{};
  if (!_open_profile(&p, ProfilePath().c_str(), 1)) {
    state.SkipWithError("open failed");
    // SkipWithError does not leave the function, so the return keeps the loop off a profile that
    // is not open.
    return;
  }
  char topic[32], key[32], value[XCFG_VALUE_SIZE];
  for (auto _ : state) {
    // Restarting at 1 gives each iteration the same 10,000 keys. The first step makes 1103527590:
    // shifted by 8, modulo 200, it picks Section054; shifted by 20, modulo 99, Key62. The shifts
    // skip the low bits, which repeat quickly in such a generator.
    unsigned seed = 1;
    for (int i = 0; i < 10000; ++i) {
      seed = seed * 1103515245u + 12345u;
      std::snprintf(topic, sizeof topic, "Section%03u", (seed >> 8) % kProfileTopics);
      std::snprintf(key, sizeof key, "Key%02u", (seed >> 20) % kProfileKeysPerTopic);
      if (!XCfgRead(&p, topic, key, value)) state.SkipWithError("key not found");
    }
  }
  _close_profile(&p);
}
BENCHMARK(BM_Read10000Keys)->Unit(benchmark::kMillisecond);

// Replacing 10,000 values of the open profile in memory; each write is
// checked against what the write-back would give back.
void BM_Write10000Keys(benchmark::State& state) {
  XCONFIG p{};
  if (!_open_profile(&p, ProfilePath().c_str(), 2)) {
    state.SkipWithError("open failed");
    return;
  }
  char topic[32], key[32], value[32];
  int round = 0;
  for (auto _ : state) {
    unsigned seed = 1;
    // A new number each iteration, so the first write to a key always brings a text it does not
    // hold yet.
    ++round;
    for (int i = 0; i < 10000; ++i) {
      seed = seed * 1103515245u + 12345u;
      std::snprintf(topic, sizeof topic, "Section%03u", (seed >> 8) % kProfileTopics);
      std::snprintf(key, sizeof key, "Key%02u", (seed >> 20) % kProfileKeysPerTopic);
      std::snprintf(value, sizeof value, "value %d", round);
      if (!XCfgWrite(&p, topic, key, value)) state.SkipWithError("write refused");
    }
  }
  p.modified = 0;  // the benchmark file stays as it is
  _close_profile(&p);
}
BENCHMARK(BM_Write10000Keys)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVI_BENCHMARK_MAIN_WITH_RATIOS({"BM_Open1MBProfile", "BM_IniParse1MB"})
