// buzzerctl, the control client of a running buzzerhost: "status" lists
// the host's devices (name, condition, outputs) from /api/devices, "set"
// switches a device's relay and buzzer alarm through the host's outputs
// route with the bearer token read from a file.
#ifndef QUORVI_TOOLS_BUZZERCTL_BUZZERCTL_H_
#define QUORVI_TOOLS_BUZZERCTL_BUZZERCTL_H_

#include <ostream>
#include <string>
#include <vector>

namespace quorvi {
namespace buzzerctl {

// The URL used without --url.
constexpr char kDefaultUrl[] = "http://127.0.0.1:8080";

// Runs one command line (args without the program name). Output goes to
// out, messages to err. Returns the exit status: 0 done, 1 the host could
// not be reached or refused, 2 a bad command line.
int runBuzzerCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace buzzerctl
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERCTL_BUZZERCTL_H_
