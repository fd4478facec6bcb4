/*
 * Exercises a buzzer device end to end against an AlarmUnit, which sits at the far end of a serial
 * line, reads what the device sends and answers it. The fixture writes a configuration file,
 * creates the device from it and attaches a Recorder as listener. Tests then compare what a call
 * returned with the notifications recorded and the bytes the unit has read. Both records are read
 * as "what is new since last time", so a test drains them before the step it wants to look at. The
 * last group runs calls from several threads, and uses a subclass that halts Connect between
 * opening the port and probing.
 */
#include "app/device/buzzer/adapter/buzzerDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "assets/lib/serial/xplport.h"
#include "testing/temp_dir.h"
#include "app/device/buzzer/simulator/alarmUnit.h"

namespace quorvi {
namespace buzzer {
namespace {

using Millis = std::chrono::milliseconds;

// Time-out for exchanges that are expected to stay unanswered; answered
// exchanges use a longer one that costs nothing when the unit is quick.
constexpr int kSilentTimeoutMs = 30;
constexpr int kAnswerTimeoutMs = 500;

// The parse check is a non-fatal expectation: a malformed text is reported together with its JSON,
// and the calling test carries on with whatever the builder holds.
BSONObject fromJson(const std::string& json) {
  BSONBuilder builder;
  EXPECT_TRUE(builder.fromJSON(json.c_str()).ok()) << json;
  return builder.toObject(false);
}

BSONObject cfgfileArgs(const std::string& path) {
  BSONBuilder builder;
  builder.appendString("cfgfile", path);
  return builder.toObject(false);
}

// Records the notifications in order: state values as numbers, "report",
// "release:<text>".
class Recorder : public IDeviceListener {
 public:
  void OnDeviceEvent(IDevice*, int32_t, int32_t) override { events.push_back("event"); }
  // The pointer is kept for comparing addresses. The caller of GetData owns the report, so
  // lastReport must not be dereferenced once that caller has freed it.
  void OnDataReport(IDevice*, IDeviceDataReport* pReport) override {
    events.push_back("report");
    lastReport = pReport;
  }
  void OnRelease(const std::string& what) override { events.push_back("release:" + what); }
  // The number is recorded before the callback runs, so notifications caused by calls the callback
  // makes land behind it in the list. A Disconnect made from the "1" notification therefore reads
  // as "1", "0".
  void OnStateChanged(IDevice* device, int32_t state) override {
    events.push_back(std::to_string(state));
    if (onState) onState(device, state);
  }

  // Hands over the events and leaves the list empty, so an expectation on the result covers just
  // the time since the previous take.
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
  // Stays an empty object when no report came, so bits() tests report first and does not look into
  // it.
  BSONObject doc;
  // The "buzzer" section as JSON; empty without a report.
  std::string bits() const { return report ? doc.getObject("buzzer", true).toJSON() : ""; }
};

// Takes over the raw report right after the call, so a test that drops the Poll frees it. The
// document is fetched here too, which keeps the expectations below to one line.
Poll poll(IDevice& device) {
  Poll p;
  IDeviceDataReport* raw = nullptr;
  p.status = device.GetData(&raw);
  p.report.reset(raw);
  if (raw != nullptr) raw->GetDocument(&p.doc);
  return p;
}

// The members outlive a device held by a local in the test body, because such locals are destroyed
// before the fixture. The device's destructor relies on this: it still calls OnRelease on the
// listener.
class BuzzerDeviceTest : public ::testing::Test {
 protected:
  // Gives the four keys checkConfig asks for and, without extra, none of the output keys. Such a
  // text passed to SetProperty is accepted and saved, yet setBuzzerConfig fails before it sends a
  // byte. The extra text must begin with a comma, since it is pasted in after the id.
  std::string configText(int timeout, const std::string& extra = "") const {
    return "{\"timeout\": " + std::to_string(timeout) + ", \"comstr\": \"" + unit.comstr() +
           "\", \"name\": \"unit one\", \"id\": 7" + extra + "}";
  }

  // Creates a device from a configuration text and sets the recorder.
  std::unique_ptr<IDevice> create(const std::string& json, Status* pStatus = nullptr,
                                  ITraceProvider* pTrace = nullptr) {
    // The same file name is used again on a second create, so an earlier configuration is
    // overwritten. The path is kept because SetProperty saves to this file and tests read it back.
    cfgPath = dir.Write("buzzer.json", json);
    Status local;
    std::unique_ptr<IDevice> device(
        createBuzzerDevice(cfgfileArgs(cfgPath), pStatus ? pStatus : &local, pTrace));
    // Creation itself sends no notification, so attaching the listener afterwards misses nothing.
    if (device) device->SetListener(&listener);
    return device;
  }

