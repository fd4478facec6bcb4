/*
 * Turns each Alertmanager notification into output orders for the rules' devices. receive() parses
 * the payload, replaces the stored firing alerts of that one group, then goes through the rules
 * and compares the alerts each now matches, across all groups, with the set it matched after the
 * previous notification. An order goes out when an alert joins that set, when the set becomes
 * empty, or when the rule's last order was refused or failed. The groups and the rule states are
 * guarded by one mutex, held through the device calls as well.
 */
#include "tools/buzzerhost/status/alertReceiver.h"

#include <utility>

#include "app/common/document/document.h"
#include "tools/buzzerhost/status/controlRoutes.h"

namespace quorvi {
namespace buzzerhost {

namespace {

// An alert's identity: Alertmanager's fingerprint, else its labels.
std::string identity(const std::string& fingerprint, const AlertLabels& labels) {
  // The map keeps labels sorted by name, so equal label sets give equal text whatever their order
  // in the payload. The "labels:" prefix keeps such an id apart from a plain fingerprint.
  if (!fingerprint.empty()) return fingerprint;
  std::string id = "labels:";
  for (const auto& l : labels) id += l.first + "=" + l.second + "\n";
  return id;
}

// The firing alerts of a payload; false with the reason when it is not
// one of version 4.
bool readPayload(const std::string& body, std::string* pGroup,
                 std::map<std::string, AlertLabels>* pFiring, std::string* pError) {
  BSONObject doc;
  if (!parseJsonObject(body, &doc)) {
    *pError = "the body is not a JSON object";
    return false;
  }
  const BSONValue version = doc.get("version");
  // The type is checked before getString(), so a numeric 4 is refused like a wrong version.
  if (version.type() != BSON_TYPE_UTF8 || std::string(version.getString()) != "4") {
    *pError = "not an Alertmanager webhook payload of version \"4\"";
    return false;
  }
  const BSONValue alerts = doc.get("alerts");
  if (alerts.type() != BSON_TYPE_ARRAY) {
    *pError = "\"alerts\" must be a list";
    return false;
  }
  *pGroup = doc.getString("groupKey", std::string());
  const BSONArray list(alerts, false);
  for (BSONPair p = list.begin(); p != list.end(); ++p) {
    if (p.type() != BSON_TYPE_DOCUMENT) {
      *pError = "every alert must be an object";
      return false;
    }
    const BSONObject alert(p, false);
    const std::string status = alert.getString("status", std::string());
    // Any other status refuses the whole payload, not just this alert.
    if (status != "firing" && status != "resolved") {
      *pError = "an alert's \"status\" must be \"firing\" or \"resolved\"";
      return false;
    }
    AlertLabels labels;
    const BSONValue given = alert.get("labels");
    if (given.type() == BSON_TYPE_DOCUMENT) {
      const BSONObject object(given, false);
      for (BSONPair l = object.begin(); l != object.end(); ++l) {
        // A label whose value is not a string is left out, so matchers read it as absent.
        if (l.type() == BSON_TYPE_UTF8) labels[l.key()] = l.getString();
      }
    }
    // Resolved alerts are checked but not stored: missing from the firing map is what makes them
    // resolved for receive().
    if (status == "firing") {
      (*pFiring)[identity(alert.getString("fingerprint", std::string()), labels)] = labels;
    }
  }
  return true;
}

const char* words(ControlResult::Code code) {
  switch (code) {
    case ControlResult::kOk:
      return "ok";
    case ControlResult::kUnknownDevice:
      return "unknown device";
    case ControlResult::kRefused:
      return "refused";
    case ControlResult::kFailed:
    default:
      return "failed";
  }
}

}  // namespace

// rules_ is declared before states_ and so is initialised first; states_ can therefore take its
// size, and states_[i] belongs to rules_[i] from then on.
AlertReceiver::AlertReceiver(std::vector<AlertRule> rules, DeviceControl* control)
    : rules_(std::move(rules)), control_(control), states_(rules_.size()) {}

size_t AlertReceiver::firing() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  // An alert that fires in two groups counts twice here, while a rule's set holds its identity
  // once.
  for (const auto& g : groups_) n += g.second.size();
  return n;
}

StatusReply AlertReceiver::receive(const std::string& body, const std::string& who) {
  std::string group, error;
  std::map<std::string, AlertLabels> firing;
  // A bad payload is answered before the lock and before any state changes; the partly filled
  // locals are dropped.
  if (!readPayload(body, &group, &firing, &error)) return errorReply(400, error);

  std::lock_guard<std::mutex> lock(mu_);
  // A notification lists every alert of its group: those it does not list
  // as firing no longer fire.
  if (firing.empty()) {
    // Erasing keeps groups without firing alerts out of the map; it does nothing for an unknown
    // group.
    groups_.erase(group);
  } else {
    groups_[group] = std::move(firing);
  }
  BSONBuilder answer;
  BSONBuilder actions;
  answer.beginArray("actions", &actions);
  bool failed = false;
  int32_t index = 0;
  for (size_t i = 0; i < rules_.size(); ++i) {
    const AlertRule& rule = rules_[i];
    RuleState& state = states_[i];
    // Collected over every group, so an alert resolved in one group does not end the rule while
    // another still has a match.
    std::set<std::string> now;
    for (const auto& g : groups_) {
      for (const auto& a : g.second) {
        if (rule.matches(a.second)) now.insert(a.first);
      }
    }
    bool joined = false;
    // With {c1} before and {c1, c2} now, c2 is new and the rule acts. From {c1, c2} to {c2}
    // nothing joins and the set is not empty, so it does not.
    for (const std::string& id : now) joined = joined || state.firing.count(id) == 0;
    const bool allResolved = !state.firing.empty() && now.empty();
    const bool act = joined || allResolved || state.pending;
    // Stored even if the order below fails; from then on only pending brings a retry.
    state.firing = std::move(now);
    if (!act) continue;
    // Taken from the current set, so a retry orders what fits now: if the alerts resolved after a
    // failed "firing" order, the retry sends the "resolved" outputs.
    const bool on = !state.firing.empty();
    const ControlResult result =
        control_->setOutputs(rule.device, on ? rule.firing : rule.resolved,
                             "alertmanager " + who + " (" + rule.name + ")");
    // An unknown device stays unknown however often it is tried.
    state.pending = result.code == ControlResult::kRefused || result.code == ControlResult::kFailed;
    failed = failed || state.pending;
    BSONBuilder action;
    // Array keys count the actions taken, not the rules, so skipped rules leave no gaps.
    actions.beginDocument(std::to_string(index++), &action);
    action.appendString("rule", rule.name);
    action.appendString("device", rule.device);
    action.appendString("outputs", on ? "firing" : "resolved");
    action.appendString("result", words(result.code));
    if (!result.reason.empty()) action.appendString("reason", result.reason);
    actions.endDocument(&action);
  }
  answer.endArray(&actions);
  StatusReply r;
  // One pending rule is enough for 503; rules that succeeded are not ordered again when the
  // notification is repeated.
  r.status = failed ? 503 : 200;
  r.contentType = "application/json";
  r.body = answer.toObject(false).toJSON() + "\n";
  return r;
}

}  // namespace buzzerhost
}  // namespace quorvi
