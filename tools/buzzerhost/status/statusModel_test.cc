// The status model fed as the host feeds it, and the forms it is served in.
#include "tools/buzzerhost/status/statusModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "tools/buzzerhost/status/statusFormats.h"

namespace quorvi {
namespace buzzerhost {
namespace {

// Builds a report in the module's form. Only relay and buzzer vary; HIGHFREQ stays 0 and MUTE
// stays 1, so a device's first report leads to a known set of output events. The name goes into
// the JSON unescaped, so it must hold no quotes or backslashes.
BSONObject report(const char* name, int relay, int buzzer) {
  BSONBuilder b;
  const std::string json = std::string("{\"report\": {\"name\": \"") + name +
                           "\", \"time\": \"24.12.2026 10:00\", \"refresh\": 10, "
                           "\"_platform\": \"kv920\"}, \"buzzer\": {\"HIGHFREQ\": 0, \"MUTE\": 1, "
                           "\"RELAIS\": " +
                           std::to_string(relay) + ", \"BUZZER_ALARM\": " + std::to_string(buzzer) +
                           "}}";
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(b.fromJSON(json.c_str()).ok()) << json;
  return b.toObject(true);
}

// Texts alone, oldest first. Counts and times are dropped, so a folded entry shows up as a single
// text.
std::vector<std::string> eventTexts(const StatusModel& model) {
  std::vector<std::string> texts;
  // The loop binds to a member of the returned snapshot, which keeps the whole temporary alive
  // until the loop ends.
  for (const HostEvent& e : model.snapshot().events) texts.push_back(e.text);
  return texts;
}

TEST(StatusModelTest, EventsTellConditionAndOutputChangesAndFailuresOnce) {
  StatusModel model("bench");
  const size_t hall = model.addDevice("hall", "7");
  // State 1 leaves no trace in the log; the expected list below begins with the change to state 4.
  model.stateChanged(hall, 1);
  model.stateChanged(hall, 4);
  model.stateChanged(hall, 4);  // no change, no event
  BSONObject off = report("hall", 0, 1);
  // The first report has nothing to be compared with, so all four outputs are logged, the ones
  // that are off included.
  model.polled(hall, Status::OK(), &off, 0.002);
  model.polled(hall, Status::OK(), &off, 0.002);  // same outputs: nothing new
  BSONObject on = report("hall", 1, 1);
  // Only RELAIS differs from the previous report, so this adds just "relay on".
  model.polled(hall, Status::OK(), &on, 0.002);
  model.polled(hall, Status::OK(), nullptr, 0.3);  // absorbed silence: no event
  // The status text puts "Failed: " before the message, which is why the expected event reads
  // "poll failed: Failed: ...".
  const Status lost = Status::Failed("Buzzer Device get BuzzerState");
  model.polled(hall, lost, nullptr, 0.3);
  model.polled(hall, lost, nullptr, 0.3);  // the same failure again
  model.failure(hall, "request set=1,0 failed");

  // The output events follow the order of the keys in the report, not the alphabet.
  EXPECT_EQ(
      (std::vector<std::string>{"hall: connected", "hall: high frequency off", "hall: mute on",
                                "hall: relay off", "hall: buzzer alarm on", "hall: relay on",
                                "hall: poll failed: Failed: Buzzer Device get BuzzerState",
                                "hall: request set=1,0 failed"}),
      eventTexts(model));

  // One account: every call without a report is a failure, whatever its
  // status said.
  const DeviceStatus d = model.snapshot().devices.at(hall);
  // Six calls: three brought a report (off, off, on), one returned OK without a report and two
  // returned the failure.
  EXPECT_EQ(6, d.polls);
  EXPECT_EQ(3, d.answered);
  EXPECT_EQ(3, d.failures);
  // The three unanswered calls came last, so the current run equals the total.
  EXPECT_EQ(3, d.unansweredInARow);
  // Unanswered polls leave the last report in place: the relay still reads 1 from the third call.
  // The default of -1 would show a lost report.
  EXPECT_EQ(1, d.lastReport.getInt32("buzzer.RELAIS", -1));
  EXPECT_NE(0, d.lastAnswer);
  // The later failure() call adds an event but does not replace the text of the last failed poll.
  EXPECT_EQ("Failed: Buzzer Device get BuzzerState", d.lastFailure);
}

// A unit that stopped answering is re-probed by its device on every poll:
// the raw state flips between initializing and not responding, the shown
// condition does not, and the log gets one entry for it.
TEST(StatusModelTest, DeadUnitShowsOneStableCondition) {
  StatusModel model("bench");
  const size_t hall = model.addDevice("hall", "1");
  model.stateChanged(hall, 1);
  model.stateChanged(hall, 4);
  BSONObject on = report("hall", 1, 0);
  model.polled(hall, Status::OK(), &on, 0.002);
  const Status lost = Status::Failed("Buzzer Device get BuzzerState");
  // Each round plays one poll of a dead unit in the host's order: the raw state passes through 1
  // and 2, the host gives the reason, and the poll fails.
  for (int i = 0; i < 50; ++i) {
    model.stateChanged(hall, 1);
    // In the first round the unit still counts as connected from the answer above. From the second
    // round on, raw state 1 must not lift the "not responding" of the round before.
    EXPECT_EQ(DeviceCondition::kConnected == model.snapshot().devices[0].condition, i == 0);
    model.stateChanged(hall, 2);
    // State 2 has already set this condition, but without a reason; this call supplies it. The
    // reason stays out of the event's text.
    model.setCondition(hall, DeviceCondition::kNotResponding, "no answer within 300 ms");
    model.polled(hall, lost, nullptr, 0.3);
    EXPECT_EQ(DeviceCondition::kNotResponding, model.snapshot().devices[0].condition);
  }
  const StatusSnapshot s = model.snapshot();
  EXPECT_EQ(2, s.devices[0].state);
  EXPECT_EQ("no answer within 300 ms", s.devices[0].conditionReason);
  const std::vector<std::string> texts = eventTexts(model);
  // Ends the test here if the log is too short, since size() - 2 is unsigned and would wrap to a
  // huge index.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ("hall: not responding", texts[texts.size() - 2]);
  EXPECT_EQ("hall: poll failed: Failed: Buzzer Device get BuzzerState", texts.back());
  EXPECT_EQ("hall: connected", texts[0]);

  // The next answer ends it.
  model.stateChanged(hall, 4);
  // The outputs equal those of the report before the outage, so no output event follows and
  // "connected" stays the newest entry.
  model.polled(hall, Status::OK(), &on, 0.002);
  EXPECT_EQ(DeviceCondition::kConnected, model.snapshot().devices[0].condition);
  EXPECT_EQ("hall: connected", eventTexts(model).back());

  // Identical host events fold into the newest entry.
  model.event("reload: 1 changed");
  model.event("reload: 1 changed");
  // Copied by value: back() refers into a temporary snapshot that is gone after this statement.
  const HostEvent folded = model.snapshot().events.back();
  EXPECT_EQ("reload: 1 changed", folded.text);
  EXPECT_EQ(2, folded.count);
}

TEST(StatusModelTest, EventLogKeepsTheNewestWithinItsBound) {
  StatusModel model("bench", 3);
  const size_t d = model.addDevice("d", "0");
  // The five texts differ, so none are folded, and with a bound of 3 the entries for 0 and 1 are
  // pushed out.
  for (int i = 0; i < 5; ++i) model.failure(d, "event " + std::to_string(i));
  EXPECT_EQ((std::vector<std::string>{"d: event 2", "d: event 3", "d: event 4"}),
            eventTexts(model));
}

TEST(StatusModelTest, ExchangeTimesFallIntoTheirBuckets) {
  struct Case {
    double seconds;
    size_t bucket;
  };
  // Upper bounds are inclusive: 0.001 stays in bucket 0 while 0.0011 moves on to bucket 1. 0.04
  // lies between 0.025 (index 4) and 0.05 (index 5). Past 5.0 (index 11) everything lands in the
  // last bucket, 12.
  const Case cases[] = {
      {0.0, 0}, {0.001, 0}, {0.0011, 1}, {0.04, 5}, {5.0, 11}, {5.01, 12}, {600.0, 12},
  };
  for (const Case& c : cases) {
    // A new model for each case, so that exactly one bucket holds 1 and the sum equals the case's
    // own time.
    StatusModel model("bench");
    const size_t d = model.addDevice("d", "0");
    // No report comes with the call, yet its time is counted: the histogram covers unanswered
    // calls too.
    model.polled(d, Status::OK(), nullptr, c.seconds);
    // The handle serves as an index only because this is the model's first and only device; after
    // a removal or a reordering the two can differ.
    const DeviceStatus s = model.snapshot().devices.at(d);
    for (size_t i = 0; i < s.exchangeCounts.size(); ++i) {
      EXPECT_EQ(i == c.bucket ? 1 : 0, s.exchangeCounts[i]) << c.seconds << " bucket " << i;
    }
    EXPECT_DOUBLE_EQ(c.seconds, s.exchangeSeconds);
  }
}

// Names come from configuration files and may hold markup and control
// characters; the report stays well-formed and shows them escaped.
TEST(StatusFormatsTest, XmlReportCarriesEachDeviceAndEscapesItsName) {
  StatusModel model("bench <1>");
  const size_t a = model.addDevice("hall \"A\" & <B>\x01", "3");
  const size_t b = model.addDevice("cellar", "4");
  model.stateChanged(a, 4);
  model.stateChanged(b, 2);
  BSONObject on = report("hall", 1, 0);
  model.polled(a, Status::OK(), &on, 0.004);

  // The old content must be replaced, not appended to: the check below wants the XML declaration
  // at position 0.
  std::string xml = "untouched";
  ASSERT_TRUE(statusXml(model.snapshot(), &xml));
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" "
                         "href=\"/status.xsl\" ?>"));
  EXPECT_NE(std::string::npos, xml.find("refresh=\"10\""));
  EXPECT_NE(std::string::npos, xml.find("\"report.time\" val=\"24.12.2026 10:00\""));
  EXPECT_NE(std::string::npos, xml.find("\"_oemViewName\" val=\"bench &lt;1&gt;\""));
  EXPECT_NE(std::string::npos, xml.find("\"_selected_ups_id\" val=\"3\""));
  // XML 1.0 cannot carry the control character 0x01, not even as a character reference, so it is
  // shown as the symbol U+2401, whose UTF-8 bytes are E2 90 81.
  EXPECT_NE(std::string::npos, xml.find("hall &quot;A&quot; &amp; &lt;B&gt;\xE2\x90\x81"));
  EXPECT_EQ(std::string::npos, xml.find('\x01'));
  // Devices are numbered from 1. The device entries keep the raw key (RELAIS) while the output
  // entries use the words (relay). One answer in one poll gives 100.0 %.
  for (const char* value :
       {"\"device1.state\" val=\"4\"", "\"device1.RELAIS\" val=\"1\"",
        "\"device2.name\" val=\"cellar\"", "\"device2.stateText\" val=\"not responding\"",
        "\"output.relay\" val=\"1\"", "\"output.buzzer alarm\" val=\"0\"",
        "\"answerRate\" val=\"100.0 %\"", "\"report._platform\" val=\"kv920\"",
        "<![CDATA[cellar: not responding]]>"}) {
    EXPECT_NE(std::string::npos, xml.find(value)) << value << "\n" << xml;
  }
}

TEST(StatusFormatsTest, DeviceListIsJsonWithTheSameFacts) {
  StatusModel model("bench");
  const size_t d = model.addDevice("hall \"A\"", "1");
  model.stateChanged(d, 4);
  BSONObject on = report("hall", 1, 0);
  model.polled(d, Status::OK(), &on, 0.004);
  model.polled(d, Status::OK(), nullptr, 0.3);

  BSONBuilder parsed;
  const std::string json = devicesJson(model.snapshot());
  ASSERT_TRUE(parsed.fromJSON(json.c_str()).ok()) << json;
  const BSONObject doc = parsed.toObject(false);
  EXPECT_EQ("bench", doc.getString("host", std::string()));
  EXPECT_EQ("hall \"A\"", doc.getString("devices.0.name", std::string()));
  EXPECT_EQ("connected", doc.getString("devices.0.stateText", std::string()));
  EXPECT_TRUE(doc.getBool("devices.0.outputs.RELAIS", false));
  EXPECT_FALSE(doc.getBool("devices.0.outputs.BUZZER_ALARM", true));
  EXPECT_EQ(2, doc.getNumber("devices.0.polls", 0));
  // One answer in two polls, given as a fraction here, where the XML report writes a percentage.
  EXPECT_DOUBLE_EQ(0.5, doc.getDouble("devices.0.answerRate", 0));
  // Oldest first: connected, high frequency off, mute on, then relay on at index 3.
  EXPECT_EQ("hall \"A\": relay on", doc.getString("events.3.event", std::string()));
}

TEST(StatusFormatsTest, MetricsEscapeLabelsAndCountCumulatively) {
  StatusModel model("bench");
  // A quote and a backslash are the characters a Prometheus label value must escape; the expected
  // lines double them again for the C++ literal.
  const size_t d = model.addDevice("a\"b\\c", "1");
  BSONObject on = report("x", 1, 0);
  // 0.0005 s falls under the first bound and 0.2 s between 0.1 and 0.25. The exported buckets are
  // cumulative, so they read 1 up to 0.1 and 2 from 0.25 on, and +Inf equals the count.
  model.polled(d, Status::OK(), &on, 0.0005);
  model.polled(d, Status::Failed("gone"), nullptr, 0.2);
  const std::string text = metricsText(model.snapshot());
  // The line end is part of each pattern, so that a value of 1 does not also match 10. The state
  // reads 0 because stateChanged was never called.
  for (
      const char* line :
      {"buzzerhost_device_state{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\"} 0\n",
       "buzzerhost_output{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\",output=\"RELAIS\"} 1\n",
       "buzzerhost_polls_total{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\"} 2\n",
       "buzzerhost_answered_polls_total{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\"} 1\n",
       "buzzerhost_poll_failures_total{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\"} 1\n",
       "buzzerhost_exchange_seconds_bucket{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\",le=\"0.001\"} 1\n",
       "buzzerhost_exchange_seconds_bucket{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\",le=\"0.1\"} 1\n",
       "buzzerhost_exchange_seconds_bucket{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\",le=\"0.25\"} 2\n",
       "buzzerhost_exchange_seconds_bucket{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\",le=\"+Inf\"} 2\n",
       "buzzerhost_exchange_seconds_count{device=\"a\\\"b\\\\c\",id=\"1\",index=\"1\"} 2\n",
       "# TYPE buzzerhost_exchange_seconds histogram\n",
       "# HELP buzzerhost_poll_failures_total GetData calls that brought no report (the unit did "
       "not answer), whatever status the module returned.\n"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