  // Returns null after a failed creation, hence the ASSERT_TRUE in the callers. The "1" and "4" of
  // connecting are dropped, but seen is not moved: the probe byte still shows up in the first
  // sentSinceLast unless the test calls that once beforehand.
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
    // Does not wait for the unit. After an answered exchange the byte has been read already; with
    // a silent unit a test first calls waitReceived with seen + 1, which asks for one byte more
    // than was counted so far.
    const std::string all = unit.received();
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  quorvi::testing::TempDir dir;
  AlarmUnit unit;
  Recorder listener;
  std::string cfgPath;
  size_t seen = 0;
};

// ---- creation and configuration load ----

TEST_F(BuzzerDeviceTest, CreationRefusesUnusableConfiguration) {
  struct Case {
    const char* what;
    bool writeFile;
    std::string content;
    const char* status;
  };
  const std::string good = configText(100);
  // The first four rows fail while the file is being loaded, the others in checkConfig, which is
  // why the messages differ. In the two rows with a mistyped timeout all four keys are present,
  // and a name of 1 is accepted, so the type of the timeout alone causes the refusal.
  const Case cases[] = {
      {"missing file", false, "", "Invalid argument: invalid BSON arguments"},
      {"empty file", true, "", "Invalid argument: invalid BSON arguments"},
      {"not JSON", true, "timeout=100", "Invalid argument: invalid BSON arguments"},
      {"cut short", true, good.substr(0, good.size() / 2),
       "Invalid argument: invalid BSON arguments"},
      {"no id", true, "{\"timeout\": 1, \"comstr\": \"x\", \"name\": \"n\"}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"no timeout", true, "{\"comstr\": \"x\", \"name\": \"n\", \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"timeout as text", true,
       "{\"timeout\": \"1000\", \"comstr\": \"x\", \"name\": 1, \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
      {"timeout as double", true, "{\"timeout\": 1.5, \"comstr\": \"x\", \"name\": 1, \"id\": 1}",
       "Invalid argument: Config timeout|comstr|name|id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's description doubles as the file name, so the rows do not share a file and the
    // "missing file" row names one that was not written.
    const std::string path = dir.File(c.what);
    if (c.writeFile) dir.Write(c.what, c.content);
    Status status;
    IDevice* device = createBuzzerDevice(cfgfileArgs(path), &status, nullptr);
    EXPECT_EQ(nullptr, device);
    EXPECT_EQ(c.status, status.toString());
  }

  Status status;
  // The arguments lack "cfgfile", so loadConfig gives up before it reads any file.
  EXPECT_EQ(nullptr, createBuzzerDevice(fromJson("{\"file\": \"x\"}"), &status, nullptr));
  EXPECT_EQ("Invalid argument: invalid BSON arguments", status.toString());
  // Without a status the result alone tells.
  EXPECT_EQ(nullptr, createBuzzerDevice(BSONObject(), nullptr, nullptr));
}

TEST_F(BuzzerDeviceTest, CreationAcceptsLooseKeyTypes) {
  // Only "timeout" is typed; a bool passes, and the other keys may be anything.
  Status status;
  std::unique_ptr<IDevice> device =
      create("{\"timeout\": true, \"comstr\": 5, \"name\": [], \"id\": null}", &status);
  ASSERT_TRUE(device) << status.toString();
  EXPECT_TRUE(status.ok());
}

TEST_F(BuzzerDeviceTest, NewDeviceConstants) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  EXPECT_EQ(kNoData, device->GetState());
  // The configuration's "name", here "unit one", goes into reports and does not become the
  // device's name. That stays kDisplayName until SetName is called.
  EXPECT_EQ("Buzzer", device->GetName());
  EXPECT_EQ("buzzer", device->GetTypeName());
  EXPECT_EQ(0x4000, device->GetTypeId());
  device->SetName("hall");
  EXPECT_EQ("hall", device->GetName());
  EXPECT_EQ(kNoData, device->GetState());
  // BuzzerDevice does not override Extension, so the answer comes from the base class.
  EXPECT_EQ("Not implemented: ", device->Extension(0, nullptr, nullptr).toString());
  EXPECT_TRUE(listener.take().empty());
  // Without a status out-parameter the device still comes.
  std::unique_ptr<IDevice> quiet(createBuzzerDevice(cfgfileArgs(cfgPath), nullptr, nullptr));
  EXPECT_TRUE(quiet);
}

// ---- connection ----

TEST_F(BuzzerDeviceTest, ConnectProbesOnceAndAnnouncesStates) {
  std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Connect().ok());
  // The numbers are the state values: 1 is kInitializing, announced once the port is open, and 4
  // is kConnected, announced after the unit answered the probe.
  EXPECT_EQ((Events{"1", "4"}), listener.take());
  // The query is a zero byte, so the expected string is built by count; the literal "\0" would
  // convert to an empty string. No wait is needed, because kConnected means the unit has already
  // read and answered it.
  EXPECT_EQ(std::string(1, '\0'), sentSinceLast());

  // Connected: a second Connect does nothing.
  EXPECT_TRUE(device->Connect().ok());
  EXPECT_TRUE(listener.take().empty());

  ASSERT_TRUE(device->Disconnect().ok());
  EXPECT_EQ(kNoData, device->GetState());
  ASSERT_TRUE(device->Connect().ok());
  // Disconnect contributes the "0", the new Connect the "1" and "4".
  EXPECT_EQ((Events{"0", "1", "4"}), listener.take());
  ASSERT_TRUE(unit.waitReceived(2, Millis(1000)));
  // Two bytes for three Connect calls: one probe per opened port, and nothing from the call made
  // while already connected.
  EXPECT_EQ(std::string(2, '\0'), unit.received());
}

TEST_F(BuzzerDeviceTest, ConnectToSilentUnitEndsNotResponding) {
  unit.setSilent(true);
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  // An unanswered probe is no error of Connect. The port did open, so the status is OK and the
  // outcome shows in the state alone.
  EXPECT_EQ("OK", device->Connect().toString());
  EXPECT_EQ((Events{"1", "2"}), listener.take());
  EXPECT_EQ(kNotResponding, device->GetState());
  // No answer proves that the probe byte has arrived, so the test waits for the unit to read it
  // before counting.
  ASSERT_TRUE(unit.waitReceived(1, Millis(1000)));
  // Not responding counts as connected for Connect: no second probe.
  EXPECT_TRUE(device->Connect().ok());
  EXPECT_TRUE(listener.take().empty());
  // Gives a wrongly sent second probe time to reach the unit; without the pause the count of 1
  // could be taken too early.
  std::this_thread::sleep_for(Millis(20));
  EXPECT_EQ(1u, unit.received().size());
}

TEST_F(BuzzerDeviceTest, ConnectFailuresLeaveStateAlone) {
  struct Case {
    std::string comstr;  // as JSON value
    std::string status;
  };
  // The first three rows stop in XPLBuildDCB, the last one passes it and stops in XPLOpen. The
  // number 42 is allowed at creation, but openPort reads the key as a string with an empty
  // default, so the message ends after the colon.
  const Case cases[] = {
      {"\"/dev/ttyS1\"", "Failed: XPLBuildDCB: /dev/ttyS1"},
      {"\"/dev/ttyS1:14400,N,8,1\"", "Failed: XPLBuildDCB: /dev/ttyS1:14400,N,8,1"},
      {"42", "Failed: XPLBuildDCB: "},
      {"\"/nonexistent/tty:9600,N,8,1\"", "Failed: XPLOpen: /nonexistent/tty:9600,N,8,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comstr);
    listener.take();  // the previous device's release
    std::unique_ptr<IDevice> device =
        create("{\"timeout\": 30, \"comstr\": " + c.comstr + ", \"name\": \"n\", \"id\": 1}");
    ASSERT_TRUE(device);
    // openPort fails before Connect changes the state to kInitializing. The state therefore stays
    // kNoData and no notification is made.
    EXPECT_EQ(c.status, device->Connect().toString());
    EXPECT_EQ(kNoData, device->GetState());
    EXPECT_TRUE(listener.take().empty());
    IDeviceDataReport* report = nullptr;
    EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.",
              device->GetData(&report).toString());
    EXPECT_EQ(nullptr, report);
  }
}

TEST_F(BuzzerDeviceTest, DisconnectWithoutPortChangesNothing) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  // With no port open Disconnect returns before it touches the state, so the listener gets no "0".
  EXPECT_TRUE(device->Disconnect().ok());
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(BuzzerDeviceTest, NegativeTimeoutDoesNotBlock) {
  unit.setSilent(true);
  // timeoutFromNumber turns -5 into 0. Cast straight to the unsigned wait it would be 4294967291
  // ms, nearly 50 days.
  std::unique_ptr<IDevice> device = create(configText(-5));
  ASSERT_TRUE(device);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(device->Connect().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, Millis(1000));
  EXPECT_EQ(kNotResponding, device->GetState());
}

// openPort copies the time-out into m_nTimeout, while SetProperty replaces just the configuration
// document. A new value therefore has no effect until the port is closed and opened again.
TEST_F(BuzzerDeviceTest, TimeoutIsTakenWhenThePortOpens) {
  using Clock = std::chrono::steady_clock;
  unit.setSilent(true);
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ(kNotResponding, device->GetState());

  // A longer time-out (no outputs, so nothing is sent) is saved but the open
  // port keeps the old one: re-probe and read both give up after 30 ms.
  EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
            device->SetProperty("config.current", fromJson(configText(400))).toString());
  // The first probe went unanswered, so this poll waits twice, for the re-probe and for the read:
  // about 60 ms. With the new time-out it would take 800 ms, and the limit of 400 ms separates the
  // two. The status is OK because a first failed read is merely counted.
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(poll(*device).status.ok());
  EXPECT_LT(Clock::now() - start, Millis(400));

  // Reopened, the probe waits the new time-out.
  ASSERT_TRUE(device->Disconnect().ok());
  start = Clock::now();
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_GE(Clock::now() - start, Millis(400));
  EXPECT_EQ(kNotResponding, device->GetState());

  // A bool time-out passes the check but is no number: a wait of 0.
  EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
            device
                ->SetProperty("config.current",
                              fromJson("{\"timeout\": true, \"comstr\": \"" + unit.comstr() +
                                       "\", \"name\": \"n\", \"id\": 1}"))
                .toString());
  ASSERT_TRUE(device->Disconnect().ok());
  start = Clock::now();
  ASSERT_TRUE(device->Connect().ok());
  // The limit lies below the 400 ms in force until the reopening, so a time-out left over from the
  // previous port would be noticed.
  EXPECT_LT(Clock::now() - start, Millis(300));
  EXPECT_EQ(kNotResponding, device->GetState());
}

TEST_F(BuzzerDeviceTest, DestructionReleasesListenerAndPort) {
  {
    std::unique_ptr<IDevice> device = connected();
    ASSERT_TRUE(device);
    // The device is destroyed while connected. Its destructor tells the listener first and then
    // closes the port that no Disconnect has closed.
    device.reset();
    EXPECT_EQ((Events{"release:ups"}), listener.take());
  }
  // The port of the destroyed device is free again: another device opens it.
  std::unique_ptr<IDevice> again = connected();
  ASSERT_TRUE(again);

  // Without a listener nobody hears of the destruction.
  again->SetListener(nullptr);
  again.reset();
  EXPECT_TRUE(listener.take().empty());
}

// ---- data ----

TEST_F(BuzzerDeviceTest, GetDataRefusesBadCalls) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  EXPECT_EQ("Invalid pointer: Buzzer Device Get Data Bad parameter.",
            device->GetData(nullptr).toString());
  // Starts as a non-null pointer so the check below can tell that GetData cleared it. The pointer
  // is compared and not followed.
  IDeviceDataReport* report = reinterpret_cast<IDeviceDataReport*>(&listener);
  EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.",
            device->GetData(&report).toString());
  EXPECT_EQ(nullptr, report);
  // The state is checked before the serial line is used, so a refused call sends no query.
  EXPECT_TRUE(unit.received().empty());
}

