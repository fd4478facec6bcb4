// alarmunit: plays the alarm unit on a pseudo-terminal until interrupted.
// Prints the terminal's path, to be used as the device part of a comstr.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "tools/alarmunit/programSupport.h"

namespace {

void usage(FILE* out, const char* argv0) {
  fprintf(out,
          "usage: %s [--verbose] [SETTINGS]\n"
          "\n"
          "Plays the alarm unit of the buzzer device on a pseudo-terminal and\n"
          "prints the terminal's path (use it in a comstr, e.g. PATH:9600,N,8,1).\n"
          "Runs until Ctrl-C or SIGTERM.\n"
          "\n"
          "SETTINGS is a comma-separated list of:\n"
          "  state=BYTE   outputs at start (default 0)\n"
          "  delay=MS     answer this many milliseconds late\n"
          "  extra=BITS   OR these bits (4 to 7 only, e.g. 0xf0) into every answer\n"
          "  drop=N       leave out every N-th answer\n"
          "  silent       read everything, answer nothing\n"
          "\n"
          "  --verbose    print every byte received and answered on stderr\n"
          "  --help       this text\n",
          argv0);
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::string settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout, argv[0]);
      return 0;
    }
    if (arg == "--verbose") {
      verbose = true;
    } else if (arg.rfind("-", 0) == 0 || !settings.empty()) {
      fprintf(stderr, "%s: unexpected argument '%s'\n", argv[0], arg.c_str());
      usage(stderr, argv[0]);
      return 2;
    } else {
      settings = arg;
    }
  }
  quorvi::buzzer::AlarmUnitBehaviour behaviour;
  std::string error;
  if (!quorvi::buzzer::parseAlarmUnitBehaviour(settings, &behaviour, &error)) {
    fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 2;
  }

  const volatile std::sig_atomic_t* stop = quorvi::buzzer::catchStopSignals();

  quorvi::buzzer::AlarmUnit unit(behaviour);
  if (!unit.ok()) {
    fprintf(stderr, "%s: cannot open a pseudo-terminal: %s\n", argv[0], strerror(errno));
    return 1;
  }
  if (verbose) {
    unit.setObserver([](uint8_t in, int answer) {
      if (answer < 0) {
        fprintf(stderr, "alarmunit: got 0x%02x, no answer\n", in);
      } else {
        fprintf(stderr, "alarmunit: got 0x%02x, answered 0x%02x\n", in, answer);
      }
    });
  }
  printf("%s\n", unit.path().c_str());
  fflush(stdout);
  while (!*stop) usleep(50 * 1000);
  return 0;
}
