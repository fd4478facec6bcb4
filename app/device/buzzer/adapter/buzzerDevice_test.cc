// The buzzer device's life with a simulated unit: connecting and
// disconnecting, polling and its report, control requests, tracing and
// listeners that call back. Configuration: buzzerDeviceConfig_test.cc;
// calls from several threads: buzzerDeviceThreads_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/adapter/buzzerDevice_testutil.h"

namespace quorvi {
namespace buzzer {
namespace {

// ---- connection ----

TEST_F(BuzzerDeviceTest, ConnectProbesOnceAndAnnouncesStates) {
  // Creation loads the configuration but leaves the port closed, so the listener's first events
  // come from Connect.
  std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Connect().ok());
  // The numbers are device states: 1 is kInitializing, announced when the probe starts, and 4 is
  // kConnected, announced once the unit has answered.
  EXPECT_EQ((Events{"1", "4"}), listener.take());
  // The probe is a single zero byte, the same query that a poll sends.
  EXPECT_EQ(std::string(1, '\0'), sentSinceLast());

  // Connected: a second Connect does nothing.
  EXPECT_TRUE(device->Connect().ok());
  EXPECT_TRUE(listener.take().empty());

  ASSERT_TRUE(device->Disconnect().ok());
  EXPECT_EQ(kNoData, device->GetState());
  ASSERT_TRUE(device->Connect().ok());
  // The events were not taken after Disconnect, so the list starts with its 0 (kNoData) and goes
  // on with the new Connect.
  EXPECT_EQ((Events{"0", "1", "4"}), listener.take());
  ASSERT_TRUE(unit.waitReceived(2, Millis(1000)));
  // Counted from the start of the test: one probe for each Connect that opened the port, none for
  // the repeated call.
  EXPECT_EQ(std::string(2, '\0'), unit.received());
}

TEST_F(BuzzerDeviceTest, ConnectToSilentUnitEndsNotResponding) {
  unit.setSilent(true);
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  // OK means that the port was opened. That the unit stayed silent shows in the state, not in the
  // status.
  EXPECT_EQ("OK", device->Connect().toString());
  EXPECT_EQ((Events{"1", "2"}), listener.take());
  EXPECT_EQ(kNotResponding, device->GetState());
  ASSERT_TRUE(unit.waitReceived(1, Millis(1000)));
  // Not responding counts as connected for Connect: no second probe.
  EXPECT_TRUE(device->Connect().ok());
  EXPECT_TRUE(listener.take().empty());
  // An empty receive buffer would not prove that nothing was sent, as a byte could still be on its
  // way. Looking at what precedes a marker settles it: there is just the first probe.
  EXPECT_EQ(std::string(1, '\0'), sentBeforeMarker(*device));
}

TEST_F(BuzzerDeviceTest, ConnectFailuresLeaveStateAlone) {
  struct Case {
    // Raw JSON, so that a row can give a number where text is expected.
    std::string comstr;  // as JSON value
    std::string status;
  };
  // The first three strings fail while the port settings are being parsed, the last one when the
  // port is opened. The number 42 is read as empty text, which is why nothing follows the colon in
  // its message.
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
    EXPECT_EQ(c.status, device->Connect().toString());
    EXPECT_EQ(kNoData, device->GetState());
    // The state is announced after the port has been opened, so a failed open does not even
    // produce kInitializing.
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
  EXPECT_TRUE(device->Disconnect().ok());
  // No 0 is announced here, unlike a Disconnect that closes an open port: the device was in
  // kNoData already.
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(BuzzerDeviceTest, NegativeTimeoutDoesNotBlock) {
  unit.setSilent(true);
  // A negative time-out is a valid integer for the configuration check, so it gets as far as the
  // port.
  std::unique_ptr<IDevice> device = create(configText(-5));
  ASSERT_TRUE(device);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(device->Connect().ok());
  // A generous limit; it is there to catch a negative value taken as an endless or huge wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, Millis(1000));
  EXPECT_EQ(kNotResponding, device->GetState());
}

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
  // The unit has not answered a probe yet, so this poll probes again and then reads. Two waits of
  // 30 ms stay well below 400 ms, whereas a single wait with the new time-out would already exceed
  // the limit.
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
  // Needed for the change to take effect: until the port is reopened it goes on waiting 400 ms.
  ASSERT_TRUE(device->Disconnect().ok());
  start = Clock::now();
  ASSERT_TRUE(device->Connect().ok());
  // The limit lies below the previous 400 ms, so a port that had kept that time-out would fail
  // here.
  EXPECT_LT(Clock::now() - start, Millis(300));
  EXPECT_EQ(kNotResponding, device->GetState());
}

TEST_F(BuzzerDeviceTest, DestructionReleasesListenerAndPort) {
  {
    std::unique_ptr<IDevice> device = connected();
    ASSERT_TRUE(device);
    device.reset();
    // Destroying a connected device announces the release but no change to kNoData.
    EXPECT_EQ((Events{"release:ups"}), listener.take());
  }
  // The port of the destroyed device is free again: another device opens it.
  std::unique_ptr<IDevice> again = connected();
  // A port still held by the destroyed device would make this Connect fail.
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
  // A non-null value that is not a report and is not dereferenced. It shows that GetData clears
  // the output when it refuses, so a caller cannot mistake old content for a report.
  IDeviceDataReport* report = reinterpret_cast<IDeviceDataReport*>(&listener);
  EXPECT_EQ("Unexpected: Get Data during state kNoData|kInitializing.",
            device->GetData(&report).toString());
  EXPECT_EQ(nullptr, report);
  // Both calls are refused before anything goes to the unit.
  EXPECT_TRUE(unit.received().empty());
}

TEST_F(BuzzerDeviceTest, ReportHoldsSectionsAndBits) {
  // 0x05 is 0x04 for MUTE plus 0x01 for BUZZER_ALARM.
  unit.setState(0x05);
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  IDeviceDataReport* raw = nullptr;
  ASSERT_TRUE(device->GetData(&raw).ok());
  // The caller owns the report that GetData hands out and has to delete it.
  std::unique_ptr<IDeviceDataReport> report(raw);
  ASSERT_TRUE(report);
  EXPECT_EQ((Events{"report"}), listener.take());
  // The listener is given the same object as the caller, not a copy. The caller deletes it, so a
  // listener must not.
  EXPECT_EQ(raw, listener.lastReport);

  BSONObject doc;
  ASSERT_TRUE(report->GetDocument(&doc));
  // The defaults in these lookups differ from the expected values, so a missing key cannot pass.
  EXPECT_EQ("unit one", doc.getString("report.name", std::string("?")));
  EXPECT_EQ(10, doc.getInt32("report.refresh", 0));
  EXPECT_EQ("kv920", doc.getString("report._platform", std::string()));
  EXPECT_EQ(16u, doc.getString("report.time", std::string()).size());  // dd.mm.yyyy hh:mm
  BSONObject buzzer = doc.getObject("buzzer", true);
  // Comparing the text pins down the names, their order and that the values are numbers rather
  // than bools.
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 1, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 1 }",
            buzzer.toJSON());

