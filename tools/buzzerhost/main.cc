// buzzerhost: the buzzer module's device-service host on a development
// machine. See hostUsage() for what it does.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/common/logging.h"
#include "tools/common/toolSupport.h"
#include "tools/buzzerhost/buzzerHost.h"
#include "tools/buzzerhost/hostOptions.h"

int main(int argc, char** argv) {
  using namespace quorvi::buzzerhost;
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

  // The serial layer's error reports (why a port did not open) reach glog at
  // verbosity 1 from the logging bridge; they show unless turned off.
  std::string vmodule = options.vmodule;
  if (options.errorReports) vmodule += std::string(vmodule.empty() ? "" : ",") + "logging=1";
  quorvi::setUpLogging(true, argv[0], false, 0, options.verbosity, vmodule, "");
  // After the logging set-up: its failure signal handler also takes SIGTERM,
  // which must stop the run cleanly instead.
  const volatile std::sig_atomic_t* stop = quorvi::tools::catchStopSignals();
  // A reader that goes away (buzzerhost ... | head) must not kill the host
  // before it has disconnected: the write fails with EPIPE instead, and the
  // run ends as on a stop signal.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = runHost(options, std::cout, std::cerr, stop);
  quorvi::tearDownLogging();
  return status;
}