TEST_F(BuzzerDeviceTest, ReportHoldsSectionsAndBits) {
  // 0x05 is binary 0101. Bit 0 is the buzzer alarm, bit 1 the relay, bit 2 mute and bit 3 high
  // frequency, so the alarm and mute are on.
  unit.setState(0x05);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  IDeviceDataReport* raw = nullptr;
  ASSERT_TRUE(device->GetData(&raw).ok());
  std::unique_ptr<IDeviceDataReport> report(raw);
  ASSERT_TRUE(report);
  EXPECT_EQ((Events{"report"}), listener.take());
  // The listener is shown the very object the caller receives, not a copy. It belongs to the
  // caller, here through the unique_ptr.
  EXPECT_EQ(raw, listener.lastReport);

  BSONObject doc;
  ASSERT_TRUE(report->GetDocument(&doc));
  // The name comes from the configuration, not from GetName, which would give "Buzzer".
  EXPECT_EQ("unit one", doc.getString("report.name", std::string("?")));
  EXPECT_EQ(10, doc.getInt32("report.refresh", 0));
  EXPECT_EQ("kv920", doc.getString("report._platform", std::string()));
  EXPECT_EQ(16u, doc.getString("report.time", std::string()).size());  // dd.mm.yyyy hh:mm
  BSONObject buzzer = doc.getObject("buzzer", true);
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 1, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 1 }",
            buzzer.toJSON());

  time_t t = 0;
  EXPECT_TRUE(report->GetTime(&t));
  // The report takes its time inside GetData, so a few seconds are allowed for a slow run between
  // that call and this one.
  EXPECT_LE(std::abs(static_cast<long>(time(nullptr) - t)), 5);
  EXPECT_FALSE(report->GetTime(nullptr));
  EXPECT_FALSE(report->GetDocument(nullptr));
}