  time_t t = 0;
  EXPECT_TRUE(report->GetTime(&t));
  // Leaves a few seconds for the time between building the report and this check.
  EXPECT_LE(std::abs(static_cast<long>(time(nullptr) - t)), 5);
  EXPECT_FALSE(report->GetTime(nullptr));
  EXPECT_FALSE(report->GetDocument(nullptr));
}

TEST_F(BuzzerDeviceTest, StateBytesMapToReportBits) {
  struct Case {
    uint8_t state;
    const char* bits;
  };
  // 0x0F sets all four reported bits, 0xF0 sets just the four that are ignored, and 0x0A sets the
  // two that 0x05 in the test above leaves clear.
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
    EXPECT_EQ(c.bits, p.bits()) << int(c.state);
  }
}

TEST_F(BuzzerDeviceTest, OnlyChangedReportsReachTheListener) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  // Polls once and returns the events of that poll alone, since the list is emptied each time.
  auto notified = [&] {
    const Poll p = poll(*device);
    EXPECT_TRUE(p.status.ok());
    EXPECT_TRUE(p.report);  // every successful read hands out a report
    return listener.take();
  };
  EXPECT_EQ((Events{"report"}), notified());  // first after the probe
  EXPECT_EQ(Events{}, notified());            // same state byte
  // Sets bits 5 and 7 of the answer. The raw byte changes but the reported bits do not, so the
  // comparison must ignore the upper half.
  unit.setExtraBits(0xA0);
  EXPECT_EQ(Events{}, notified());  // bits 4 to 7 are not reported
  unit.setState(0x02);
  EXPECT_EQ((Events{"report"}), notified());
  EXPECT_EQ(Events{}, notified());

  // A new probe makes the next report count as changed again.
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  listener.take();
  // The unit's state is still 0x02, so it is the probe and not a new value that triggers this
  // notification.
  EXPECT_EQ((Events{"report"}), notified());
}

