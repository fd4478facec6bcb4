// Seven buzzer devices, as many as the serial port table holds, each with a
// simulated unit of its own on a pseudo-terminal, driven by three threads
// each through seeded random sequences of Connect, Disconnect, GetData,
// SetProperty "config.current" and IoControl "set" and "status". The run is
// a bounded number of rounds; in each round every thread makes one call, and
// between rounds the devices are checked while nothing runs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/simulator/alarmUnit.h"
#include "assets/lib/serial/xplport.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzer {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr int kDevices = XPL_MAX_PORTS;
constexpr int kThreadsPerDevice = 3;
constexpr int kRounds = 40;
constexpr int kTimeoutMs = 40;
// The most answer waits one call makes (a configuration replacement: one
// write, up to five waits), and the calls of the device's other threads
// that it may queue behind on the device mutex.
constexpr int kMostWaitsPerCall = 6;
constexpr int kCallLimitMs = kThreadsPerDevice * kMostWaitsPerCall * (kTimeoutMs + 30) + 1000;

// Each device has an identity of three output bits that only its own unit
// holds: high-frequency mode, relay and buzzer alarm. Every write of the
// test keeps them (mute is free), so a report with other bits came from
// another unit. Each unit also sets its number in bits 4 to 7 of every
// answer, seen in the trace of the bytes received.
struct Identity {
  int highFreq;
  int relay;
  int alarm;
};

Identity identityOf(int device) {
  const int id = device + 1;
  return {(id >> 2) & 1, (id >> 1) & 1, id & 1};
}

// Descriptors of this process open on path: the unit's own one, and one
// more while the device has its port open.
int openDescriptors(const std::string& path) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target) ++count;
  }
  closedir(dir);
  return count;
}

bool lockIsFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) flock(fd, LOCK_UN);
  close(fd);
  return free;
}

// Counts the bytes received on the device's port that carry another
// unit's number.
class UnitCheckingTrace : public ITraceProvider {
 public:
  explicit UnitCheckingTrace(int device) : unitNumber_(device + 1) {}
  bool IsTraceEnabled() override { return true; }
  void* GetTraceUserData() override { return this; }
  XPLTraceCallback GetTraceCallback() override { return &UnitCheckingTrace::onTrace; }

  std::atomic<int> received{0};
  std::atomic<int> foreign{0};

 private:
  static void onTrace(void* userData, int32_t event, int32_t, const uint8_t* data, int32_t length) {
    UnitCheckingTrace* self = static_cast<UnitCheckingTrace*>(userData);
    if (event != XPL_TRACE_RECEIVED) return;
    for (int32_t i = 0; i < length; ++i) {
      ++self->received;
      if ((data[i] >> 4) != self->unitNumber_) ++self->foreign;
    }
  }

  const int unitNumber_;
};

// All threads wait here after each round; the last to arrive runs the
// check between rounds before letting them go on.
class RoundBarrier {
 public:
  RoundBarrier(int parties, std::function<void()> between)
      : parties_(parties), between_(std::move(between)) {}
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t round = round_;
    if (++waiting_ == parties_) {
      between_();
      waiting_ = 0;
      ++round_;
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [&] { return round_ != round; });
  }

 private:
  const int parties_;
  std::function<void()> between_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  uint64_t round_ = 0;
};

struct Hosted {
  explicit Hosted(int i) : index(i), trace(i) {
    const Identity id = identityOf(i);
    AlarmUnitBehaviour behaviour;
    behaviour.state = static_cast<uint8_t>(id.highFreq << 3 | id.relay << 1 | id.alarm);
    behaviour.extraBits = static_cast<uint8_t>((i + 1) << 4);
    // Some units leave answers out, so time-outs, read errors and
    // kNotResponding come up too.
    behaviour.dropEvery = i % 3 == 0 ? 5 + i : 0;
    unit.reset(new AlarmUnit(behaviour));
  }

