// Control orders against a running device and its simulated unit: found by
// name, serialised with the polls, answered with the new report, recorded.
#include "tools/buzzerhost/hostControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "testing/temp_dir.h"
#include "tools/buzzerhost/moduleLoader.h"

namespace quorvi {
namespace buzzerhost {
namespace {

class HostControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(loadModule(defaultModulePath(), &module, &error)) << error;
    options.intervalMs = 5;
    context.options = &options;
    context.type = module.type;
    context.printer = &printer;
    context.model = &model;
    context.signals = &signals;
    context.gate = &gate;
    context.complain = [](const std::string&) {};
  }

  // A running device on the unit; its configuration from extra JSON keys.
  std::shared_ptr<DeviceRun> startDevice(const std::string& name, const std::string& extra = "",
                                         const buzzer::AlarmUnit* pUnit = nullptr,
                                         const std::string& file = "") {
    const std::string comstr = (pUnit != nullptr ? pUnit : &unit)->comstr();
    const std::string path =
        dir.Write((file.empty() ? name : file) + ".json", "{\"timeout\": 500, \"comstr\": \"" +
                                                              comstr + "\", \"name\": \"" + name +
                                                              "\", \"id\": 3" + extra + "}");
    std::shared_ptr<DeviceRun> run(new DeviceRun(context, path, "", path, nullptr));
    Status status;
    std::string why;
    EXPECT_TRUE(run->create(&status, &why)) << status.toString() << why;
    devices.add(run);
    run->start();
    return run;
  }

  // Waits until the model has an answer from the device.
  bool waitAnswered(const DeviceRun& run) {
    for (int i = 0; i < 3000; ++i) {
      DeviceStatus d;
      if (model.deviceStatus(run.handle(), &d) && d.answered > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  quorvi::testing::TempDir dir;
  buzzer::AlarmUnit unit;
  LoadedModule module;
  HostOptions options;
  std::ostringstream out;
  EventPrinter printer{out};
  StatusModel model{"bench"};
  HostSignals signals;
  ModuleGate gate;
  DeviceRunContext context;
  DeviceTable devices;
  HostControl control{&devices};
};

OutputChange change(int32_t relay, int32_t alarm, int32_t mute = -1, int32_t highfreq = -1) {
  OutputChange c;
  c.relay = relay;
  c.alarm = alarm;
  c.mute = mute;
  c.highfreq = highfreq;
  return c;
}

TEST_F(HostControlTest, SwitchesOutputsAndAnswersWithTheNewReport) {
  const std::shared_ptr<DeviceRun> run = startDevice("hall",
                                                     ", \"highfreq\": 0, \"relais\": 0, "
                                                     "\"mute\": 0, \"alarm\": 0");
  ASSERT_TRUE(waitAnswered(*run));
  struct Case {
    OutputChange change;
    uint8_t state;  // the unit's outputs afterwards
  };
  const Case cases[] = {
      {change(1, -1), 0x02},         // relay on, alarm kept off
      {change(-1, 1), 0x03},         // alarm on, relay kept on
      {change(0, 0), 0x00},          //
      {change(-1, -1, 1), 0x04},     // mute through the configuration
      {change(1, -1), 0x06},         // mute stays on (not the "set" that orders it off)
      {change(-1, -1, 0, 1), 0x0a},  // high frequency on, mute off
  };
  for (const Case& c : cases) {
    const ControlResult r = control.setOutputs("hall", c.change, "127.0.0.1:4242");
    ASSERT_EQ(ControlResult::kOk, r.code) << r.reason;
    EXPECT_EQ(c.state, unit.state() & 0x0f);
    EXPECT_EQ((c.state & 0x02) != 0, r.report.getInt32("buzzer.RELAIS", -1) == 1);
    EXPECT_EQ((c.state & 0x01) != 0, r.report.getInt32("buzzer.BUZZER_ALARM", -1) == 1);
    EXPECT_EQ((c.state & 0x04) != 0, r.report.getInt32("buzzer.MUTE", -1) == 1);
    EXPECT_EQ((c.state & 0x08) != 0, r.report.getInt32("buzzer.HIGHFREQ", -1) == 1);
  }
  // Recorded with who asked: the log and an event line.
  bool logged = false;
  for (const HostEvent& e : model.snapshot().events) {
    logged |= e.text == "hall: relay on by 127.0.0.1:4242: done";
  }
  EXPECT_TRUE(logged);
  EXPECT_NE(std::string::npos,
            out.str().find("{\"event\":\"control\",\"device\":\"hall\",\"who\":\"127.0.0.1:4242\","
                           "\"change\":\"relay on\",\"outcome\":\"done\",\"reason\":null,"
                           "\"report\":{"))
      << out.str();
  run->shutDown(false);
}

TEST_F(HostControlTest, RefusesWhatItCannotDo) {
  const std::shared_ptr<DeviceRun> run = startDevice("hall",
                                                     ", \"highfreq\": 0, \"relais\": 0, "
                                                     "\"mute\": 0, \"alarm\": 0");
  ASSERT_TRUE(waitAnswered(*run));
  EXPECT_EQ(ControlResult::kUnknownDevice, control.setOutputs("cellar", change(1, 1), "t").code);
  EXPECT_EQ(ControlResult::kRefused, control.setOutputs("hall", change(-1, -1), "t").code);
  EXPECT_EQ(ControlResult::kRefused, control.setOutputs("hall", change(2, 0), "t").code);
  unit.setSilent(true);
  const ControlResult silent = control.setOutputs("hall", change(1, 1), "t");
  EXPECT_EQ(ControlResult::kFailed, silent.code);
  EXPECT_FALSE(silent.reason.empty());
  unit.setSilent(false);
  run->shutDown(false);
  const ControlResult gone = control.setOutputs("hall", change(1, 1), "t");
  EXPECT_EQ(ControlResult::kRefused, gone.code);
  EXPECT_NE(std::string::npos, gone.reason.find("not connected")) << gone.reason;
}

// Two devices shown under one name: an order for it goes to neither, and
// the reason says which files give that name.
TEST_F(HostControlTest, RefusesANameTwoDevicesShare) {
  buzzer::AlarmUnit other;
  const std::string outputs = ", \"highfreq\": 0, \"relais\": 0, \"mute\": 0, \"alarm\": 0";
  const std::shared_ptr<DeviceRun> first = startDevice("hall", outputs, &unit, "first");
  const std::shared_ptr<DeviceRun> second = startDevice("hall", outputs, &other, "second");
  ASSERT_TRUE(waitAnswered(*first));
  ASSERT_TRUE(waitAnswered(*second));
  const ControlResult r = control.setOutputs("hall", change(1, 1), "t");
  EXPECT_EQ(ControlResult::kRefused, r.code);
  EXPECT_NE(std::string::npos, r.reason.find("'hall' names 2 devices (" + dir.File("first.json") +
                                             ", " + dir.File("second.json") + ")"))
      << r.reason;
  first->shutDown(false);
  second->shutDown(false);
  // Neither unit was sent an output byte: only probes and queries.
  for (const buzzer::AlarmUnit* u : {&unit, &other}) {
    EXPECT_EQ(std::string::npos, u->received().find_first_not_of('\0')) << u->received();
  }
}

// Orders from several threads while the device polls every 5 ms: each is
// carried out whole, and the polls go on.
TEST_F(HostControlTest, OrdersRaceWithPolling) {
  const std::shared_ptr<DeviceRun> run = startDevice("hall",
                                                     ", \"highfreq\": 0, \"relais\": 0, "
                                                     "\"mute\": 0, \"alarm\": 0");
  ASSERT_TRUE(waitAnswered(*run));
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const ControlResult r =
            control.setOutputs("hall", change((i + t) % 2, -1, t == 2 ? i % 2 : -1), "t");
        if (r.code != ControlResult::kOk) ++failures;
      }
    });
  }
  for (std::thread& c : clients) c.join();
  EXPECT_EQ(0, failures.load());
  DeviceStatus d;
  ASSERT_TRUE(model.deviceStatus(run->handle(), &d));
  EXPECT_EQ(d.polls, d.answered);
  run->shutDown(false);
}