TEST_F(BuzzerDeviceTest, ThreeFailedReadsMeanNotResponding) {
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  // Gives the device a last report to compare with, which matters at the end when the unit returns
  // with the same bits.
  ASSERT_TRUE(poll(*device).report);
  listener.take();

  unit.setSilent(true);
  // Calls 1 and 2 are tolerated: OK, no report, still kConnected. Call 3 reaches the limit, fails
  // and announces 2. Call 4 fails as well but has no change of state left to announce.
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    const Poll p = poll(*device);
    const Status& status = p.status;
    EXPECT_FALSE(p.report);
    if (call < 3) {
      // OK without a report is a legitimate outcome, so callers have to check the pointer as well
      // as the status.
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
  // There is no 1 before the 4: the successful read itself restores the state, without a new
  // probe. No "report" follows because the bits are the same as before the silence.
  EXPECT_EQ((Events{"4"}), listener.take());
}

TEST_F(BuzzerDeviceTest, ReadErrorsAndProbeOutcomeOutlastReconnects) {
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  unit.setSilent(true);
  // Three failures bring the error count to its limit.
  for (int call = 1; call <= 3; ++call) poll(*device);
  EXPECT_EQ(kNotResponding, device->GetState());
  listener.take();

  // Reconnected to an answering unit: the error count is still 3, so the
  // first failing read is reported at once.
  unit.setSilent(false);
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"0", "1", "4"}), listener.take());
  // No poll has succeeded since the three failures, and the answered probe did not clear their
  // count. One more failure is therefore enough, where a fresh device would tolerate two.
  unit.setSilent(true);
  EXPECT_EQ("Failed: Buzzer Device get BuzzerState", poll(*device).status.toString());
  EXPECT_EQ((Events{"2"}), listener.take());

  // The unit answered a probe once: after a reconnect it does not answer,
  // GetData still does not probe again, it only reads.
  ASSERT_TRUE(device->Disconnect().ok());
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"0", "1", "2"}), listener.take());
  // The probe went unanswered, so its byte may still be on the way. It has to arrive before it can
  // be discarded, or it would be counted with the poll below.
  ASSERT_TRUE(unit.waitReceived(seen + 1, Millis(1000)));
  sentSinceLast();
  poll(*device);
  // Already not responding, and no 1 because no probe was started.
  EXPECT_TRUE(listener.take().empty());
  // One query for the read; a renewed probe would have made it two.
  EXPECT_EQ(std::string(1, '\0'), sentBeforeMarker(*device));
}

TEST_F(BuzzerDeviceTest, UnprobedDeviceReprobesOnEveryPoll) {
  unit.setSilent(true);
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Connect().ok());
  listener.take();

  const Poll unanswered = poll(*device);  // re-probe and read both unanswered
  // This is the first failed read, and an unanswered probe does not add to the error count, so the
  // poll still reports OK.
  EXPECT_TRUE(unanswered.status.ok());
  EXPECT_FALSE(unanswered.report);
  EXPECT_EQ((Events{"1", "2"}), listener.take());
  // Three queries so far: the probe of Connect, the renewed probe and the read that followed it.
  EXPECT_EQ(3u, unit.received().size());

  unit.setSilent(false);
  unit.setState(0x01);
  ASSERT_TRUE(poll(*device).report);
  // The renewed probe succeeds and announces 1 and 4, and the read after it delivers the first
  // report, which counts as changed.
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
  ASSERT_TRUE(waitUnreadAtDevice(1));  // the stale 0x00 is waiting

  unit.setDelay(Millis(0));
  // Differs from the stale byte in all four reported bits, so taking the old answer for the new
  // one would show zeros throughout.
  unit.setState(0x0F);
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
  // Waits until the whole surplus is there. Otherwise part of it could arrive after the discard
  // and be taken for the answer.
  ASSERT_TRUE(waitUnreadAtDevice(300));
  // The babble consists of 0x0F, which would report four ones. An answer of 0x01 can thus be told
  // from a leftover byte.
  unit.setState(0x01);
  const Poll p = poll(*device);
  ASSERT_TRUE(p.status.ok());
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 0, \"RELAIS\" : 0, \"BUZZER_ALARM\" : 1 }", p.bits());
}

