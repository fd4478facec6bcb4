/*
 * Reads the alert rules and decides which alerts they match. loadAlertRules() hands a file's text
 * to parseAlertRules(), which builds each rule through parseRule() and its matchers through
 * parseLabelMatcher(). Each layer adds its own context to an error, so a message can name the
 * file, the rule's number and the faulty matcher. The caller's vector is assigned only once every
 * rule has been accepted, and regular expressions are compiled while parsing, so matching has no
 * syntax errors left to report.
 */
#include "tools/buzzerhost/status/alertRules.h"

#include <regex.h>

#include <fstream>
#include <iterator>

#include "app/common/document/document.h"
#include "tools/buzzerhost/status/controlRoutes.h"

namespace quorvi {
namespace buzzerhost {

// Owns one regex_t. Call compile() once per object, and matches() only after it succeeded.
class LabelRegex {
 public:
  // False with the library's reason when pattern does not compile.
  bool compile(const std::string& pattern, std::string* pError) {
    // The parentheses make both anchors apply to every alternative: "a|b" becomes "^(a|b)$", while
    // "^a|b$" would also accept "ax". REG_NOSUB fits because only match or no match is asked for.
    const int failed = regcomp(&re_, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB);
    if (failed != 0) {
      char why[256];
      regerror(failed, &re_, why, sizeof why);
      *pError = why;
      return false;
    }
    compiled_ = true;
    return true;
  }
  ~LabelRegex() {
    // regfree() may only be given an expression that compiled.
    if (compiled_) regfree(&re_);
  }
  bool matches(const std::string& text) const {
    return regexec(&re_, text.c_str(), 0, nullptr, 0) == 0;
  }

