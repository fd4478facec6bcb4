// The control of the status pages as the host's options ask for it: the
// token from --control-token-file (checked as controlToken.h says) and the
// rules of --alert-rules in a webhook receiver.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLSETUP_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLSETUP_H_

#include <memory>
#include <string>

#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusServer.h"

namespace quorvi {
namespace buzzerhost {

// Fills *pControl for a StatusServer. An empty tokenFile leaves control off
// (and rulesFile must be empty too); devices must outlive the server. False
// with the reason when the token file or the rules are refused: the host
// must not start then.
bool loadStatusControl(const std::string& tokenFile, const std::string& rulesFile,
                       DeviceControl* devices, StatusControl* pControl, std::string* pError);

// A status server on pModel with the control the two files ask for (see
// loadStatusControl), the model told whether control is on. Null with the
// reason when a file is refused.
std::unique_ptr<StatusServer> makeStatusServer(const std::string& tokenFile,
                                               const std::string& rulesFile, StatusModel* pModel,
                                               DeviceControl* devices, std::string* pError);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLSETUP_H_