TEST_F(BuzzerDeviceTest, StateBytesMapToReportBits) {
  struct Case {
    uint8_t state;
    const char* bits;
  };
  // The first two rows set the low and the high half of the byte, showing that bits 4 to 7 do not
  // reach the report. 0x0A is binary 1010, so exchanging two neighbouring outputs would change the
  // result.
  const Case cases[] = {
      {0x0F, "{ \"HIGHFREQ\" : 1, \"MUTE\" : 1, \"RELAIS\" : 1, \"BUZZER_ALARM\" : 1 }"},
      {0xF0, "{ \"HIGHFREQ\" : 0, \"MUTE\" : 0, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 0 }"},
      {0x0A, "{ \"HIGHFREQ\" : 1, \"MUTE\" : 0, \"RELAIS\" : 1, \"BUZZER_ALARM\" : 0 }"},
  };
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  for (const Case& c : cases) {
    unit.setState(c.state);
    const Poll p = poll(*device);
    ASSERT_TRUE(p.status.ok());
    // The cast makes a failure print the state as a number; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(c.bits, p.bits()) << int(c.state);
  }
}

TEST_F(BuzzerDeviceTest, OnlyChangedReportsReachTheListener) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // Polls once and returns the events of that poll. The report is freed when the lambda returns,
  // so later comparisons rest on the section the device keeps for itself.
  auto notified = [&] {
    const Poll p = poll(*device);
    EXPECT_TRUE(p.status.ok());
    EXPECT_TRUE(p.report);  // every successful read hands out a report
    return listener.take();
  };
  EXPECT_EQ((Events{"report"}), notified());  // first after the probe
  EXPECT_EQ(Events{}, notified());            // same state byte
  unit.setExtraBits(0xA0);
  EXPECT_EQ(Events{}, notified());  // bits 4 to 7 are not reported
  unit.setState(0x02);
  EXPECT_EQ((Events{"report"}), notified());
  EXPECT_EQ(Events{}, notified());

  // A new probe makes the next report count as changed again.
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  // Drops the "0", "1" and "4" of the reconnect, so that what follows belongs to the next poll.
  listener.take();
  EXPECT_EQ((Events{"report"}), notified());
}

TEST_F(BuzzerDeviceTest, ThreeFailedReadsMeanNotResponding) {
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  ASSERT_TRUE(poll(*device).report);
  listener.take();

  unit.setSilent(true);
  // Calls 1 and 2 raise the error count to 1 and 2 and return OK without a report. Call 3 reaches
  // the limit of 3, returns the error and changes the state. Call 4 fails the same way, but the
  // count is held at 3 and the state is already kNotResponding, so there is no further
  // notification.
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    const Poll p = poll(*device);
    const Status& status = p.status;
    EXPECT_FALSE(p.report);
    if (call < 3) {
      EXPECT_TRUE(status.ok());
      EXPECT_EQ(kConnected, device->GetState());
    } else {
      EXPECT_EQ("Failed: Buzzer Device get BuzzerState", status.toString());
      EXPECT_EQ(kNotResponding, device->GetState());
    }
    EXPECT_EQ(call == 3 ? Events{"2"} : Events{}, listener.take());
  }

  // The unit is back: a report, the state is connected again, and the
  // report counts as changed only if the bits changed.
  unit.setSilent(false);
  ASSERT_TRUE(poll(*device).report);
  // There is no "report" event: the outputs are as they were before the silence, and since this
  // device has once answered a probe, no re-probe has replaced the section kept for comparison.
  EXPECT_EQ((Events{"4"}), listener.take());
}

// Neither Disconnect nor Connect resets the read-error count or m_bInitialized. A successful read
// sets the count back to 0, while m_bInitialized, once true, stays true for the life of the
// device.
TEST_F(BuzzerDeviceTest, ReadErrorsAndProbeOutcomeOutlastReconnects) {
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  unit.setSilent(true);
  for (int call = 1; call <= 3; ++call) poll(*device);
  EXPECT_EQ(kNotResponding, device->GetState());
  listener.take();

  // Reconnected to an answering unit: the error count is still 3, so the
  // first failing read is reported at once.
  unit.setSilent(false);
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"0", "1", "4"}), listener.take());
  unit.setSilent(true);
  // Connect's probe was answered, but a probe does not clear the count. It is still at the limit
  // of 3, so this one failure is enough for the error and the state change.
  EXPECT_EQ("Failed: Buzzer Device get BuzzerState", poll(*device).status.toString());
  EXPECT_EQ((Events{"2"}), listener.take());

  // The unit answered a probe once: after a reconnect it does not answer,
  // GetData still does not probe again, it only reads.
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"0", "1", "2"}), listener.take());
  ASSERT_TRUE(unit.waitReceived(seen + 1, Millis(1000)));
  sentSinceLast();
  poll(*device);
  ASSERT_TRUE(unit.waitReceived(seen + 1, Millis(1000)));
  // One byte has arrived; the pause lets a second one, which a re-probe would have sent, arrive
  // too.
  std::this_thread::sleep_for(Millis(20));
  EXPECT_EQ(std::string(1, '\0'), sentSinceLast());
  // The read failed again, but the state was kNotResponding already, and notifications are made
  // for actual changes.
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(BuzzerDeviceTest, UnprobedDeviceReprobesOnEveryPoll) {
  unit.setSilent(true);
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Connect().ok());
  listener.take();

  const Poll unanswered = poll(*device);  // re-probe and read both unanswered
  EXPECT_TRUE(unanswered.status.ok());
  EXPECT_FALSE(unanswered.report);
  EXPECT_EQ((Events{"1", "2"}), listener.take());
  // One byte each for Connect's probe, the re-probe and the read that follows it. GetData goes on
  // to read even when its re-probe was not answered.
  EXPECT_EQ(3u, unit.received().size());

  unit.setSilent(false);
  unit.setState(0x01);
  ASSERT_TRUE(poll(*device).report);
  // The "1" and "4" come from the re-probe. The read after it finds the state at kConnected and
  // adds no second "4". The report counts as changed because the answered probe reset the section
  // kept for comparison.
  EXPECT_EQ((Events{"1", "4", "report"}), listener.take());

  // Probed once: no further re-probe.
  sentSinceLast();
  ASSERT_TRUE(poll(*device).report);
  EXPECT_EQ(std::string(1, '\0'), sentSinceLast());
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(BuzzerDeviceTest, LateAnswerIsNotTakenForTheNextOne) {
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs);
  ASSERT_TRUE(device);
  // The unit answers the next query only after the device has given up.
  unit.setDelay(Millis(kSilentTimeoutMs * 10));
  const Poll unanswered = poll(*device);
  EXPECT_TRUE(unanswered.status.ok());
  EXPECT_FALSE(unanswered.report);
  // The answer leaves the unit after 300 ms. Together with the 30 ms already waited, this pause of
  // 450 ms makes sure it sits in the input before the next query is sent.
  std::this_thread::sleep_for(Millis(kSilentTimeoutMs * 15));  // the stale 0x00 is waiting

  unit.setDelay(Millis(0));
  unit.setState(0x0F);
  // sendByte flushes the input before it writes the query. Without that, the poll would take the
  // stale 0x00 and report all four outputs off although the unit now says 0x0F.
  const Poll p = poll(*device);
  ASSERT_TRUE(p.status.ok());
  EXPECT_EQ("{ \"HIGHFREQ\" : 1, \"MUTE\" : 1, \"RELAIS\" : 1, \"BUZZER_ALARM\" : 1 }", p.bits());
}