 private:
  regex_t re_{};
  bool compiled_ = false;
};

namespace {

bool isLabelName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    // A digit is accepted from the second character on: "a1" is a name, "1a" is not.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The outputs object of a rule ("firing" or "resolved").
bool readOutputs(const BSONObject& rule, const char* key, OutputChange* pChange,
                 std::string* pError) {
  const BSONValue v = rule.get(key);
  if (v.type() != BSON_TYPE_DOCUMENT) {
    *pError = std::string("\"") + key + "\" must be an object such as {\"alarm\": 1}";
    return false;
  }
  const BSONObject outputs(v, true);
  std::string why;
  // Going back through JSON text lets a rule's outputs pass the same checks as parseOutputChange()
  // makes on a request body, such as unknown names, repeats and values other than 0 and 1.
  if (!parseOutputChange(outputs.toJSON(), pChange, &why)) {
    *pError = std::string("\"") + key + "\": " + why;
    return false;
  }
  return true;
}

// Each output the change turns on or off, turned off.
OutputChange allOff(const OutputChange& change) {
  OutputChange off;
  // An output the rule does not name stays -1, so resolving leaves it as it is.
  off.relay = change.relay < 0 ? -1 : 0;
  off.alarm = change.alarm < 0 ? -1 : 0;
  off.mute = change.mute < 0 ? -1 : 0;
  off.highfreq = change.highfreq < 0 ? -1 : 0;
  return off;
}

// Fills pRule step by step and may leave it half filled on failure; the caller drops it then. The
// reasons carry no rule number, which parseAlertRules() puts in front.
bool parseRule(const BSONObject& rule, AlertRule* pRule, std::string* pError) {
  // Unknown keys are refused so that a misspelt "resolved" is reported instead of quietly replaced
  // by the default.
  for (BSONPair p = rule.begin(); p != rule.end(); ++p) {
    const std::string key = p.key();
    if (key != "name" && key != "matchers" && key != "device" && key != "firing" &&
        key != "resolved") {
      *pError = "unknown key \"" + echoText(key) + "\"";
      return false;
    }
  }
  const BSONValue name = rule.get("name");
  if (!name.isNull()) {
    if (name.type() != BSON_TYPE_UTF8) {
      *pError = "\"name\" must be a string";
      return false;
    }
    pRule->name = name.getString();
  }
  const BSONValue device = rule.get("device");
  // The type test comes first, since getString() is meant for string values only.
  if (device.type() != BSON_TYPE_UTF8 || *device.getString() == '\0') {
    *pError = "\"device\" must be a device's name";
    return false;
  }
  pRule->device = device.getString();
  const BSONValue matchers = rule.get("matchers");
  if (matchers.type() != BSON_TYPE_ARRAY) {
    *pError = "\"matchers\" must be a list such as [\"severity=critical\"]";
    return false;
  }
  const BSONArray list(matchers, true);
  // An empty list is allowed and gives a rule that matches every alert.
  for (BSONPair m = list.begin(); m != list.end(); ++m) {
    if (m.type() != BSON_TYPE_UTF8) {
      *pError = "every matcher must be a string such as \"severity=critical\"";
      return false;
    }
    LabelMatcher matcher;
    if (!parseLabelMatcher(m.getString(), &matcher, pError)) return false;
    pRule->matchers.push_back(matcher);
  }
  if (!readOutputs(rule, "firing", &pRule->firing, pError)) return false;
  if (rule.has("resolved")) {
    if (!readOutputs(rule, "resolved", &pRule->resolved, pError)) return false;
  } else {
    pRule->resolved = allOff(pRule->firing);
  }
  return true;
}

}  // namespace

bool LabelMatcher::matches(const AlertLabels& labels) const {
  const auto found = labels.find(label);
  // An absent label compares as "", so "team=" holds for an alert without a team and "team!=x"
  // does too.
  const std::string& given = found == labels.end() ? std::string() : found->second;
  switch (op) {
    case kEqual:
      return given == value;
    case kNotEqual:
      return given != value;
    case kRegex:
      return regex->matches(given);
    case kNotRegex:
    default:
      return !regex->matches(given);
  }
}

// Writes pMatcher only on success. For example, "severity!=warning" splits at 8 into the label
// "severity", the operator "!=" and the value "warning".
bool parseLabelMatcher(const std::string& text, LabelMatcher* pMatcher, std::string* pError) {
  // The first '=' or '!' ends the label; later ones belong to the value, so "severity=critical=x"
  // asks for the value "critical=x".
  const size_t at = text.find_first_of("=!");
  LabelMatcher m;
  size_t valueAt = std::string::npos;
  if (at != std::string::npos) {
    // Two characters are tried before the single '=', or "a=~x" would read as equality with "~x".
    // At the end of the text substr() gives just one, so "team=" falls through to the last branch
    // with an empty value. A '!' followed by neither '=' nor '~' leaves valueAt unset and is
    // refused below.
    const std::string op = text.substr(at, 2);
    if (op == "=~") {
      m.op = LabelMatcher::kRegex;
      valueAt = at + 2;
    } else if (op == "!~") {
      m.op = LabelMatcher::kNotRegex;
      valueAt = at + 2;
    } else if (op == "!=") {
      m.op = LabelMatcher::kNotEqual;
      valueAt = at + 2;
    } else if (text[at] == '=') {
      m.op = LabelMatcher::kEqual;
      valueAt = at + 1;
    }
  }
  m.label = at == std::string::npos ? text : text.substr(0, at);
  if (valueAt == std::string::npos || !isLabelName(m.label)) {
    *pError = "matcher \"" + echoText(text) +
              "\" is not LABEL=VALUE, LABEL!=VALUE, LABEL=~REGEX or LABEL!~REGEX";
    return false;
  }
  m.value = text.substr(valueAt);
  if (m.op == LabelMatcher::kRegex || m.op == LabelMatcher::kNotRegex) {
    auto regex = std::make_shared<LabelRegex>();
    std::string why;
    if (!regex->compile(m.value, &why)) {
      *pError = "matcher \"" + echoText(text) + "\": bad regular expression (" + why + ")";
      return false;
    }
    // Matchers are copied along with their rules; the copies share this one compiled expression,
    // which is freed with the last of them.
    m.regex = regex;
  }
  *pMatcher = m;
  return true;
}

// Stops at the first matcher that does not hold; without matchers the answer is true.
bool AlertRule::matches(const AlertLabels& labels) const {
  for (const LabelMatcher& m : matchers) {
    if (!m.matches(labels)) return false;
  }
  return true;
}

bool parseAlertRules(const std::string& json, std::vector<AlertRule>* pRules, std::string* pError) {
  BSONObject doc;
  if (!parseJsonObject(json, &doc)) {
    *pError = "not a JSON object";
    return false;
  }
  for (BSONPair p = doc.begin(); p != doc.end(); ++p) {
    if (p.key() != "rules") {
      *pError = "unknown key \"" + echoText(p.key()) + "\" (only \"rules\")";
      return false;
    }
  }
  const BSONValue list = doc.get("rules");
  if (list.type() != BSON_TYPE_ARRAY) {
    *pError = "\"rules\" must be a list of rules";
    return false;
  }
  std::vector<AlertRule> rules;
  const BSONArray array(list, true);
  for (BSONPair p = array.begin(); p != array.end(); ++p) {
    // Counts from 1 and relies on every earlier rule having been pushed: with two accepted, the
    // next is "rule 3".
    const std::string where = "rule " + std::to_string(rules.size() + 1) + ": ";
    if (p.type() != BSON_TYPE_DOCUMENT) {
      *pError = where + "not an object";
      return false;
    }
    AlertRule rule;
    std::string why;
    if (!parseRule(BSONObject(p, true), &rule, &why)) {
      *pError = where + why;
      return false;
    }
    // An empty name gets the number too, so the receiver's order text and its answer have
    // something to show.
    if (rule.name.empty()) rule.name = "rule " + std::to_string(rules.size() + 1);
    rules.push_back(rule);
  }
  *pRules = rules;
  return true;
}

bool loadAlertRules(const std::string& path, std::vector<AlertRule>* pRules, std::string* pError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *pError = "cannot read the alert rules " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  // pRules keeps its former content when the text is refused.
  if (!parseAlertRules(text, pRules, &why)) {
    *pError = "alert rules " + path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace buzzerhost
}  // namespace quorvi
