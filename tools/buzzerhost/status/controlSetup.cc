/*
 * Turns the files named by the host's options into the control settings of a status server. The
 * token is loaded first, as rules without one are refused; the rules then go to an alert receiver
 * given the same devices pointer. A refusal ends the chain as false or null.
 */
#include "tools/buzzerhost/status/controlSetup.h"

#include <memory>
#include <vector>

#include "tools/buzzerhost/status/alertReceiver.h"
#include "tools/buzzerhost/status/alertRules.h"
#include "tools/buzzerhost/status/controlToken.h"

namespace quorvi {
namespace buzzerhost {

bool loadStatusControl(const std::string& tokenFile, const std::string& rulesFile,
                       DeviceControl* devices, StatusControl* pControl, std::string* pError) {
  // Filled locally and copied out only on success, so a refused file leaves *pControl as it was.
  StatusControl control;
  if (tokenFile.empty()) {
    if (!rulesFile.empty()) {
      *pError = "alert rules need a control token (--control-token-file)";
      return false;
    }
    *pControl = control;
    return true;
  }
  if (!loadControlToken(tokenFile, &control.token, pError)) return false;
  control.devices = devices;
  if (!rulesFile.empty()) {
    std::vector<AlertRule> rules;
    if (!loadAlertRules(rulesFile, &rules, pError)) return false;
    control.alerts = std::make_shared<AlertReceiver>(std::move(rules), devices);
  }
  *pControl = control;
  return true;
}

std::unique_ptr<StatusServer> makeStatusServer(const std::string& tokenFile,
                                               const std::string& rulesFile, StatusModel* pModel,
                                               DeviceControl* devices, std::string* pError) {
  StatusControl control;
  if (!loadStatusControl(tokenFile, rulesFile, devices, &control, pError)) return nullptr;
  // Reached only after both files were accepted; an empty token means control is off.
  pModel->setControlEnabled(!control.token.empty());
  return std::make_unique<StatusServer>(pModel, StatusServerLimits(), control);
}

}  // namespace buzzerhost
}  // namespace quorvi