// ---- control ----

TEST_F(BuzzerDeviceTest, IoControlSetSendsControlByteThenQuery) {
  std::unique_ptr<IDevice> device = connected();
  ASSERT_TRUE(device);
  sentSinceLast();
  const BSONObject on = fromJson("{\"relais_on_off\": 1, \"buzzer_on_off\": 0}");
  EXPECT_EQ("OK", device->IoControl("set", &on, nullptr).toString());
  // Two bytes are expected: the control byte and the state query after it. Awaiting both keeps the
  // comparison from running too early.
  ASSERT_TRUE(unit.waitReceived(seen + 2, Millis(1000)));
  // 0x1A is 00 01 10 10 in bit pairs: relay on (01), the next pair and the alarm off (10), and the
  // top pair 00, in neither the on nor the off pattern. The explicit length keeps the zero byte of
  // the query, at which the literal would otherwise end.
  EXPECT_EQ(std::string("\x1a\x00", 2), sentSinceLast());
  EXPECT_EQ(kStateRelay, unit.state());

  // A bool and a 64-bit integer are accepted too, and a non-zero value such as 2 means on. The
  // alarm pair becomes 01, which turns 0x1A into 0x19.
  const BSONObject both =
      fromJson("{\"relais_on_off\": true, \"buzzer_on_off\": {\"$numberLong\": \"2\"}}");
  EXPECT_TRUE(device->IoControl("set", &both, nullptr).ok());
  ASSERT_TRUE(unit.waitReceived(seen + 2, Millis(1000)));
  EXPECT_EQ(std::string("\x19\x00", 2), sentSinceLast());
  EXPECT_EQ("{ \"HIGHFREQ\" : 0, \"MUTE\" : 0, \"RELAIS\" : 1, \"BUZZER_ALARM\" : 1 }",
            poll(*device).bits());
}

TEST_F(BuzzerDeviceTest, IoControlRefusals) {
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  const BSONObject good = fromJson("{\"relais_on_off\": 1, \"buzzer_on_off\": 1}");
  // The parameters are valid, so this failure comes from the port not being open yet.
  EXPECT_EQ("Failed: Buzzer Device IoControl", device->IoControl("set", &good, nullptr).toString());

  ASSERT_TRUE(device->Connect().ok());
  sentSinceLast();
  listener.take();
  struct Case {
    const char* code;
    const char* input;  // null: no input document
    const char* status;
  };
  // In the first three rows a parameter has the wrong type, is absent or is not integral. A "set"
  // without an input document is reported like an unknown code, and "Status" is unknown because
  // codes are matched with regard to case.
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
    // The output document is null in every row, which is what the "status" row is refused for.
    EXPECT_EQ(c.status, device->IoControl(c.code, c.input ? &input : nullptr, nullptr).toString());
  }
  EXPECT_TRUE(listener.take().empty());
  // The refusals happen before any traffic: neither a control byte nor a query went out.
  EXPECT_TRUE(sentBeforeMarker(*device).empty());
}