TEST_F(BuzzerDeviceTest, BabbleIsDiscardedBeforeEachExchange) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // More unasked bytes than the port's receive ring holds: some wait in the
  // ring, the rest in the terminal.
  unit.babble(std::string(300, '\x0f'));
  // The babble must have arrived before the query goes out, because the flush discards what is
  // waiting at that moment.
  std::this_thread::sleep_for(Millis(50));
  // 0x01 differs from the babbled 0x0F, so a babble byte mistaken for the answer would show up as
  // four outputs on instead of one.
  unit.setState(0x01);
  const Poll p = poll(*device);
  ASSERT_TRUE(p.status.ok());
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 0, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 1 }", p.bits());
}

TEST_F(BuzzerDeviceTest, FindValueLooksInReportThenConfiguration) {
  unit.setState(0x04);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // The report was built with a pointer to the device's configuration, so it must not outlive the
  // device. Being declared later, p is destroyed first.
  const Poll p = poll(*device);
  ASSERT_TRUE(p.report);
  IDeviceDataReport* report = p.report.get();

  BSONValue value;
  ASSERT_TRUE(report->FindValue("buzzer.MUTE", &value));
  EXPECT_EQ(1, value.getInt32());
  ASSERT_TRUE(report->FindValue("report.name", &value));
  EXPECT_EQ("unit one", value.asString());
  // "comstr" and "id" are in neither section of the report, so these two lookups are answered from
  // the configuration.
  ASSERT_TRUE(report->FindValue("comstr", &value));
  EXPECT_EQ(unit.comstr(), value.asString());
  ASSERT_TRUE(report->FindValue("id", &value));
  EXPECT_EQ(7, value.getInt32());

  EXPECT_FALSE(report->FindValue("buzzer.NOPE", &value));
  EXPECT_EQ(7, value.getInt32());  // untouched
  EXPECT_FALSE(report->FindValue("comstr", nullptr));
}

// ---- configuration replacement ----

class ConfigReplaceTest : public BuzzerDeviceTest {
 protected:
  // The arguments are raw JSON values, so a test can pass numbers, booleans or an extended number
  // such as {"$numberLong": "3"}. The result starts with a comma, as the extra text of configText
  // needs it.
  static std::string outputs(const std::string& highfreq, const std::string& relais,
                             const std::string& mute, const std::string& alarm) {
    return ", \"highfreq\": " + highfreq + ", \"relais\": " + relais + ", \"mute\": " + mute +
           ", \"alarm\": " + alarm;
  }
  std::string fileContent() const { return quorvi::testing::TempDir::Read(cfgPath); }
};

TEST_F(ConfigReplaceTest, ReplaceChecksSavesAndWritesOutputs) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  sentSinceLast();

  const BSONObject config = fromJson(
      configText(kAnswerTimeoutMs, outputs("true", "0", "1", "false") + ", \"extra\": \"kept\""));
  EXPECT_EQ("OK", device->SetProperty("config.current", config).toString());
  // SetProperty returned OK after reading the unit's answer, so the output byte has been read by
  // then. It is a single byte: no query follows it, because the answer to the write already
  // carries the state.
  EXPECT_EQ(std::string(1, static_cast<char>(0xA6)), sentSinceLast());
  EXPECT_EQ(kStateHighFreq | kStateMute, unit.state());

  // The file holds the new configuration, further keys included.
  BSONObject saved;
  ASSERT_TRUE(loadJSON(cfgPath, &saved).ok());
  // Both sides are compared as parsed documents, so the layout of the saved file does not matter.
  // The unknown key "extra" survives because the whole document is saved, not the known keys
  // alone.
  EXPECT_EQ(config.toJSON(), saved.toJSON());
  EXPECT_NE(before, fileContent());

  // The unit's answer is the state word of the next report.
  EXPECT_EQ("{ \"HIGHFREQ\" : 1, \"MUTE\" : 1, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 0 }",
            poll(*device).bits());

  // What was set is what GetProperty hands back.
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  EXPECT_EQ(config.toJSON(), current.toJSON());
}

