// What the status pages cost: the CPU time of one "/" and one "/status.xml"
// as the server renders them (no socket), after a poll changed the model
// and, for "/", also again for an unchanged one; and the throughput of "/"
// over HTTP on kept-alive connections from 1 and from 8 client threads
// while the model changes, whose ratio shows whether requests are served
// in parallel. The model holds four
// answering devices and a full event log, as a busy host has.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/common/document/document.h"
#include "testing/http_client.h"
#include "tools/buzzerhost/status/statusServer.h"

namespace {

using quorvi::BSONBuilder;
using quorvi::BSONObject;
using quorvi::Status;
using quorvi::buzzerhost::StatusModel;
using quorvi::buzzerhost::StatusServer;
using quorvi::buzzerhost::StatusServerLimits;

BSONObject report(const std::string& name, int relay) {
  BSONBuilder b;
  const std::string json = "{\"report\": {\"name\": \"" + name +
                           "\", \"time\": \"24.12.2026 10:00\", \"refresh\": 7, "
                           "\"_platform\": \"kv920\"}, \"buzzer\": {\"HIGHFREQ\": 0, \"MUTE\": 0, "
                           "\"RELAIS\": " +
                           std::to_string(relay) + ", \"BUZZER_ALARM\": 1}}";
  b.fromJSON(json.c_str());
  return b.toObject(true);
}

// A model and a server on 127.0.0.1, shared by every benchmark.
struct Bench {
  StatusModel model{"bench"};
  std::unique_ptr<StatusServer> server;

  Bench() {
    for (const char* name : {"hall", "cellar", "attic", "garage"}) {
      const size_t d = model.addDevice(name, "1");
      model.stateChanged(d, 4);
      for (int i = 0; i < 30; ++i) {
        BSONObject r = report(name, i % 2);
        model.polled(d, Status::OK(), &r, 0.003);
      }
    }
    for (int i = 0; i < 100; ++i) model.event("event " + std::to_string(i));
    StatusServerLimits limits;
    server.reset(new StatusServer(&model, limits));
    std::string error;
    if (!server->start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
      server.reset();
    }
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// changing: a poll comes before each request (timed with it), so that no
// two requests see the same report and every page is transformed anew.
void BM_Render(benchmark::State& state, const char* path, bool changing) {
  Bench& b = bench();
  size_t bytes = 0;
  BSONObject r = report("hall", 1);
  for (auto _ : state) {
    if (changing) b.model.polled(0, Status::OK(), &r, 0.003);
    const StatusServer::Reply r = b.server->get(path);
    if (r.status != 200) {
      state.SkipWithError("not 200");
      break;
    }
    bytes = r.body.size();
    benchmark::DoNotOptimize(r.body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_Render, page, "/", true);
BENCHMARK_CAPTURE(BM_Render, pageUnchanged, "/", false);
BENCHMARK_CAPTURE(BM_Render, xml, "/status.xml", true);
BENCHMARK_CAPTURE(BM_Render, metrics, "/metrics", true);

// Each thread asks for "/" again and again on its own kept-alive connection
// while the model changes (a poll every 100 µs, as 4 devices polled every
// 0.4 ms would feed it), so the pages are transformed, not handed out again.
void BM_HttpPage(benchmark::State& state) {
  Bench& b = bench();
  std::atomic<bool> done{false};
  std::thread feeder;
  if (state.thread_index() == 0) {
    feeder = std::thread([&] {
      BSONObject r = report("hall", 1);
      while (!done) {
        b.model.polled(0, Status::OK(), &r, 0.003);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  if (!b.server) {
    state.SkipWithError("no server");
    return;
  }
  int fd = quorvi::testing::ConnectLocal(b.server->port());
  int64_t answered = 0;
  for (auto _ : state) {
    if (fd < 0 || !quorvi::testing::SendAll(fd, "GET / HTTP/1.1\r\nHost: bench\r\n\r\n")) {
      state.SkipWithError("cannot send");
      break;
    }
    const quorvi::testing::HttpReply r = quorvi::testing::ReadReply(fd, std::chrono::seconds(10));
    if (r.status != 200) {
      state.SkipWithError("not 200");
      break;
    }
    ++answered;
  }
  if (fd >= 0) close(fd);
  done = true;
  if (feeder.joinable()) feeder.join();
  state.SetItemsProcessed(answered);
}
BENCHMARK(BM_HttpPage)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