TEST_F(BuzzerDeviceTest, IoControlStatusQueriesTheUnit) {
  unit.setState(0x03);
  std::unique_ptr<IDevice> device = connected(kSilentTimeoutMs * 3);
  ASSERT_TRUE(device);
  BSONObject out;
  EXPECT_EQ("OK", device->IoControl("status", nullptr, &out).toString());
  // The state is given by its name, not by the number that the listener receives.
  EXPECT_EQ("{ \"state\" : \"kConnected\" }", out.toJSON());

  unit.setSilent(true);
  BSONObject silent;
  EXPECT_EQ("Failed: Buzzer Device get BuzzerState",
            device->IoControl("status", nullptr, &silent).toString());
  // The output is filled in even though the query failed, so its content alone does not say that
  // the unit is answering.
  EXPECT_EQ("{ \"state\" : \"kConnected\" }", silent.toJSON());  // set in both cases
  // Control requests neither count read errors nor change the state.
  EXPECT_EQ(kConnected, device->GetState());
  EXPECT_TRUE(listener.take().empty());
}

// ---- tracing and listeners ----

class RecordingTrace : public ITraceProvider {
 public:
  explicit RecordingTrace(bool enabled) : enabled_(enabled) {}
  bool IsTraceEnabled() override { return enabled_; }
  // Comes back as the user argument of the callback, which casts it to this class; it must
  // therefore be a pointer to exactly this type.
  void* GetTraceUserData() override { return this; }
  XPLTraceCallback GetTraceCallback() override { return &RecordingTrace::callback; }
  // One entry per callback: the event number, a colon and the raw bytes.
  std::vector<std::string> events;

 private:
  // Static, because the port takes a plain function pointer. The bytes are copied by length since
  // they may contain zeros.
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
    // Declared before the device, so that it outlives the device that holds a pointer to it.
    RecordingTrace trace(enabled);
    std::unique_ptr<IDevice> device = create(configText(kAnswerTimeoutMs), nullptr, &trace);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->Connect().ok());
    ASSERT_TRUE(device->Disconnect().ok());
    std::vector<std::string> traffic;
    for (const std::string& e : trace.events) {
      // Keeps the events that carry traffic, 2 for bytes sent and 1 for bytes received, and drops
      // the rest.
      if (e[0] == '1' || e[0] == '2') traffic.push_back(e);
    }
    // The probe goes out as a zero byte and the unit's state 0x05 comes back. The explicit length
    // 3 keeps the zero in the expected text. With tracing disabled no traffic is recorded.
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
  // Runs inside Connect, on the same thread. Connect therefore must not notify while holding a
  // lock that these calls would wait for.
  listener.onState = [&](IDevice* d, int32_t state) {
    if (state == kInitializing) {
      // The probe is under way: the device says so and refuses to start over.
      IDeviceDataReport* report = nullptr;
      whileProbing = {std::to_string(d->GetState()), d->Connect().toString(),
                      d->GetData(&report).toString()};
      return;
    }
    if (state != kConnected) return;
    BSONObject out;
    // By the time kConnected is announced the device must be ready for a full exchange with the
    // unit.
    fromListener = d->IoControl("status", nullptr, &out);
  };
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ("OK", fromListener.toString());
  EXPECT_EQ((std::vector<std::string>{"1", "Unexpected: connect during state unknown.",
                                      "Unexpected: Get Data during state kNoData|kInitializing."}),
            whileProbing);
  // The callback refers to local variables that are destroyed before the device is, so it is
  // removed while they still exist.
  listener.onState = nullptr;
}

TEST_F(BuzzerDeviceTest, DisconnectFromProbeNotificationSticks) {
  std::unique_ptr<IDevice> device = create(configText(kSilentTimeoutMs));
  ASSERT_TRUE(device);
  listener.onState = [&](IDevice* d, int32_t state) {
    if (state == kInitializing) {
      // Closes the port in the middle of Connect, after it was opened and before the probe has
      // finished.
      EXPECT_TRUE(d->Disconnect().ok());
    }
  };
  EXPECT_EQ("OK", device->Connect().toString());
  // Left in place, the callback would disconnect during the second Connect as well.
  listener.onState = nullptr;
  // The 0 comes from the nested Disconnect and is the last word: Connect announces no probe result
  // after it, neither 2 nor 4.
  EXPECT_EQ((Events{"1", "0"}), listener.take());
  EXPECT_EQ(kNoData, device->GetState());
  // Not stuck: the next Connect opens the port again.
  ASSERT_TRUE(device->Connect().ok());
  EXPECT_EQ((Events{"1", "4"}), listener.take());
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