TEST_F(ConfigReplaceTest, OutputBytesFollowTheValues) {
  struct Case {
    std::string values;
    uint8_t byte;
  };
  // In these bytes an output takes two bits, from the top: high frequency, relay, mute, alarm.
  // High frequency is 10 for on and 01 for off, the other three the reverse. All off gives 01 10
  // 10 10, which is 0x6A; all on gives 10 01 01 01, which is 0x95. Any value other than zero after
  // truncation is on, -1 included.
  const Case cases[] = {
      {outputs("0", "0", "0", "0"), 0x6A},
      {outputs("1", "1", "1", "1"), 0x95},
      {outputs("1", "0", "0", "0"), 0xAA},
      {outputs("65536", "0", "1", "false"), 0x66},  // 16-bit truncation: 65536 is off
      {outputs("{\"$numberLong\": \"3\"}", "true", "0", "-1"), 0x99},
  };
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    sentSinceLast();
    EXPECT_TRUE(
        device->SetProperty("config.current", fromJson(configText(kAnswerTimeoutMs, c.values)))
            .ok());
    EXPECT_EQ(std::string(1, static_cast<char>(c.byte)), sentSinceLast());
  }
}

TEST_F(ConfigReplaceTest, RefusedConfigurationIsUsedButNotSavedNorAnsweredOk) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  sentSinceLast();
  // Only "id" is missing, which fails checkConfig and skips the save. The time-out of 30 and the
  // comstr "x" do not disturb the exchange below, because the open port keeps the settings it was
  // opened with.
  const BSONObject noId = fromJson("{\"timeout\": 30, \"comstr\": \"x\", \"name\": \"other\"" +
                                   outputs("0", "1", "0", "1") + "}");
  // The outputs are written successfully, yet the refusal is returned: SetProperty puts the
  // check's status first, then the save's, then the write's.
  EXPECT_EQ("Invalid argument: Config timeout|comstr|name|id",
            device->SetProperty("config.current", noId).toString());
  EXPECT_EQ(before, fileContent());
  EXPECT_EQ(std::string(1, static_cast<char>(0x59)), sentSinceLast());  // outputs still written
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  EXPECT_EQ(noId.toJSON(), current.toJSON());
}

TEST_F(ConfigReplaceTest, FailedSaveIsReported) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // The configuration file's directory is gone: the save cannot make its
  // temporary file.
  const std::string config = configText(kAnswerTimeoutMs, outputs("0", "0", "0", "0"));
  std::filesystem::remove_all(dir.path());
  const Status status = device->SetProperty("config.current", fromJson(config));
  // The unit accepted the outputs, so this status comes from the save, which SetProperty prefers
  // to the result of the write.
  EXPECT_TRUE(status.isFailed()) << status.toString();
  // Position 0 means the text begins with this phrase; what follows it is left open.
  EXPECT_EQ(0u, status.toString().find("Failed: Create temp file ")) << status.toString();
  std::filesystem::create_directories(dir.path());
}

TEST_F(ConfigReplaceTest, WriteFailures) {
  const std::string all = outputs("0", "0", "0", "0");
  {
    SCOPED_TRACE("before Connect: replaced and saved, not written");
    std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs));
    ASSERT_TRUE(device);
    const BSONObject config = fromJson(configText(kAnswerTimeoutMs, all));
    // Check and save come before the write. sendByte then returns 0 because no port is open, so
    // the call fails although the file already holds the new configuration.
    EXPECT_EQ("Failed: Writing to Buzzer Device",
              device->SetProperty("config.current", config).toString());
    BSONObject saved;
    ASSERT_TRUE(loadJSON(cfgPath, &saved).ok());
    EXPECT_EQ(config.toJSON(), saved.toJSON());
  }
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs);
  ASSERT_TRUE(device);
  {
    SCOPED_TRACE("an output value that is not integral: nothing sent");
    sentSinceLast();
    EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
              device
                  ->SetProperty("config.current",
                                fromJson(configText(30, outputs("0", "\"1\"", "0", "0"))))
                  .toString());
    // Here the output keys are missing altogether. All four are read before the byte is built, so
    // in both calls nothing reaches the unit.
    EXPECT_EQ("Failed: Buzzer Device set BuzzerConfig",
              device->SetProperty("config.current", fromJson(configText(30))).toString());
    EXPECT_TRUE(sentSinceLast().empty());
  }
  {
    SCOPED_TRACE("an answer after the third wait still counts");
    // The delay is 75 ms. With waits of 30 ms the answer falls into the third one, between 60 and
    // 90 ms, and the loop of at most five waits ends there.
    unit.setDelay(Millis(kSilentTimeoutMs * 5 / 2));
    unit.setState(0x00);
    EXPECT_EQ(
        "OK",
        device->SetProperty("config.current", fromJson(configText(30, outputs("1", "1", "1", "1"))))
            .toString());
  }
  {
    SCOPED_TRACE("a silent unit: sent, then given up after five waits");
    unit.setDelay(Millis(0));
    unit.setSilent(true);
    sentSinceLast();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("Failed: Reading from Buzzer Device",
              device->SetProperty("config.current", fromJson(configText(30, all))).toString());
    // Five waits of 30 ms make 150 ms. Giving up sooner would mean that a wait had been left out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(5 * kSilentTimeoutMs));
    ASSERT_TRUE(unit.waitReceived(seen + 1, Millis(1000)));
    EXPECT_EQ(std::string(1, 0x6A), sentSinceLast());
  }
}

TEST_F(ConfigReplaceTest, OnlyConfigCurrentIsWritable) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  const std::string before = fileContent();
  // Names are compared with case. The double colon arises because the message passed in ends with
  // a colon and the name is joined on with another; an empty name, as in the next call, adds
  // nothing.
  EXPECT_EQ("Failed: Unknown parameter:: Config.current",
            device->SetProperty("Config.current", fromJson(configText(1))).toString());
  EXPECT_EQ("Failed: Unknown parameter:", device->SetProperty("", BSONObject()).toString());
  EXPECT_EQ(before, fileContent());
  BSONObject current;
  ASSERT_TRUE(device->GetProperty("config.current", &current).ok());
  // The name is checked before the configuration is replaced, so a refused call leaves both the
  // file and the document in use as they were.
  EXPECT_EQ(unit.comstr(), current.getString("comstr", std::string()));
}

// ---- properties and control ----

