// The buzzer device driven through the shipped unit scenarios: a scripted
// unit on a real pseudo-terminal, and the states, reports and poll results
// the device shows the host, in order. The scenarios count queries, not
// time, so the sequences do not depend on scheduling; a time-out only
// decides when an unanswered exchange is given up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "app/device/buzzer/simulator/scriptedUnit.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzer {
namespace {

using Millis = std::chrono::milliseconds;
using Events = std::vector<std::string>;

// The device's answer time-out: long enough for a scripted answer under an
// emulator, and paid only by the exchanges a scenario leaves unanswered.
constexpr int32_t kTimeoutMs = 500;
constexpr Millis kPatience(20000);

// The buzzer section as four digits: HIGHFREQ, MUTE, RELAIS, BUZZER_ALARM.
std::string bits(IDeviceDataReport* pReport) {
  BSONObject doc;
  pReport->GetDocument(&doc);
  std::string out;
  for (const char* key : {"HIGHFREQ", "MUTE", "RELAIS", "BUZZER_ALARM"}) {
    out += std::to_string(doc.getInt32(std::string("buzzer.") + key, -1));
  }
  return out;
}

// Writes every notification in order: "state N", "report BITS".
class Log : public IDeviceListener {
 public:
  void OnDeviceEvent(IDevice*, int32_t, int32_t) override { events.push_back("event"); }
  void OnDataReport(IDevice*, IDeviceDataReport* pReport) override {
    events.push_back("report " + bits(pReport));
  }
  void OnRelease(const std::string&) override {}
  void OnStateChanged(IDevice*, int32_t state) override {
    events.push_back("state " + std::to_string(state));
  }
  Events events;
};

class BuzzerScenarioTest : public ::testing::Test {
 protected:
  // Starts the scenario's unit and a connected device on its line.
  void start(const std::string& scenario, const std::map<std::string, int32_t>& settings) {
    UnitScript script;
    std::string error;
    ASSERT_TRUE(
        loadUnitScript(std::string(QUORVI_SCENARIO_DIR) + "/" + scenario + ".q", &script, &error))
        << error;
    script.settings = settings;
    unit.reset(new ScriptedUnit(script));
    ASSERT_TRUE(unit->ok());
    const std::string config = dir.Write(
        "buzzer.json", "{\"timeout\": " + std::to_string(kTimeoutMs) + ", \"comstr\": \"" +
                           unit->comstr() + "\", \"name\": \"hall\", \"id\": 1}");
    BSONBuilder args;
    args.appendString("cfgfile", config);
    Status status;
    device.reset(createBuzzerDevice(args.toObject(false), &status, nullptr));
    ASSERT_TRUE(device) << status.toString();
    device->SetListener(&log);
    const Status connected = device->Connect();
    log.events.push_back("connect " + connected.toString());
  }

  // One GetData: the notifications it caused, then "poll OK BITS" for a
  // report, "poll OK" without one, or "poll " and the failure.
  void poll() {
    IDeviceDataReport* raw = nullptr;
    const Status status = device->GetData(&raw);
    std::unique_ptr<IDeviceDataReport> report(raw);
    log.events.push_back("poll " + status.toString() + (report ? " " + bits(report.get()) : ""));
  }
  void polls(int n) {
    for (int i = 0; i < n; ++i) poll();
  }

  void TearDown() override {
    if (device) device->Disconnect();
    device.reset();
    if (unit) {
      // A scenario runs until it is stopped; it must not have failed.
      std::string report;
      EXPECT_FALSE(unit->failed(&report)) << report;
      unit->stop();
    }
  }

