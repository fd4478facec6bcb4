// The alert rules file: what it accepts, why it refuses, how matchers match.
#include "tools/buzzerhost/status/alertRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvi {
namespace buzzerhost {
namespace {

// Each case breaks one thing, so the reason found must come from that check.
TEST(AlertRulesTest, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* json;
    // Matched as a substring, which leaves the rest of the wording free to change.
    const char* reason;  // part of the reason
  };
  // The "rule 1" cases show that numbers start at 1; the last has a valid first rule, so its fault
  // must be reported for rule 2.
  const Case cases[] = {
      {"", "not a JSON object"},
      {"[]", "not a JSON object"},
      {"{\"rules\": {}}", "\"rules\" must be a list"},
      {"{\"rule\": []}", "unknown key \"rule\""},
      {"{\"rules\": [1]}", "rule 1: not an object"},
      {"{\"rules\": [{\"matchers\": [], \"firing\": {\"alarm\": 1}}]}", "rule 1: \"device\""},
      {"{\"rules\": [{\"device\": \"hall\", \"firing\": {\"alarm\": 1}}]}", "\"matchers\" must"},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [\"severity\"], "
       "\"firing\": {\"alarm\": 1}}]}",
       "matcher \"severity\" is not"},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [\"=x\"], \"firing\": {\"alarm\": 1}}]}",
       "matcher \"=x\""},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [\"a=~(\"], "
       "\"firing\": {\"alarm\": 1}}]}",
       "bad regular expression"},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [3], \"firing\": {\"alarm\": 1}}]}",
       "every matcher must be a string"},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": []}]}", "\"firing\" must be an object"},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [], \"firing\": {\"siren\": 1}}]}",
       "unknown output \"siren\""},
      {"{\"rules\": [{\"device\": \"hall\", \"matchers\": [], \"firing\": {\"alarm\": 1}}, "
       "{\"device\": \"hall\", \"matchers\": [], \"firing\": {\"alarm\": 1}, \"when\": 1}]}",
       "rule 2: unknown key \"when\""},
  };
  for (const Case& c : cases) {
    std::vector<AlertRule> rules;
    std::string error;
    // The JSON is printed on failure because the loop gives no other hint which case it was.
    EXPECT_FALSE(parseAlertRules(c.json, &rules, &error)) << c.json;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << c.json << "\n" << error;
  }
  std::vector<AlertRule> rules;
  std::string error;
  // A file that cannot be opened must be named in the reason.
  EXPECT_FALSE(loadAlertRules("/nonexistent/rules.json", &rules, &error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent/rules.json")) << error;
}

// The first rule leaves out "resolved" and the second leaves out "name", so each default is seen
// beside a rule that gives the value.
TEST(AlertRulesTest, RulesReadTheirOutputsAndDefaultTheirResolution) {
  std::vector<AlertRule> rules;
  std::string error;
  ASSERT_TRUE(parseAlertRules(
      "{\"rules\": ["
      "{\"name\": \"critical\", \"matchers\": [\"severity=critical\"], \"device\": \"hall\","
      " \"firing\": {\"alarm\": 1, \"relais\": 1}},"
      "{\"matchers\": [], \"device\": \"cellar\", \"firing\": {\"mute\": 0},"
      " \"resolved\": {\"mute\": 1, \"alarm\": 0}}]}",
      &rules, &error))
      << error;
  // ASSERT, because the lines below index both rules.
  ASSERT_EQ(2u, rules.size());
  EXPECT_EQ("critical", rules[0].name);
  EXPECT_EQ("hall", rules[0].device);
  EXPECT_EQ(1, rules[0].firing.alarm);
  EXPECT_EQ(1, rules[0].firing.relay);
  // -1 marks an output the rule does not name.
  EXPECT_EQ(-1, rules[0].firing.mute);
  // Without "resolved", what "firing" turned on goes off, nothing else.
  EXPECT_EQ(0, rules[0].resolved.alarm);
  EXPECT_EQ(0, rules[0].resolved.relay);
  // mute must not become 0 here, or resolving would switch an output the rule has nothing to do
  // with.
  EXPECT_EQ(-1, rules[0].resolved.mute);
  // Named by its place in the list, counted from 1.
  EXPECT_EQ("rule 2", rules[1].name);
  // A given "resolved" is taken as it stands and may name outputs that "firing" does not, here
  // alarm.
  EXPECT_EQ(1, rules[1].resolved.mute);
  EXPECT_EQ(0, rules[1].resolved.alarm);
  // No matchers: every alert matches.
  EXPECT_TRUE(rules[1].matches({}));
}

TEST(AlertRulesTest, MatchersCompareWholeValuesAndReadAbsentLabelsAsEmpty) {
  const AlertLabels labels = {{"severity", "critical"}, {"alertname", "DiskFull"}};
  struct Case {
    const char* matcher;
    bool matches;
  };
  // "team" is absent and reads as "": "team=" holds, and "team!~.+" holds because ".+" needs at
  // least one character. "alertname=~Disk" fails since it covers only part of "DiskFull". In the
  // last case the value is "critical=x", everything after the first '='.
  const Case cases[] = {
      {"severity=critical", true},
      {"severity=warning", false},
      {"severity=", false},
      {"team=", true},
      {"severity!=warning", true},
      {"severity!=critical", false},
      {"alertname=~Disk.*", true},
      {"alertname=~Disk", false},
      {"alertname=~.*Full|Cpu", true},
      {"alertname!~Disk.*", false},
      {"team!~.+", true},
      {"severity=critical=x", false},
  };
  for (const Case& c : cases) {
    LabelMatcher m;
    std::string error;
    // Every matcher here is well formed, even those that must not match; a parse failure ends the
    // test, since m would be unusable.
    ASSERT_TRUE(parseLabelMatcher(c.matcher, &m, &error)) << c.matcher << ": " << error;
    EXPECT_EQ(c.matches, m.matches(labels)) << c.matcher;
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
