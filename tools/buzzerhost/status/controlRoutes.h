// The control requests of the status server, apart from HTTP: the body of
// POST /api/devices/NAME/outputs read into an output change, and the host's
// control result turned into the answer.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLROUTES_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLROUTES_H_

#include <string>

#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusReply.h"

namespace quorvi {
namespace buzzerhost {

// Reads a JSON object such as {"relais":1,"alarm":0}: the keys "relais"
// (also "relay"), "alarm", "mute" and "highfreq", each 0, 1, false or true,
// at least one, none twice. False with the reason otherwise.
bool parseOutputChange(const std::string& body, OutputChange* pChange, std::string* pError);

// The device name of a path "/api/devices/NAME/outputs" (NAME already
// percent-decoded by the server); false for other paths.
bool outputsPathDevice(const std::string& path, std::string* pDevice);

// The answer to a control result: 200 with the new report as JSON, 404 for
// an unknown device, 409 when the change cannot be made now, 502 when the
// unit did not take it; the reason in {"error": ...}.
StatusReply controlReply(const ControlResult& result);

// The JSON object of a request body or file: false unless the text is one
// object (not an array or a scalar) without NUL bytes that parses.
bool parseJsonObject(const std::string& text, BSONObject* pObject);

// A text made safe to echo in an answer: printable ASCII kept, at most 64
// bytes, other bytes as '?'.
std::string echoText(const std::string& text);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLROUTES_H_
