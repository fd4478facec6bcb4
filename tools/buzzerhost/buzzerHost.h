// The buzzer host's run: load the module, create a device per
// configuration file, run each on its own thread (connect, poll, requests),
// reload the configuration files on request, serve the status pages, shut
// down cleanly and sum up.
#ifndef QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_
#define QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_

#include <ostream>

#include "tools/buzzerhost/hostOptions.h"
#include "tools/buzzerhost/hostSignals.h"
#include "tools/common/toolSupport.h"

namespace quorvi {
namespace buzzerhost {

// Exit statuses of a run.
constexpr int kExitOk = tools::kExitOk;
constexpr int kExitSetUpFailed = tools::kExitFailure;
constexpr int kExitUsage = tools::kExitUsage;
constexpr int kExitSilentDevice = 3;  // a bounded run: a device never answered a poll
constexpr int kExitUnitFailed = 4;    // a simulated unit's script failed

// Runs the host until a bounded run's polls are done, a stop is requested
// through signals, the output closes or a simulated unit fails; a reload
// requested through signals re-reads the configuration files. JSON lines
// go to out, complaints to err. Returns the exit status.
int runHost(const HostOptions& options, std::ostream& out, std::ostream& err,
            HostSignals* pSignals);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_BUZZERHOST_H_