TEST_F(BuzzerDeviceTest, GetPropertyAnswers) {
  std::unique_ptr<IDevice> device = create(configText(100));
  ASSERT_TRUE(device);
  BSONObject property;
  ASSERT_TRUE(device->GetProperty("version", &property).ok());
  EXPECT_EQ("{ \"version\" : \"0.00.1\" }", property.toJSON());
  // Unknown names are no error and leave the output alone.
  EXPECT_TRUE(device->GetProperty("Version", &property).ok());
  // The object still holds the answer of the previous call, so an OK status alone does not tell a
  // caller that the property exists.
  EXPECT_EQ("{ \"version\" : \"0.00.1\" }", property.toJSON());
  EXPECT_EQ("Invalid pointer: pProperty is Null!",
            device->GetProperty("version", nullptr).toString());
}

TEST_F(BuzzerDeviceTest, IoControlSetSendsControlByteThenQuery) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  sentSinceLast();
  const BSONObject on = fromJson("{\"relais_on_off\": 1, \"buzzer_on_off\": 0}");
  EXPECT_EQ("OK", device->IoControl("set", &on, nullptr).toString());
  ASSERT_TRUE(unit.waitReceived(seen + 2, Millis(1000)));
  // The length is given because the second byte is zero; built from the pointer alone, the string
  // would end after 0x1a. The zero byte is the query IoControl sends after the control byte to
  // read the resulting state.
  EXPECT_EQ(std::string("\x1a\x00", 2), sentSinceLast());
  EXPECT_EQ(kStateRelay, unit.state());

  const BSONObject both =
      fromJson("{\"relais_on_off\": true, \"buzzer_on_off\": {\"$numberLong\": \"2\"}}");
  EXPECT_TRUE(device->IoControl("set", &both, nullptr).ok());
  ASSERT_TRUE(unit.waitReceived(seen + 2, Millis(1000)));
  // 0x19 differs from the 0x1a above in its lowest two bits, 01 instead of 10, which stand for the
  // buzzer now being on. The long value 2 counts as on like any other nonzero number.
  EXPECT_EQ(std::string("\x19\x00", 2), sentSinceLast());
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 0, \"RELAIS\" : 1, \"BUZZER_ALARM\" : 1 }",
            poll(*device).bits());
}

TEST_F(BuzzerDeviceTest, IoControlRefusals) {
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  const BSONObject good = fromJson("{\"relais_on_off\": 1, \"buzzer_on_off\": 1}");
  // Nothing is connected yet: the parameters are good, but sendByte has no port and returns 0.
  EXPECT_EQ("Failed: Buzzer Device IoControl", device->IoControl("set", &good, nullptr).toString());

  ASSERT_TRUE(device->Connect().ok());
  sentSinceLast();
  listener.take();
  struct Case {
    const char* code;
    const char* input;  // null: no input document
    const char* status;
  };
  // These calls end before any byte is sent. "set" without an input document skips its branch and
  // falls through to the general message, and codes are compared with case, so "Status" is
  // unknown.
  const Case cases[] = {
      {"set", "{\"relais_on_off\": \"1\", \"buzzer_on_off\": 0}",
       "Invalid argument: invalid BSON arguments"},
      {"set", "{\"relais_on_off\": 1}", "Invalid argument: invalid BSON arguments"},
      {"set", "{\"relais_on_off\": 1, \"buzzer_on_off\": 0.5}",
       "Invalid argument: invalid BSON arguments"},
      {"set", nullptr, "Failed: IoControl unknown control code 'set' or missing parameters"},
      {"reset", "{}", "Failed: IoControl unknown control code 'reset' or missing parameters"},
      {"Status", nullptr, "Failed: IoControl unknown control code 'Status' or missing parameters"},
      {"status", nullptr, "Invalid pointer: pOutParam is Null!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const BSONObject input = c.input ? fromJson(c.input) : BSONObject();
    EXPECT_EQ(c.status, device->IoControl(c.code, c.input ? &input : nullptr, nullptr).toString());
  }
  // Bytes sent by mistake would need a moment to reach the unit; the pause keeps the check below
  // from passing too early.
  std::this_thread::sleep_for(Millis(20));
  EXPECT_TRUE(sentSinceLast().empty());
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(BuzzerDeviceTest, IoControlStatusQueriesTheUnit) {
  unit.setState(0x03);
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  BSONObject out;
  EXPECT_EQ("OK", device->IoControl("status", nullptr, &out).toString());
  EXPECT_EQ("{ \"state\" : \"kConnected\" }", out.toJSON());

  unit.setSilent(true);
  BSONObject silent;
  // The state text is written to the output before the query runs, so it is filled in although the
  // call fails. IoControl queries the unit directly and bypasses the error counting, which is part
  // of GetData.
  EXPECT_EQ("Failed: Buzzer Device get BuzzerState",
            device->IoControl("status", nullptr, &silent).toString());
  EXPECT_EQ("{ \"state\" : \"kConnected\" }", silent.toJSON());  // set in both cases
  // Control requests neither count read errors nor change the state.
  EXPECT_EQ(kConnected, device->GetState());
  EXPECT_TRUE(listener.take().empty());
}

// ---- tracing and threads ----

class RecordingTrace : public ITraceProvider {
 public:
  explicit RecordingTrace(bool enabled) : enabled_(enabled) {}
  bool IsTraceEnabled() override { return enabled_; }
  // The provider passes itself as user data, and the static callback casts it back. It must
  // therefore live as long as a port opened with it.
  void* GetTraceUserData() override { return this; }
  XPLTraceCallback GetTraceCallback() override { return &RecordingTrace::callback; }
  std::vector<std::string> events;

 private:
  // Records the event number, a colon and the raw bytes. The length is passed on explicitly
  // because the data may contain zero bytes, as the query does.
  static void callback(void* user, int32_t event, int32_t, const uint8_t* data, int32_t length) {
    static_cast<RecordingTrace*>(user)->events.push_back(
        std::to_string(event) + ":" + std::string(reinterpret_cast<const char*>(data), length));
  }
  bool enabled_;
};

TEST_F(BuzzerDeviceTest, TraceProviderIsAskedAtOpen) {
  unit.setState(0x05);
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    // Declared before the device, so it is destroyed after it and outlives the port.
    RecordingTrace trace(enabled);
    std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs), nullptr, &trace);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->Connect().ok());
    ASSERT_TRUE(device->Disconnect().ok());
    std::vector<std::string> traffic;
    for (const std::string& e : trace.events) {
      // Keeps the events that carry traffic: 2 for the byte sent, 1 for the byte received.
      if (e[0] == '1' || e[0] == '2') traffic.push_back(e);
    }
    // With tracing disabled openPort hands XPLOpen a null callback, so nothing is recorded.
    // Otherwise the list shows the zero query byte going out and the answer 0x05 coming in.
    EXPECT_EQ(enabled ? (std::vector<std::string>{std::string("2:\0", 3), "1:\x05"})
                      : std::vector<std::string>{},
              traffic);
  }
}