// A control order's poll takes the next poll number; a request of the
// command line due after that number still runs, once, after the run's
// next poll.
TEST_F(HostControlTest, RequestsRunOnceWhateverOrdersComeBetween) {
  constexpr int32_t kPolls = 40;
  options.polls = kPolls;
  for (int32_t n = 1; n <= kPolls; ++n) {
    HostRequest request;
    request.afterPoll = n;
    request.kind = HostRequest::kVersion;
    request.text = std::to_string(n) + ":version";
    options.requests.push_back(request);
  }
  const std::shared_ptr<DeviceRun> run = startDevice("hall",
                                                     ", \"highfreq\": 0, \"relais\": 0, "
                                                     "\"mute\": 0, \"alarm\": 0");
  ASSERT_TRUE(waitAnswered(*run));
  int orders = 0;
  for (int i = 0; !run->finished(); ++i) {
    if (control.setOutputs("hall", change(i % 2, -1), "t").code == ControlResult::kOk) ++orders;
  }
  run->stop();
  EXPECT_GT(orders, 0);
  const std::string lines = out.str();
  for (const HostRequest& request : options.requests) {
    const std::string line = "\"request\":\"" + request.text + "\",\"status\":\"OK\"";
    size_t count = 0;
    for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) {
      ++count;
    }
    EXPECT_EQ(1u, count) << request.text;
  }
  run->shutDown(false);
}

// A reload takes the device away while orders come in: each order is
// either done or refused, none touches a destroyed device.
TEST_F(HostControlTest, OrdersWhileTheDeviceGoes) {
  const std::shared_ptr<DeviceRun> run = startDevice("hall",
                                                     ", \"highfreq\": 0, \"relais\": 0, "
                                                     "\"mute\": 0, \"alarm\": 0");
  ASSERT_TRUE(waitAnswered(*run));
  std::atomic<bool> going{false};
  std::atomic<int> done{0};
  std::atomic<int> refused{0};
  std::thread client([&] {
    for (int i = 0; i < 200; ++i) {
      const ControlResult r = control.setOutputs("hall", change(i % 2, -1), "t");
      (r.code == ControlResult::kOk ? done : refused)++;
      if (i == 5) going = true;
    }
  });
  while (!going) std::this_thread::yield();
  devices.remove(run->config());
  run->shutDown(true);
  client.join();
  EXPECT_GT(done.load(), 0);
  EXPECT_EQ(done.load() + refused.load(), 200);
  EXPECT_TRUE(model.snapshot().devices.empty());
  EXPECT_EQ(ControlResult::kUnknownDevice, control.setOutputs("hall", change(1, 1), "t").code);
  EXPECT_EQ(ControlResult::kRefused, run->setOutputs(change(1, 1), "t").code);
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
