// The webhook receiver's decisions over a sequence of notifications: alerts
// starting and resolving, repeats, groups, a manual order in between, and
// actions that fail.
#include "tools/buzzerhost/status/alertReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/buzzerhost/status/recordingControl_test.h"

namespace quorvi {
namespace buzzerhost {
namespace {

// An alert of a payload: fingerprint, status, severity.
struct Alert {
  const char* fingerprint;
  const char* status;
  const char* severity;
};

// Builds a version 4 payload. The arguments are pasted in unescaped, so they must not contain
// quotes or backslashes. The top-level status stays "firing" even when every alert is resolved,
// which is harmless because the receiver reads only the status of each alert.
std::string payload(const std::string& group, const std::vector<Alert>& alerts) {
  std::string list;
  for (const Alert& a : alerts) {
    if (!list.empty()) list += ",";
    list += std::string("{\"status\": \"") + a.status +
            "\", \"labels\": {\"alertname\": \"Test\", \"severity\": \"" + a.severity +
            "\"}, \"annotations\": {}, \"startsAt\": \"2027-01-04T10:00:00Z\", "
            "\"endsAt\": \"0001-01-01T00:00:00Z\", \"generatorURL\": \"\", \"fingerprint\": \"" +
            a.fingerprint + "\"}";
  }
  return "{\"receiver\": \"buzzer\", \"status\": \"firing\", \"alerts\": [" + list +
         "], \"groupLabels\": {}, \"commonLabels\": {}, \"commonAnnotations\": {}, "
         "\"externalURL\": \"http://127.0.0.1:9093\", \"version\": \"4\", \"groupKey\": \"" +
         group + "\", \"truncatedAlerts\": 0}";
}

class AlertReceiverTest : public ::testing::Test {
 protected:
  // One device and one rule without "resolved", so resolution falls back to alarm 0 and relay 0.
  AlertReceiverTest() : devices({"hall"}) {
    std::string error;
    EXPECT_TRUE(parseAlertRules(
        "{\"rules\": [{\"name\": \"critical\", \"matchers\": [\"severity=critical\"],"
        " \"device\": \"hall\", \"firing\": {\"alarm\": 1, \"relais\": 1}}]}",
        &rules, &error))
        << error;
    // Created after the rules are parsed, because the receiver takes its own copy of them.
    receiver.reset(new AlertReceiver(rules, &devices));
  }
  // The status of one notification and the calls it made.
  int notify(const std::string& group, const std::vector<Alert>& alerts) {
    // Counting first lets made hold only the calls of this notification; orders a test places
    // directly in between stay out of it.
    const size_t before = devices.calls().size();
    const StatusReply r = receiver->receive(payload(group, alerts), "127.0.0.1:9999");
    const std::vector<RecordingControl::Call> all = devices.calls();
    made.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    return static_cast<int>(r.status);
  }