  std::string config(int mute) const {
    const Identity id = identityOf(index);
    return "{\"timeout\": " + std::to_string(kTimeoutMs) + ", \"comstr\": \"" + unit->comstr() +
           "\", \"name\": \"unit " + std::to_string(index) +
           "\", \"id\": " + std::to_string(index) +
           ", \"highfreq\": " + std::to_string(id.highFreq) +
           ", \"relais\": " + std::to_string(id.relay) + ", \"mute\": " + std::to_string(mute) +
           ", \"alarm\": " + std::to_string(id.alarm) + "}";
  }

  const int index;
  std::unique_ptr<AlarmUnit> unit;
  UnitCheckingTrace trace;
  IDevice* device = nullptr;
  std::atomic<int> foreignReports{0};
  std::atomic<int> reports{0};
};

BSONObject fromJson(const std::string& json) {
  BSONBuilder builder;
  EXPECT_TRUE(builder.fromJSON(json.c_str()).ok()) << json;
  return builder.toObject(false);
}

// The results a call may have when other threads use the same device.
const std::set<std::string>& allowedResults(int op) {
  static const std::vector<std::set<std::string>> results = {
      // Connect
      {"OK", "Unexpected: connect during state unknown."},
      // Disconnect
      {"OK"},
      // GetData
      {"OK", "Unexpected: Get Data during state kNoData|kInitializing.",
       "Failed: Buzzer Device get BuzzerState"},
      // SetProperty "config.current"
      {"OK", "Failed: Writing to Buzzer Device", "Failed: Reading from Buzzer Device"},
      // IoControl "set"
      {"OK", "Failed: Buzzer Device IoControl", "Failed: Buzzer Device get BuzzerState"},
      // IoControl "status"
      {"OK", "Failed: Buzzer Device get BuzzerState"},
  };
  return results[op];
}

const char* const kOpNames[] = {"Connect", "Disconnect", "GetData", "SetProperty", "set", "status"};

// One call of the given kind; returns its status text.
std::string call(Hosted& h, int op, std::mt19937& random) {
  IDevice& device = *h.device;
  const Identity id = identityOf(h.index);
  switch (op) {
    case 0:
      return device.Connect().toString();
    case 1:
      return device.Disconnect().toString();
    case 2: {
      IDeviceDataReport* raw = nullptr;
      const Status status = device.GetData(&raw);
      std::unique_ptr<IDeviceDataReport> report(raw);
      if (report) {
        ++h.reports;
        BSONObject doc;
        report->GetDocument(&doc);
        if (doc.getInt32("buzzer.HIGHFREQ", -1) != id.highFreq ||
            doc.getInt32("buzzer.RELAIS", -1) != id.relay ||
            doc.getInt32("buzzer.BUZZER_ALARM", -1) != id.alarm) {
          ++h.foreignReports;
        }
      }
      return status.toString();
    }
    case 3:
      return device.SetProperty("config.current", fromJson(h.config(random() % 2))).toString();
    case 4: {
      BSONBuilder in;
      in.appendInt32("relais_on_off", id.relay);
      in.appendInt32("buzzer_on_off", id.alarm);
      const BSONObject input = in.toObject(false);
      return device.IoControl("set", &input, nullptr).toString();
    }
    default: {
      BSONObject out;
      return device.IoControl("status", nullptr, &out).toString();
    }
  }
}

