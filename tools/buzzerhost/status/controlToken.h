// The bearer token that authorises control requests: read from a file that
// only the host's user may read (as ssh treats its keys), compared in
// constant time, never logged or shown.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLTOKEN_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLTOKEN_H_

#include <string>

namespace quorvi {
namespace buzzerhost {

// Reads the token from path: a regular file (not a link) owned by the
// effective user, with no permission bits for group or others, holding one
// token of 16 to 4096 visible ASCII characters (surrounding blanks and line
// ends are dropped). False with the reason otherwise; the reason never holds
// the file's content.
bool loadControlToken(const std::string& path, std::string* pToken, std::string* pError);

// Whether an Authorization header value ("Bearer TOKEN") carries the
// token. The comparison takes the same time wherever the texts differ; an
// empty token matches nothing.
bool bearerMatches(const std::string& token, const char* authorization);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_CONTROLTOKEN_H_
