// The buzzer device called from several threads at once: calls while
// Connect opens the port, concurrent exchanges, a configuration replaced
// while others read it, a disconnect during a poll. Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/adapter/buzzerDevice_testutil.h"
#include "assets/lib/serial/xplport.h"

namespace quorvi {
namespace buzzer {
namespace {

// A device that runs a given action at the moment Connect has opened the
// port and not yet probed.
class PausingDevice : public BuzzerDevice {
 public:
  std::function<void()> whenPortOpened;

 protected:
  void onPortOpened() override {
    if (whenPortOpened) whenPortOpened();
  }
};

// Whether a process could open the port now, that is, no port of the
// device holds it (the device's lock is released on close).
bool portIsFree(const std::string& comstr) {
  XPLDCB dcb;
  memset(&dcb, 0, sizeof dcb);
  if (XPLBuildDCB(comstr.c_str(), &dcb, nullptr) == 0) return false;
  const int32_t handle = XPLOpenNoTrace(&dcb, 16);
  if (handle <= 0) return false;
  XPLClose(handle);
  return true;
}

TEST_F(BuzzerDeviceTest, CallsFromAnotherThreadWhileConnectOpensThePort) {
  struct Case {
    const char* name;
    bool silentUnit;
    // What the other thread does, in full, while Connect waits.
    std::function<void(IDevice&)> other;
    int32_t state;  // afterwards; the port is open exactly when not kNoData
  };
  const auto disconnect = [](IDevice& d) { EXPECT_TRUE(d.Disconnect().ok()); };
  const auto reconnect = [](IDevice& d) {
    EXPECT_TRUE(d.Disconnect().ok());
    EXPECT_TRUE(d.Connect().ok());
  };
  const Case cases[] = {
      {"disconnect, unit answers", false, disconnect, kNoData},
      {"disconnect, unit silent", true, disconnect, kNoData},
      {"disconnect and connect again", false, reconnect, kConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit.setSilent(c.silentUnit);
    PausingDevice device;
    ASSERT_TRUE(
        device.loadConfig(cfgfileArgs(dir.Write("buzzer.json", configText(kSilentTimeoutMs * 3))))
            .ok());
    device.SetListener(&listener);
    device.whenPortOpened = [&] {
      device.whenPortOpened = nullptr;  // the other thread's Connect runs straight through
      std::thread other([&] { c.other(device); });
      other.join();
    };
    EXPECT_EQ("OK", device.Connect().toString());
    EXPECT_EQ(c.state, device.GetState());
    EXPECT_EQ(c.state == kNoData, portIsFree(unit.comstr()));
    const Poll p = poll(device);
    if (c.state == kNoData) {
      EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.", p.status.toString());
    } else {
      EXPECT_TRUE(p.report);
    }

    // Not stuck: Disconnect and Connect work as on a fresh device.
    unit.setSilent(false);
    EXPECT_TRUE(device.Disconnect().ok());
    EXPECT_EQ(kNoData, device.GetState());
    EXPECT_TRUE(portIsFree(unit.comstr()));
    EXPECT_TRUE(device.Connect().ok());
    EXPECT_EQ(kConnected, device.GetState());
    EXPECT_TRUE(poll(device).report);
    EXPECT_TRUE(device.Disconnect().ok());
    device.SetListener(nullptr);
    listener.take();
  }
}

TEST_F(BuzzerDeviceTest, ConcurrentCallsKeepExchangesApart) {
  unit.setState(0x05);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  device->SetListener(nullptr);
  std::atomic<int> failures(0);
  std::atomic<int> wrongBits(0);
  auto poller = [&] {
    for (int i = 0; i < 40; ++i) {
      IDeviceDataReport* raw = nullptr;
      if (!device->GetData(&raw).ok() || raw == nullptr) {
        ++failures;
        continue;
      }
      BSONObject doc;
      raw->GetDocument(&doc);
      if (doc.getInt32("buzzer.MUTE", -1) != 1) ++wrongBits;
      delete raw;
    }
  };
  auto controller = [&] {
    for (int i = 0; i < 40; ++i) {
      BSONObject out;
      if (!device->IoControl("status", nullptr, &out).ok()) ++failures;
    }
  };
  std::thread a(poller), b(controller);
  a.join();
  b.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, wrongBits.load());
}

TEST_F(BuzzerDeviceTest, ConfigurationReplacedWhileOthersReadIt) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  device->SetListener(nullptr);
  const Poll first = poll(*device);
  ASSERT_TRUE(first.report);

  // Each replacement is a new document and frees the one before; it lacks
  // "id" and the outputs, so it is neither saved nor sent and the loop runs
  // fast. Readers go through GetProperty, FindValue and new reports.
  // Under AddressSanitizer a document freed while still read shows, under
  // ThreadSanitizer an unguarded replacement.
  // The work is bounded by counts, whatever the scheduling: the replacer
  // waits for the device mutex behind the pollers only until their polls
  // are done, and the lock-free readers run until the last replacement.
  constexpr int kReplacements = 300;
  constexpr int kPolls = 60;
  std::atomic<bool> done(false);
  std::atomic<int> badReads(0);
  auto replacer = [&] {
    for (int i = 0; i < kReplacements; ++i) {
      const BSONObject config = fromJson("{\"timeout\": 30, \"comstr\": \"c" + std::to_string(i) +
                                         "\", \"name\": \"n" + std::to_string(i) + "\"}");
      if (device->SetProperty("config.current", config).ok()) ++badReads;
    }
    done = true;
  };
  auto propertyReader = [&] {
    while (!done) {
      BSONObject current;
      device->GetProperty("config.current", &current);
      if (current.getString("comstr", std::string()).empty()) ++badReads;
    }
  };
  auto valueReader = [&] {
    while (!done) {
      BSONValue value;
      if (!first.report->FindValue("comstr", &value) || value.asString().empty()) ++badReads;
    }
  };
  auto poller = [&] {
    for (int i = 0; i < kPolls; ++i) {
      const Poll p = poll(*device);
      if (!p.report || p.doc.getString("report.name", std::string()).empty()) ++badReads;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(replacer);
  threads.emplace_back(propertyReader);
  threads.emplace_back(valueReader);
  threads.emplace_back(poller);
  threads.emplace_back(poller);  // two pollers share the last report kept
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, badReads.load());
}

TEST_F(BuzzerDeviceTest, DisconnectDuringGetDataSticks) {
  // A unit silent from the start (every GetData re-probes) and one that
  // answered the probe and then fell silent (every GetData fails its read).
  for (bool answeredOnce : {false, true}) {
    SCOPED_TRACE(answeredOnce);
    unit.setSilent(!answeredOnce);
    std::unique_ptr<IDevice> device = create(configText(5));
    ASSERT_TRUE(device);
    device->SetListener(nullptr);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(device->Connect().ok());
      unit.setSilent(true);
      std::thread poller([&] { poll(*device); });
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 8)));
      EXPECT_TRUE(device->Disconnect().ok());
      poller.join();
      // Whatever the poll was doing, the port stays closed.
      ASSERT_EQ(kNoData, device->GetState()) << "round " << i;
      EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.",
                poll(*device).status.toString());
      unit.setSilent(!answeredOnce);
    }
  }
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
