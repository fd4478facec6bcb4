// The listening address of the host's status pages, "[ADDR:]PORT".
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_LISTENADDRESS_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_LISTENADDRESS_H_

#include <cstdint>
#include <string>

namespace quorvi {
namespace buzzerhost {

// Splits "[ADDR:]PORT" ("8080", "0.0.0.0:8080", "[::1]:8080"); a bare port
// means 127.0.0.1 only. False for a port that is not a number from 0 to
// 65535, or an empty address.
bool parseListenAddress(const std::string& text, std::string* pAddress, uint16_t* pPort);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_LISTENADDRESS_H_
