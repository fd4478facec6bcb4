// The buzzer host's run: load the module, create and connect the devices,
// poll them, send the requested control requests, shut down cleanly.
#ifndef QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_
#define QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_

#include <csignal>
#include <ostream>

#include "tools/buzzerhost/hostOptions.h"
#include "tools/common/toolSupport.h"

namespace quorvi {
namespace buzzerhost {

// Exit statuses of a run.
constexpr int kExitOk = tools::kExitOk;
constexpr int kExitSetUpFailed = tools::kExitFailure;
constexpr int kExitUsage = tools::kExitUsage;
constexpr int kExitSilentDevice = 3;  // a device never answered during the run
constexpr int kExitUnitFailed = 4;    // a simulated unit's script failed

// Runs the host until the polls are done or *pStop becomes non-zero (set
// from a signal handler). JSON lines go to out, complaints to err. Returns
// the exit status.
int runHost(const HostOptions& options, std::ostream& out, std::ostream& err,
            const volatile std::sig_atomic_t* pStop);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_
