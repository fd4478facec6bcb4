// alarmunit: plays the alarm unit on a pseudo-terminal until interrupted.
// Prints the terminal's path, to be used as the device part of a comstr.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "tools/common/toolSupport.h"

namespace {

void usage(FILE* out, const char* program) {
  fprintf(out,
          "usage: %s [OPTIONS] [SETTINGS]\n"
          "\n"
          "Plays the alarm unit of the buzzer device on a pseudo-terminal and\n"
          "prints the terminal's path (use it in a comstr, e.g. PATH:9600,N,8,1).\n"
          "Runs until Ctrl-C or SIGTERM.\n"
          "\n"
          "SETTINGS is a comma-separated list of:\n"
          "  state=BYTE   outputs at start (default 0): 0x01 alarm, 0x02 relay,\n"
          "               0x04 mute, 0x08 high-frequency mode\n"
          "  delay=MS     answer this many milliseconds late\n"
          "  extra=BITS   OR these bits (4 to 7 only, e.g. 0xf0) into every answer\n"
          "  drop=N       leave out every N-th answer\n"
          "  silent       read everything, answer nothing\n"
          "Numbers are decimal, 0x-hexadecimal or 0-octal.\n"
          "\n"
          "Options:\n"
          "  --verbose    print every byte received and answered on stderr\n"
          "  -h, --help   this text\n"
          "  --           end of options\n"
          "\n"
          "Exit status: 0 after Ctrl-C or SIGTERM, 1 when no pseudo-terminal can be\n"
          "opened, 2 for bad arguments.\n",
          program);
}

}  // namespace

int main(int argc, char** argv) {
  using quorvi::tools::usageError;
  const char* program = "alarmunit";
  static const struct option longOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"verbose", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  bool verbose = false;
  quorvi::tools::resetOptionScan();
  int c;
  while ((c = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        usage(stdout, program);
        return quorvi::tools::kExitOk;
      case 'V':
        verbose = true;
        break;
      default:
        return usageError(program, quorvi::tools::optionProblem(c, argv, longOptions));
    }
  }
  if (argc - optind > 1) return usageError(program, "more than one SETTINGS argument");
  const std::string settings = optind < argc ? argv[optind] : "";
  quorvi::buzzer::AlarmUnitBehaviour behaviour;
  std::string error;
  if (!quorvi::buzzer::parseAlarmUnitBehaviour(settings, &behaviour, &error)) {
    return usageError(program, error);
  }

  const volatile std::sig_atomic_t* stop = quorvi::tools::catchStopSignals();

  quorvi::buzzer::AlarmUnit unit(behaviour);
  if (!unit.ok()) {
    fprintf(stderr, "%s: cannot open a pseudo-terminal: %s\n", program, strerror(errno));
    return quorvi::tools::kExitFailure;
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
  return quorvi::tools::kExitOk;
}
