// One poll's report work as GetData does it (make the report, fill it, run
// the change check against the last section, drop the report) beside the
// same document and check written directly against libbson. Each side
// counts its allocations per pass: operator new and libbson's allocator.
// The unit's state stays the same, as on most polls, so the check finds no
// change; BM_*Changing flips a bit every pass, so every check keeps a copy.
#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "app/device/buzzer/adapter/buzzerDataReport.h"
#include "testing/alloc_count.h"
#include "testing/bench_ratio.h"

namespace {

using quorvi::BSONBuilder;
using quorvi::BSONObject;
using quorvi::buzzer::BuzzerDataReport;
using quorvi::buzzer::GuardedDocument;

// libbson's allocations, counted beside operator new's.
std::atomic<long> g_bsonAllocations{0};
// The counting functions forward to the standard allocator, so memory they hand out can be
// released by the plain std::free in the table below. Only allocations are counted, not frees.
void* countedMalloc(size_t n) {
  ++g_bsonAllocations;
  return std::malloc(n);
}
void* countedCalloc(size_t n, size_t size) {
  ++g_bsonAllocations;
  return std::calloc(n, size);
}
void* countedRealloc(void* p, size_t n) {
  ++g_bsonAllocations;
  return std::realloc(p, n);
}
void* countedAlignedAlloc(size_t alignment, size_t n) {
  ++g_bsonAllocations;
  return std::aligned_alloc(alignment, n);
}
// Initialised before the benchmark registrations further down, because the table has to be in
// place before libbson allocates: a block must be freed by the same allocator family that supplied
// it.
const bool g_vtableSet = [] {
  static const bson_mem_vtable_t vtable = {countedMalloc, countedCalloc,       countedRealloc,
                                           std::free,     countedAlignedAlloc, {nullptr}};
  bson_mem_set_vtable(&vtable);
  return true;
}();

long allocations() { return quorvi::testing::allocationCount() + g_bsonAllocations.load(); }

constexpr const char* kName = "Buzzer in the server room";
const time_t kTime = 1709820309;

// kAvgIterations divides by the number of passes: 2000 allocations over 1000 passes are reported
// as 2. One-time costs, such as the first copy of the section, are spread over the run.
void setAllocationCounter(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations() - before),
                                                benchmark::Counter::kAvgIterations);
}

void reportPass(benchmark::State& state, bool changing) {
  BSONBuilder config;
  config.appendString("comstr", "/dev/ttyS1:9600,N,8,1");
  config.appendString("name", kName);
  config.appendInt32("timeout", 500);
  GuardedDocument guarded;
  guarded.replace(config.toObject(false));
  uint32_t gpio = 0x05;
  // Starts empty, so the first pass takes a copy even when the state does not change.
  BSONObject last;
  // Read after the setup, so that building the configuration is not counted.
  long before = allocations();
  for (auto _ : state) {
    // XOR flips the relay bit back and forth, so each section differs from the one the previous
    // pass kept.
    if (changing) gpio ^= quorvi::buzzer::kStateRelay;
    // Allocated and dropped within each pass, so its own allocation counts too. It points at gpio
    // and guarded, which are declared outside the loop and outlive it.
    std::unique_ptr<BuzzerDataReport> report(new BuzzerDataReport(&gpio, &guarded, kTime));
    if (!report->fillReport().ok()) state.SkipWithError("fillReport failed");
    benchmark::DoNotOptimize(report->takeSectionIfChanged(&last));
  }
  setAllocationCounter(state, before);
}

// The same document and the same check, by hand.
void libbsonPass(benchmark::State& state, bool changing) {
  bson_t* config = bson_new();
  BSON_APPEND_UTF8(config, "comstr", "/dev/ttyS1:9600,N,8,1");
  BSON_APPEND_UTF8(config, "name", kName);
  BSON_APPEND_INT32(config, "timeout", 500);
  uint32_t gpio = 0x05;
  std::vector<uint8_t> last;
  long before = allocations();
  for (auto _ : state) {
    if (changing) gpio ^= quorvi::buzzer::kStateRelay;
    bson_iter_t it;
    const char* name = "";
    if (bson_iter_init_find(&it, config, "name") && BSON_ITER_HOLDS_UTF8(&it)) {
      // Points into config's own buffer, which stays unchanged during the loop, so no copy is
      // made.
      name = bson_iter_utf8(&it, nullptr);
    }
    struct tm local;
    char text[64] = "";
    if (localtime_r(&kTime, &local) != nullptr) {
      std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                    local.tm_year + 1900, local.tm_hour, local.tm_min);
    }
    bson_t* doc = bson_new();
    bson_t child;
    // The child writes into doc's buffer, so doc must not be appended to until the matching end
    // call. The number after a key is its length, 6 for "report"; a value length of -1 makes
    // libbson measure the string.
    bson_append_document_begin(doc, "report", 6, &child);
    bson_append_utf8(&child, "name", 4, name, -1);
    bson_append_utf8(&child, "time", 4, text, -1);
    bson_append_int32(&child, "refresh", 7, 10);
    bson_append_utf8(&child, "_platform", 9, "kv920", 5);
    bson_append_document_end(doc, &child);
    bson_append_document_begin(doc, "buzzer", 6, &child);
    bson_append_int32(&child, "HIGHFREQ", 8, (gpio & quorvi::buzzer::kStateHighFreq) ? 1 : 0);
    bson_append_int32(&child, "MUTE", 4, (gpio & quorvi::buzzer::kStateMute) ? 1 : 0);
    bson_append_int32(&child, "RELAIS", 6, (gpio & quorvi::buzzer::kStateRelay) ? 1 : 0);
    bson_append_int32(&child, "BUZZER_ALARM", 12, (gpio & quorvi::buzzer::kStateAlarm) ? 1 : 0);
    bson_append_document_end(doc, &child);
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    if (bson_iter_init_find(&it, doc, "buzzer")) bson_iter_document(&it, &len, &data);
    // The sizes are compared first, so memcmp runs only on equal lengths. On the first pass last
    // is empty, which counts as changed.
    const bool changed = last.size() != len || std::memcmp(last.data(), data, len) != 0;
    // data points into doc, so the copy has to be made before doc is destroyed. Later copies have
    // the same length and reuse the vector's storage.
    if (changed) last.assign(data, data + len);
    benchmark::DoNotOptimize(changed);
    bson_destroy(doc);
  }
  setAllocationCounter(state, before);
  bson_destroy(config);
}

void BM_Report(benchmark::State& state) { reportPass(state, false); }
void BM_ReportLibbson(benchmark::State& state) { libbsonPass(state, false); }
void BM_ReportChanging(benchmark::State& state) { reportPass(state, true); }
void BM_ReportChangingLibbson(benchmark::State& state) { libbsonPass(state, true); }
BENCHMARK(BM_Report);
BENCHMARK(BM_ReportLibbson);
BENCHMARK(BM_ReportChanging);
BENCHMARK(BM_ReportChangingLibbson);

}  // namespace

// The pairs refer to the benchmarks by their registered names, so renaming one of the functions
// above means changing its string here.
QUORVI_BENCHMARK_MAIN_WITH_RATIOS({"BM_Report", "BM_ReportLibbson"},
                                  {"BM_ReportChanging", "BM_ReportChangingLibbson"})