TEST(BuzzerStressTest, SevenDevicesThreeThreadsEachKeepStateAndUnitsApart) {
  uint32_t seed = 20261224;
  if (const char* text = std::getenv("QUORVI_STRESS_SEED")) seed = std::strtoul(text, nullptr, 0);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set QUORVI_STRESS_SEED to repeat another)");

  quorvi::testing::TempDir dir;
  std::vector<std::unique_ptr<Hosted>> hosted;
  for (int i = 0; i < kDevices; ++i) {
    hosted.emplace_back(new Hosted(i));
    Hosted& h = *hosted.back();
    ASSERT_TRUE(h.unit->ok());
    const std::string cfg = dir.Write("unit" + std::to_string(i) + ".json", h.config(0));
    BSONBuilder args;
    args.appendString("cfgfile", cfg);
    Status status;
    h.device = createBuzzerDevice(args.toObject(false), &status, &h.trace);
    ASSERT_NE(nullptr, h.device) << status.toString();
  }

  std::atomic<int> badResults(0);
  std::atomic<int> slowCalls(0);
  std::atomic<int> longestMs(0);
  int disagreements = 0;
  int connectedSeen = 0;
  auto between = [&] {
    // Nothing runs: the state must agree with the port.
    for (auto& h : hosted) {
      const bool portOpen = openDescriptors(h->unit->path()) == 2;
      const int32_t state = h->device->GetState();
      if (portOpen != (state != kNoData) || state == kInitializing) {
        ++disagreements;
        ADD_FAILURE() << "device " << h->index << ": state " << state << ", port "
                      << (portOpen ? "open" : "closed");
      }
      if (state == kConnected) ++connectedSeen;
    }
  };
  RoundBarrier barrier(kDevices * kThreadsPerDevice, between);

  auto worker = [&](Hosted& h, int thread) {
    std::mt19937 random(seed + 100 * h.index + thread);
    for (int round = 0; round < kRounds; ++round) {
      // Connect and GetData more often than the rest, so that devices stay
      // connected long enough to be polled and controlled.
      static const int kWeights[] = {3, 1, 4, 1, 1, 1};
      std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
      const int op = pick(random);
      const Clock::time_point start = Clock::now();
      const std::string result = call(h, op, random);
      const int ms =
          static_cast<int>(std::chrono::duration_cast<Millis>(Clock::now() - start).count());
      if (ms > kCallLimitMs) ++slowCalls;
      int longest = longestMs;
      while (ms > longest && !longestMs.compare_exchange_weak(longest, ms)) {
      }
      if (allowedResults(op).count(result) == 0) {
        ++badResults;
        ADD_FAILURE() << "device " << h.index << " " << kOpNames[op] << ": " << result;
      }
      barrier.arrive();
    }
  };
  std::vector<std::thread> threads;
  for (auto& h : hosted) {
    for (int t = 0; t < kThreadsPerDevice; ++t) threads.emplace_back(worker, std::ref(*h), t);
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(0, badResults.load());
  EXPECT_EQ(0, disagreements);
  EXPECT_EQ(0, slowCalls.load()) << "longest call " << longestMs.load() << " ms, limit "
                                 << kCallLimitMs << " ms";
  // The run did what it is for: devices were connected and reported.
  EXPECT_GT(connectedSeen, 0);
  for (auto& h : hosted) {
    SCOPED_TRACE("device " + std::to_string(h->index));
    EXPECT_EQ(0, h->foreignReports.load());
    EXPECT_EQ(0, h->trace.foreign.load()) << "of " << h->trace.received.load();
    EXPECT_GT(h->trace.received.load(), 0);
    EXPECT_GT(h->reports.load(), 0);
  }

  // After destroy no port stays open or locked, and the table is empty;
  // half the devices are destroyed without a Disconnect first.
  for (auto& h : hosted) {
    if (h->index % 2 == 0) {
      EXPECT_TRUE(h->device->Disconnect().ok());
    }
    destroyBuzzerDevice(h->device);
    h->device = nullptr;
    EXPECT_EQ(1, openDescriptors(h->unit->path())) << h->index;
    EXPECT_TRUE(lockIsFree(h->unit->path())) << h->index;
  }
  XPLDCB dcb;
  ASSERT_EQ(1, XPLBuildDCB("/dev/null:9600,N,8,1", &dcb, nullptr));
  for (int32_t handle = 1; handle <= XPL_MAX_PORTS; ++handle) {
    EXPECT_EQ(handle, XPLOpenNoTrace(&dcb, 16));
  }
  for (int32_t handle = 1; handle <= XPL_MAX_PORTS; ++handle) XPLClose(handle);
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
