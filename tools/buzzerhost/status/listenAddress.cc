/*
 * Cuts the text at its last colon, checks the port as digits and then as a number, and stores
 * results only when all checks pass.
 */
#include "tools/buzzerhost/status/listenAddress.h"

namespace quorvi {
namespace buzzerhost {

bool parseListenAddress(const std::string& text, std::string* pAddress, uint16_t* pPort) {
  std::string address = "127.0.0.1";
  std::string port = text;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    if (address.empty()) return false;
  }
  // At most five digits reach std::stoul, so it cannot throw; 99999 gets through here and fails
  // the range check.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(port);
  if (value > 65535) return false;
  *pAddress = address;
  *pPort = static_cast<uint16_t>(value);
  return true;
}

}  // namespace buzzerhost
}  // namespace quorvi
