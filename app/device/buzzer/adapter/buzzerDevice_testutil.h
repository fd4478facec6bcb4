// What the buzzer device tests share: a fixture with a simulated unit on a
// pseudo-terminal and a configuration file, a listener that records the
// notifications, and helpers to poll the device and to look at the bytes
// the unit read.
#ifndef QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_TESTUTIL_H_
#define QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_TESTUTIL_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "app/device/buzzer/simulator/alarmUnit.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzer {

using Millis = std::chrono::milliseconds;

// Time-out for exchanges that are expected to stay unanswered; answered
// exchanges use a longer one that costs nothing when the unit is quick.
constexpr int kSilentTimeoutMs = 30;
constexpr int kAnswerTimeoutMs = 500;

inline BSONObject fromJson(const std::string& json) {
  BSONBuilder builder;
  EXPECT_TRUE(builder.fromJSON(json.c_str()).ok()) << json;
  return builder.toObject(false);
}

inline BSONObject cfgfileArgs(const std::string& path) {
  BSONBuilder builder;
  builder.appendString("cfgfile", path);
  return builder.toObject(false);
}

// Records the notifications in order: state values as numbers, "report",
// "release:<text>".
class Recorder : public IDeviceListener {
 public:
  void OnDeviceEvent(IDevice*, int32_t, int32_t) override { events.push_back("event"); }
  void OnDataReport(IDevice*, IDeviceDataReport* pReport) override {
    events.push_back("report");
    lastReport = pReport;
  }
  void OnRelease(const std::string& what) override { events.push_back("release:" + what); }
  void OnStateChanged(IDevice* device, int32_t state) override {
    events.push_back(std::to_string(state));
    if (onState) onState(device, state);
  }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

  std::vector<std::string> events;
  IDeviceDataReport* lastReport = nullptr;
  std::function<void(IDevice*, int32_t)> onState;
};

using Events = std::vector<std::string>;

// One GetData call: its status, the report (null when none came) and the
// report's document.
struct Poll {
  Status status;
  std::unique_ptr<IDeviceDataReport> report;
  BSONObject doc;
  // The "buzzer" section as JSON; empty without a report.
  std::string bits() const { return report ? doc.getObject("buzzer", true).toJSON() : ""; }
};

inline Poll poll(IDevice& device) {
  Poll p;
  IDeviceDataReport* raw = nullptr;
  p.status = device.GetData(&raw);
  p.report.reset(raw);
  if (raw != nullptr) raw->GetDocument(&p.doc);
  return p;
}

class BuzzerDeviceTest : public ::testing::Test {
 protected:
  std::string configText(int timeout, const std::string& extra = "") const {
    return "{\"timeout\": " + std::to_string(timeout) + ", \"comstr\": \"" + unit.comstr() +
           "\", \"name\": \"unit one\", \"id\": 7" + extra + "}";
  }

  // Creates a device from a configuration text and sets the recorder.
  std::unique_ptr<IDevice> create(const std::string& json, Status* pStatus = nullptr,
                                  ITraceProvider* pTrace = nullptr) {
    cfgPath = dir.Write("buzzer.json", json);
    Status local;
    std::unique_ptr<IDevice> device(
        createBuzzerDevice(cfgfileArgs(cfgPath), pStatus ? pStatus : &local, pTrace));
    if (device) device->SetListener(&listener);
    return device;
  }

  std::unique_ptr<IDevice> connected(int timeout = kAnswerTimeoutMs,
                                     const std::string& extra = "") {
    std::unique_ptr<IDevice> device = create(configText(timeout, extra));
    EXPECT_TRUE(device);
    if (!device) return device;
    EXPECT_TRUE(device->Connect().ok());
    EXPECT_EQ(kConnected, device->GetState());
    listener.take();
    return device;
  }

  // Bytes the unit has read since the last call.
  std::string sentSinceLast() {
    const std::string all = unit.received();
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  // What the device sent since the last look, known complete: the device
  // is made to send a marker (an IoControl set: its control byte and a
  // query), and the line keeps the order of bytes, so once the unit has read
  // the marker it has read everything sent before it. Returns the bytes
  // before the marker; the marker itself counts as seen.
  std::string sentBeforeMarker(IDevice& device) {
    const BSONObject set = fromJson("{\"relais_on_off\": 1, \"buzzer_on_off\": 1}");
    device.IoControl("set", &set, nullptr);  // answered or not, both bytes are sent
    const std::string marker = {static_cast<char>(controlOutputByte(true, true)),
                                static_cast<char>(kQueryByte)};
    for (size_t n = seen + marker.size(); unit.waitReceived(n, Millis(5000)); ++n) {
      const std::string all = unit.received();
      if (all.size() - seen >= marker.size() &&
          all.compare(all.size() - marker.size(), marker.size(), marker) == 0) {
        const std::string before = all.substr(seen, all.size() - seen - marker.size());
        seen = all.size();
        return before;
      }
    }
    ADD_FAILURE() << "the unit never read the marker";
    return std::string();
  }

  // Waits until at least n bytes from the unit wait unread at the device's
  // end of the line (the terminal's input queue, seen through a descriptor
  // of the test's own, which reads nothing). The device reads the port only
  // during its exchanges, so what the unit sent meanwhile stays there.
  bool waitUnreadAtDevice(int n) const {
    const int fd = ::open(unit.path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + Millis(5000);
    int waiting = 0;
    while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting < n &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(Millis(1));
    }
    ::close(fd);
    return waiting >= n;
  }

  quorvi::testing::TempDir dir;
  AlarmUnit unit;
  Recorder listener;
  std::string cfgPath;
  size_t seen = 0;
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_TESTUTIL_H_
