// The alert rules file (--alert-rules): which alerts of a Prometheus
// Alertmanager switch which outputs of which device. A JSON file:
//   {"rules": [{"name": "critical to hall",
//               "matchers": ["severity=critical", "alertname=~Disk.*"],
//               "device": "hall",
//               "firing": {"alarm": 1, "relais": 1},
//               "resolved": {"alarm": 0, "relais": 0}}]}
// A matcher is LABEL=VALUE, LABEL!=VALUE, LABEL=~REGEX or LABEL!~REGEX (a
// POSIX extended regular expression that must match the whole value; an
// absent label reads as ""), all of a rule's matchers must hold; "name" and "resolved" are
// optional (by default each output "firing" names is turned off again).
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRULES_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRULES_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/buzzerhost/status/deviceControl.h"

namespace quorvi {
namespace buzzerhost {

using AlertLabels = std::map<std::string, std::string>;

// A compiled POSIX extended regular expression, anchored at both ends.
class LabelRegex;

struct LabelMatcher {
  enum Op { kEqual, kNotEqual, kRegex, kNotRegex };
  std::string label;
  Op op = kEqual;
  std::string value;
  std::shared_ptr<const LabelRegex> regex;  // for kRegex and kNotRegex

  bool matches(const AlertLabels& labels) const;
};

// One matcher from its text; false with the reason when it is malformed.
bool parseLabelMatcher(const std::string& text, LabelMatcher* pMatcher, std::string* pError);

struct AlertRule {
  std::string name;  // as given, else "rule N" (counted from 1)
  std::vector<LabelMatcher> matchers;
  std::string device;
  OutputChange firing;    // while any matching alert fires
  OutputChange resolved;  // once none does

  bool matches(const AlertLabels& labels) const;
};

// The rules of a rules file's text; false with the reason (and the rule's
// number) when the text is malformed.
bool parseAlertRules(const std::string& json, std::vector<AlertRule>* pRules, std::string* pError);

// The same from a file.
bool loadAlertRules(const std::string& path, std::vector<AlertRule>* pRules, std::string* pError);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_ALERTRULES_H_