TEST_F(BuzzerDeviceTest, ListenerMayCallBackFromConnectNotifications) {
  std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs));
  ASSERT_TRUE(device);
  Status fromListener;
  std::vector<std::string> whileProbing;
  // Connect makes its notifications after releasing the device mutex, which is not recursive. If
  // it still held it, the calls made from this callback would block on their own thread.
  listener.onState = [&](IDevice* d, int32_t state) {
    if (state == kInitializing) {
      // The probe is under way: the device says so and refuses to start over.
      IDeviceDataReport* report = nullptr;
      whileProbing = {std::to_string(d->GetState()), d->Connect().toString(),
                      d->GetData(&report).toString()};
      return;
    }
    if (state != kConnected) return;
    // The state is kConnected and the port open by now, so a full exchange with the unit works
    // from inside the notification.
    BSONObject out;
    fromListener = d->IoControl("status", nullptr, &out);
  };
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ("OK", fromListener.toString());
  EXPECT_EQ((std::vector<std::string>{"1", "Unexpected: connect during state unknown.",
                                      "Unexpected: Get Data during state kNoData|kInitializing."}),
            whileProbing);
  // The callback refers to locals of this test, while the listener is a fixture member that
  // outlives them.
  listener.onState = nullptr;
}

TEST_F(BuzzerDeviceTest, DisconnectFromProbeNotificationSticks) {
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  listener.onState = [&](IDevice* d, int32_t state) {
    if (state == kInitializing) {
      EXPECT_TRUE(d->Disconnect().ok());
    }
  };
  EXPECT_EQ("OK", device->Connect().toString());
  listener.onState = nullptr;
  // Neither "2" nor "4" follows the "0". Disconnect raised the session count, so Connect finds a
  // number other than the one it noted when it opened the port, and returns OK without probing.
  EXPECT_EQ((Events{"1", "0"}), listener.take());
  EXPECT_EQ(kNoData, device->GetState());
  // Not stuck: the next Connect opens the port again.
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"1", "4"}), listener.take());
}

// A device that runs a given action at the moment Connect has opened the
// port and not yet probed.
class PausingDevice : public BuzzerDevice {
 public:
  std::function<void()> whenPortOpened;

 protected:
  // Runs in the middle of Connect with the mutex free, so the action may call the device or wait
  // for another thread that does. Connect goes on once it returns.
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
  // The trial port is closed at once, or the check itself would keep the device from opening it.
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
  // In the first two rows the interrupted Connect must leave the closed port alone. A probe
  // without a port fails, and would turn the state into kNotResponding with nothing open. In the
  // third row the port belongs to the other thread's Connect, whose kConnected has to stand.
  const Case cases[] = {
      {"disconnect, unit answers", false, disconnect, kNoData},
      {"disconnect, unit silent", true, disconnect, kNoData},
      {"disconnect and connect again", false, reconnect, kConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit.setSilent(c.silentUnit);
    // Built directly instead of through the factory, which makes plain BuzzerDevice objects. That
    // is why loadConfig is called by hand here.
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
    // The interrupted Connect returns OK as well; what became of the connection shows in the
    // state, not in the status.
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
    // With the listener gone, the device's destruction at the end of the round leaves no
    // "release:ups" for the next one.
    device.SetListener(nullptr);
    listener.take();
  }
}

TEST_F(BuzzerDeviceTest, ConcurrentCallsKeepExchangesApart) {
  unit.setState(0x05);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // Recorder has no lock of its own, and both threads could notify it, so it is detached before
  // they start.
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
      // 0x05 has the mute bit set, so MUTE must be 1. The default -1 makes a missing value count
      // as wrong too.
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
  // Both threads query the same unit. Without the mutex around a whole exchange, the flush before
  // one query could discard the answer to the other, or one thread could read the byte meant for
  // its neighbour.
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
  // This report dates from before the replacements and is kept for valueReader, whose lookups go
  // to the configuration in use at the time of the call.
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
      // The missing "id" alone makes the check fail, so OK would be the wrong answer and is
      // counted.
      if (device->SetProperty("config.current", config).ok()) ++badReads;
    }
    done = true;
  };
  auto propertyReader = [&] {
    while (!done) {
      BSONObject current;
      device->GetProperty("config.current", &current);
      // The first configuration and its replacements "c0" to "c299" all have a comstr, so an empty
      // text means the reader did not get a complete document.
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
      // The name is "unit one" or one of the replacements' "n0" to "n299", depending on timing;
      // which one does not matter as long as it is not empty.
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
    // A time-out of 5 ms keeps the rounds short: a poll waits for 5 ms, or twice that when it
    // re-probes first.
    std::unique_ptr<IDevice> device = create(configText(5));
    ASSERT_TRUE(device);
    device->SetListener(nullptr);
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(device->Connect().ok());
      unit.setSilent(true);
      std::thread poller([&] { poll(*device); });
      // The start of Disconnect moves from 0 to 3.5 ms in steps of half a millisecond, so over the
      // rounds it meets the poll at different points.
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 8)));
      EXPECT_TRUE(device->Disconnect().ok());
      poller.join();
      // Whatever the poll was doing, the port stays closed.
      ASSERT_EQ(kNoData, device->GetState()) << "round " << i;
      EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.",
                poll(*device).status.toString());
      // Puts the unit back to how this pass began before the next round connects again.
      unit.setSilent(!answeredOnce);
    }
  }
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