  quorvi::testing::TempDir dir;
  std::unique_ptr<ScriptedUnit> unit;
  Log log;
  std::unique_ptr<IDevice> device;
};

TEST_F(BuzzerScenarioTest, FlakyLosesEveryThirdAnswer) {
  // Query 1 is the probe; queries 3 and 6 go unanswered. Two lost answers
  // are never three in a row, so the device stays connected.
  start("flaky", {});
  polls(6);
  EXPECT_EQ((Events{"state 1", "state 4", "connect OK", "report 0000", "poll OK 0000", "poll OK",
                    "poll OK 0000", "poll OK 0000", "poll OK", "poll OK 0000"}),
            log.events);
  const std::vector<UnitNote> notes = unit->takeNotes();
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ("answer 3 lost", notes[0].text);
  EXPECT_EQ("answer 6 lost", notes[1].text);
}

TEST_F(BuzzerScenarioTest, HangAndReturn) {
  struct Case {
    const char* what;
    std::map<std::string, int32_t> settings;
    int polls;
    Events expected;
  };
  const Case cases[] = {
      // Answers the probe and two polls, then hangs for four queries: two
      // failed reads are absorbed, the third makes the device give the unit
      // up; the unit comes back and the next answered query reconnects it.
      {"hang after answering",
       {{"before", 3}, {"hang", 4}},
       8,
       {"state 1", "state 4", "connect OK", "report 0000", "poll OK 0000", "poll OK 0000",
        "poll OK", "poll OK", "state 2", "poll Failed: Buzzer Device get BuzzerState",
        "poll Failed: Buzzer Device get BuzzerState", "state 4", "poll OK 0000", "poll OK 0000"}},
      // Hangs from the start: the probe goes unanswered, so every poll
      // probes again first; the first answered probe connects the unit.
      {"hang from the start",
       {{"before", 0}, {"hang", 3}},
       3,
       {"state 1", "state 2", "connect OK", "state 1", "state 2", "poll OK", "state 1", "state 4",
        "report 0000", "poll OK 0000", "poll OK 0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start("hang-and-return", c.settings);
    polls(c.polls);
    EXPECT_EQ(c.expected, log.events);
    std::vector<std::string> notes;
    for (const UnitNote& note : unit->takeNotes()) notes.push_back(note.text);
    EXPECT_EQ((std::vector<std::string>{"hanging", "back"}), notes);
    TearDown();
    log.events.clear();
  }
}

TEST_F(BuzzerScenarioTest, AlarmAtRaisesTheAlarmUntilAnOutputOrder) {
  // The answer to query 4 (the third poll) carries the alarm; the "set"
  // order (relay on, buzzer off) clears it, and the relay shows.
  start("alarm-at", {{"at", 4}});
  polls(3);
  const BSONObject relayOn = [] {
    BSONBuilder in;
    in.appendInt32("relais_on_off", 1);
    in.appendInt32("buzzer_on_off", 0);
    return in.toObject(false);
  }();
  log.events.push_back("set " + device->IoControl("set", &relayOn, nullptr).toString());
  polls(2);
  EXPECT_EQ((Events{"state 1", "state 4", "connect OK", "report 0000", "poll OK 0000",
                    "poll OK 0000", "report 0001", "poll OK 0001", "set OK", "report 0010",
                    "poll OK 0010", "poll OK 0010"}),
            log.events);
  std::vector<std::string> notes;
  for (const UnitNote& note : unit->takeNotes()) notes.push_back(note.text);
  EXPECT_EQ((std::vector<std::string>{"alarm raised", "alarm cleared by output order 26"}), notes);
}

TEST_F(BuzzerScenarioTest, GarbageGarblesOneAnswerInTen) {
  // Answer 10 (the ninth poll) comes with every bit inverted: the device
  // takes it for a unit with all four outputs on, until the next answer.
  start("garbage", {});
  polls(10);
  Events expected = {"state 1", "state 4", "connect OK", "report 0000", "poll OK 0000"};
  for (int i = 2; i <= 8; ++i) expected.push_back("poll OK 0000");
  for (const char* e : {"report 1111", "poll OK 1111", "report 0000", "poll OK 0000"}) {
    expected.push_back(e);
  }
  EXPECT_EQ(expected, log.events);
}

TEST_F(BuzzerScenarioTest, SlowAnswersArePastTheTimeOutAndDiscarded) {
  // Every answer comes three time-outs late. The device discards what is
  // waiting before each write, so a late answer is never taken for the
  // answer to a later query: the unit is never heard. Before each call the
  // test waits until every late answer due is on the line. The probe fails
  // at connect, every poll probes again, and the third failed read in a row
  // is reported.
  start("slow", {{"delay", 3 * kTimeoutMs}});
  size_t queries = 1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(unit->waitWritten(queries, kPatience));
    poll();
    queries += 2;  // the probe and the state query
  }
  ASSERT_TRUE(unit->waitWritten(queries, kPatience));
  EXPECT_EQ((Events{"state 1", "state 2", "connect OK", "state 1", "state 2", "poll OK", "state 1",
                    "state 2", "poll OK", "state 1", "state 2",
                    "poll Failed: Buzzer Device get BuzzerState"}),
            log.events);
  EXPECT_EQ(std::string(7, '\0'), unit->received());
}

}  // namespace
}  // namespace buzzer
}  // namespace quorvi
