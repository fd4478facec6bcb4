// buzzerhost: the buzzer module's device-service host on a development
// machine. See hostUsage() for what it does.
#include <signal.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/common/logging.h"
#include "tools/buzzerhost/buzzerHost.h"
#include "tools/buzzerhost/hostOptions.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvi::buzzerhost;
  const std::string program = "buzzerhost";
  HostOptions options;
  std::string error;
  if (!parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << program << ": " << error << "\n" << hostUsage(program);
    return kExitUsage;
  }
  if (options.help) {
    std::cout << hostUsage(program);
    return kExitOk;
  }

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  quorvi::setUpLogging(true, argv[0], false, 0, options.verbosity, options.vmodule, "");
  const int status = runHost(options, std::cout, std::cerr, &g_stop);
  quorvi::tearDownLogging();
  return status;
}
