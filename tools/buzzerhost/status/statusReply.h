// One answer of the status server: status code, content type, body and any
// further header lines.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSREPLY_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSREPLY_H_

#include <string>
#include <utility>
#include <vector>

namespace quorvi {
namespace buzzerhost {

struct StatusReply {
  unsigned status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
};

// A plain text answer; body gets a line end.
StatusReply textReply(unsigned status, const std::string& body);

// {"error": reason} as application/json.
StatusReply errorReply(unsigned status, const std::string& reason);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSREPLY_H_
