// buzzerhost: the buzzer module's device-service host. See hostUsage() for
// what it does.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/common/logging.h"
#include "tools/buzzerhost/buzzerHost.h"
#include "tools/buzzerhost/hostOptions.h"
#include "tools/buzzerhost/hostSignals.h"
#include "tools/common/toolSupport.h"

int main(int argc, char** argv) {
  using namespace quorvi::buzzerhost;
  // First, before any thread exists: SIGINT, SIGTERM and SIGHUP are taken
  // by the watcher's thread only (glog's failure handler, set up below,
  // never sees SIGTERM).
  HostSignals signals;
  SignalWatcher watcher(&signals);
  const std::string program = "buzzerhost";
  HostOptions options;
  std::string error;
  if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << program << ": " << error << " (see --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << hostUsage(program);
    return kExitOk;
  }
  if (!watcher.ok()) {
    std::cerr << program << ": cannot take the stop and reload signals\n";
    return kExitSetUpFailed;
  }

  // The serial layer's error reports (why a port did not open) reach glog at
  // verbosity 1 from the logging bridge; they show unless turned off.
  std::string vmodule = options.vmodule;
  if (options.errorReports) vmodule += std::string(vmodule.empty() ? "" : ",") + "logging=1";
  quorvi::setUpLogging(true, argv[0], false, 0, options.verbosity, vmodule, "");
  // A reader that goes away (buzzerhost ... | head) must not kill the host
  // before it has disconnected: the write fails with EPIPE instead, and the
  // run ends as on a stop signal.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = runHost(options, std::cout, std::cerr, &signals);
  quorvi::tearDownLogging();
  return status;
}
