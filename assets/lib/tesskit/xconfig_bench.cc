// Opening a 1 MB profile of 20,000 lines, and reading 10,000 keys from it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kTopics = 200;
constexpr int kKeysPerTopic = 99;  // with the topic lines: 20,000 lines

// The profile: 200 topics of 99 key lines of 52 bytes each.
const std::string& ProfilePath() {
  static quorvi::testing::TempDir dir;
  static const std::string path = [] {
    std::string text;
    char line[128];
    for (int t = 0; t < kTopics; ++t) {
      std::snprintf(line, sizeof line, "[Section%03d]\n", t);
      text += line;
      for (int k = 0; k < kKeysPerTopic; ++k) {
        std::snprintf(line, sizeof line, "Key%02d = value of key %02d in topic %03d, padded to 52\n", k, k, t);
        text += line;
      }
    }
    return dir.Write("bench.ini", text);
  }();
  return path;
}

void BM_Open1MBProfile(benchmark::State& state) {
  const std::string& path = ProfilePath();
  for (auto _ : state) {
    XCONFIG p{};
    if (!_open_profile(&p, path.c_str(), 1)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(p.lines);
    _close_profile(&p);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(quorvi::testing::TempDir::Read(path).size()));
}
BENCHMARK(BM_Open1MBProfile)->Unit(benchmark::kMillisecond);

void BM_Read10000Keys(benchmark::State& state) {
  XCONFIG p{};
  if (!_open_profile(&p, ProfilePath().c_str(), 1)) {
    state.SkipWithError("open failed");
    return;
  }
  char topic[32], key[32], value[XCFG_VALUE_SIZE];
  for (auto _ : state) {
    unsigned seed = 1;
    for (int i = 0; i < 10000; ++i) {
      seed = seed * 1103515245u + 12345u;
      std::snprintf(topic, sizeof topic, "Section%03u", (seed >> 8) % kTopics);
      std::snprintf(key, sizeof key, "Key%02u", (seed >> 20) % kKeysPerTopic);
      if (!XCfgRead(&p, topic, key, value)) state.SkipWithError("key not found");
    }
  }
  _close_profile(&p);
}
BENCHMARK(BM_Read10000Keys)->Unit(benchmark::kMillisecond);

}  // namespace