  // Declared before receiver, so it is destroyed after it, as the receiver's pointer to it
  // requires.
  RecordingControl devices;
  std::vector<AlertRule> rules;
  std::unique_ptr<AlertReceiver> receiver;
  std::vector<RecordingControl::Call> made;
};

// The steps share one receiver and build on each other, so their order matters: each expectation
// depends on the alerts left over from the steps before.
TEST_F(AlertReceiverTest, OutputsFollowAlertChangesNotRepeats) {
  struct Step {
    const char* what;
    const char* group;
    std::vector<Alert> alerts;
    int alarmCall;  // the alarm ordered by the one call made, -1: no call
  };
  // The critical alerts known after each step are: none, c1, c1, c1 and c2, c2, none, none, c3,
  // none. An order is due where one is added or the last one goes.
  const Step steps[] = {
      {"a warning matches no rule", "g1", {{"w1", "firing", "warning"}}, -1},
      {"a critical alert fires",
       "g1",
       {{"w1", "firing", "warning"}, {"c1", "firing", "critical"}},
       1},
      {"the same again (repeat)",
       "g1",
       {{"w1", "firing", "warning"}, {"c1", "firing", "critical"}},
       -1},
      {"a second critical in another group", "g2", {{"c2", "firing", "critical"}}, 1},
      {"the first resolves, the second still fires",
       "g1",
       {{"w1", "firing", "warning"}, {"c1", "resolved", "critical"}},
       -1},
      {"the second resolves: none fires", "g2", {{"c2", "resolved", "critical"}}, 0},
      {"resolved again (repeat)", "g2", {{"c2", "resolved", "critical"}}, -1},
      {"an alert left out of its group's list no longer fires",
       "g1",
       {{"c3", "firing", "critical"}},
       1},
      {"so is a group whose list is empty", "g1", {}, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(200, notify(s.group, s.alerts)) << s.what;
    // Without a call there is no made[0] to look at.
    if (s.alarmCall < 0) {
      EXPECT_TRUE(made.empty()) << s.what;
      continue;
    }
    // ASSERT rather than EXPECT, since the lines below index made[0].
    ASSERT_EQ(1u, made.size()) << s.what;
    EXPECT_EQ("hall", made[0].device);
    EXPECT_EQ(s.alarmCall, made[0].change.alarm) << s.what;
    // The rule switches alarm and relay together, so one expected value serves both.
    EXPECT_EQ(s.alarmCall, made[0].change.relay) << s.what;
    // The rule does not name mute, so it must stay at -1, meaning unchanged.
    EXPECT_EQ(-1, made[0].change.mute) << s.what;
    EXPECT_EQ("alertmanager 127.0.0.1:9999 (critical)", made[0].who);
  }
  // Both groups end up erased; w1 went when g1's list came to name only c3.
  EXPECT_EQ(0u, receiver->firing());
}

// An operator switches the alarm off while the alert fires: repeats leave
// it off; the next alert change switches it again.
TEST_F(AlertReceiverTest, AManualOrderStandsUntilTheNextAlertChange) {
  ASSERT_EQ(200, notify("g", {{"c1", "firing", "critical"}}));
  EXPECT_EQ(1, devices.alarm("hall"));
  OutputChange off;
  off.alarm = 0;
  // Goes straight to the device, past the receiver, whose stored state therefore does not change.
  devices.setOutputs("hall", off, "operator");
  // c1 is already in the rule's set, so none of the three repeats may order anything.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(200, notify("g", {{"c1", "firing", "critical"}}));
  EXPECT_EQ(0, devices.alarm("hall"));
  // c2 joins the set, which makes the rule send its full "firing" outputs again, over the
  // operator's order.
  ASSERT_EQ(200, notify("g", {{"c1", "firing", "critical"}, {"c2", "firing", "critical"}}));
  EXPECT_EQ(1, devices.alarm("hall"));
}

// A failed action answers 503 (Alertmanager sends again) and is tried
// again with the next notification, even a repeat.
TEST_F(AlertReceiverTest, FailedActionsAreRetried) {
  // A refusal leaves the rule pending, as a failure would.
  devices.force("hall", ControlResult::kRefused);
  EXPECT_EQ(503, notify("g", {{"c1", "firing", "critical"}}));
  EXPECT_EQ(1u, made.size());
  // Nothing joined this time; the call is made only because the rule is pending.
  EXPECT_EQ(503, notify("g", {{"c1", "firing", "critical"}}));
  EXPECT_EQ(1u, made.size());
  devices.force("hall", ControlResult::kOk);
  // The same payload now succeeds, which clears pending.
  EXPECT_EQ(200, notify("g", {{"c1", "firing", "critical"}}));
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(1, devices.alarm("hall"));
  // With nothing pending, the repeat is quiet again.
  EXPECT_EQ(200, notify("g", {{"c1", "firing", "critical"}}));
  EXPECT_TRUE(made.empty());
}

TEST_F(AlertReceiverTest, PayloadsOtherThanVersion4AreRefused) {
  // In order: no text, not an object, wrong version, version as a number, no alerts, an alert that
  // is no object, and an unknown alert status.
  const char* bodies[] = {
      "",
      "[]",
      "{\"version\": \"3\", \"alerts\": []}",
      "{\"version\": 4, \"alerts\": []}",
      "{\"version\": \"4\"}",
      "{\"version\": \"4\", \"alerts\": [1]}",
      "{\"version\": \"4\", \"alerts\": [{\"status\": \"pending\"}]}",
  };
  for (const char* body : bodies) {
    EXPECT_EQ(400u, receiver->receive(body, "x").status) << body;
  }
  // A refused payload must not reach a device.
  EXPECT_TRUE(devices.calls().empty());
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
