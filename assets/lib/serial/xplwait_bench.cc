// Delay from a byte's arrival on the line to XPLGetCharTimeout returning
// it: the layer's wait (poll on the descriptor between tries) against plain
// interval polling (a try every 10 ms with a sleep in between). The peer
// sends the byte after a delay that sweeps 0 to 19 ms, so arrivals fall at
// every phase of the 10 ms grid. The reported time per iteration is the
// arrival-to-return delay alone.
#include <time.h>

#include <chrono>
#include <string>

#include "assets/lib/serial/comstr.h"
#include "assets/lib/serial/ptypeer.h"
#include "assets/lib/serial/xplport.h"
#include "benchmark/benchmark.h"

namespace {

using quorvi::testing::PtyPeer;
using Clock = std::chrono::steady_clock;

// The waiting as plain interval polling does it: try, sleep the interval,
// give up after ⌊T / I⌋ + 2 tries.
int32_t IntervalPollGetChar(int32_t h, uint8_t* byte, uint32_t timeoutMs, uint32_t intervalMs) {
  for (uint64_t k = 1;; ++k) {
    if (XPLGetChar(h, byte)) return 1;
    struct timespec ts = {static_cast<time_t>(intervalMs / 1000),
                          static_cast<long>(intervalMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    if ((k - 1) * intervalMs > timeoutMs) return 0;
  }
}

int32_t LayerGetChar(int32_t h, uint8_t* byte, uint32_t timeoutMs, uint32_t) {
  return XPLGetCharTimeout(h, byte, timeoutMs);
}

template <int32_t (*Wait)(int32_t, uint8_t*, uint32_t, uint32_t)>
void BM_ArrivalToReturn(benchmark::State& state) {
  PtyPeer peer;
  XPLDCB dcb;
  if (!peer.ok() || !XPLBuildDCB(peer.comstr().c_str(), &dcb, nullptr)) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  int32_t h = XPLOpenNoTrace(&dcb, 128);
  if (!h) {
    state.SkipWithError("open failed");
    return;
  }
  double total = 0;
  double worst = 0;
  int phase = 0;
  for (auto _ : state) {
    peer.send("B", std::chrono::milliseconds(phase++ % 20));
    uint8_t b = 0;
    if (!Wait(h, &b, 1000, 10)) {
      state.SkipWithError("no byte");
      break;
    }
    Clock::time_point back = Clock::now();
    peer.waitSent(std::chrono::seconds(1));
    double delay = std::chrono::duration<double>(back - peer.lastSendTime()).count();
    state.SetIterationTime(delay);
    total += delay;
    if (delay > worst) worst = delay;
  }
  XPLClose(h);
  if (state.iterations() > 0) {
    state.counters["mean_ms"] = total * 1e3 / static_cast<double>(state.iterations());
    state.counters["max_ms"] = worst * 1e3;
  }
}

BENCHMARK_TEMPLATE(BM_ArrivalToReturn, IntervalPollGetChar)
    ->Name("ArrivalToReturn/interval_polling")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ArrivalToReturn, LayerGetChar)
    ->Name("ArrivalToReturn/poll_wait")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
