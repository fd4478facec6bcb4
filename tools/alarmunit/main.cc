// alarmunit: plays the alarm unit on a pseudo-terminal until interrupted.
// Prints the terminal's path, to be used as the device part of a comstr.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "app/device/buzzer/simulator/scriptedUnit.h"
#include "tools/common/toolSupport.h"

namespace {

// The text is itself the format string: the first two %s take the program name and the last one
// the script help, so a literal percent sign added here must be doubled.
void usage(FILE* out, const char* program) {
  fprintf(out,
          "usage: %s [OPTIONS] [SETTINGS]\n"
          "       %s [OPTIONS] --script=FILE.q[,NAME=VALUE...]\n"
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
          "Numbers are decimal or 0x-hexadecimal.\n"
          "\n"
          "Options:\n"
          "  --verbose    print every byte received and answered on stderr\n"
          "  --script=FILE.q[,NAME=VALUE...]\n"
          "               play the unit by a Q program (below) instead; runs until\n"
          "               the program ends, Ctrl-C or SIGTERM; notes go to stderr\n"
          "  -h, --help   this text\n"
          "  --           end of options\n"
          "\n%s"
          "\n"
          "Exit status: 0 after Ctrl-C or SIGTERM or the end of the program, the\n"
          "code of the program's EXIT, 1 when no pseudo-terminal can be opened or\n"
          "the program fails, 2 for bad arguments.\n",
          program, program, quorvi::buzzer::unitScriptHelp());
}

// Notes go to stderr so that stdout holds just the terminal's path while the unit plays.
void printNotes(quorvi::buzzer::SimulatedUnit& unit) {
  for (const quorvi::buzzer::UnitNote& note : unit.takeNotes()) {
    fprintf(stderr, "alarmunit: %d ms: %s\n", note.ms, note.text.c_str());
  }
}

// Plays a scripted unit until its program ends or a stop signal comes.
int runScript(const char* program, const std::string& scriptArg) {
  quorvi::buzzer::UnitScript script;
  std::string error;
  // The script is loaded before a terminal is opened, so a script that does not load ends as an
  // argument error and no path is printed.
  if (!quorvi::buzzer::loadUnitScript(scriptArg, &script, &error)) {
    return quorvi::tools::usageError(program, error);
  }
  // The handlers go in before the path is printed: a caller may send SIGTERM as soon as it has
  // read the path, and must still get the orderly end below.
  const volatile std::sig_atomic_t* stop = quorvi::tools::catchStopSignals();
  quorvi::buzzer::ScriptedUnit unit(script);
  if (!unit.ok()) {
    fprintf(stderr, "%s: cannot open a pseudo-terminal: %s\n", program, strerror(errno));
    return quorvi::tools::kExitFailure;
  }
  printf("%s\n", unit.path().c_str());
  // Into a pipe stdout is fully buffered, so without the flush a waiting reader would not see the
  // path until the program ends.
  fflush(stdout);
  while (!*stop && !unit.waitFinished(std::chrono::milliseconds(50))) printNotes(unit);
  unit.stop();
  // The loop skips its body once the wait reports the end, so notes made since the last pass are
  // printed here.
  printNotes(unit);
  const quorvi::buzzer::UnitScriptOutcome outcome = unit.outcome();
  // A stop by signal counts as success like a normal end. A program that ran EXIT 3 gives 3, one
  // interrupted before any EXIT gives 0.
  if (outcome.ok || outcome.stopped) return outcome.exited ? outcome.exitCode : 0;
  fprintf(stderr, "%s: the script %s failed:\n%s", program, script.path.c_str(),
          outcome.report.c_str());
  return quorvi::tools::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  using quorvi::tools::usageError;
  const char* program = "alarmunit";
  // The values 'V' and 'S' are missing from the short option string, so these two options exist in
  // their long form only.
  static const struct option longOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"verbose", no_argument, nullptr, 'V'},
      {"script", required_argument, nullptr, 'S'},
      {nullptr, 0, nullptr, 0},
  };
  bool verbose = false;
  bool scripted = false;
  std::string scriptSpec;
  quorvi::tools::resetOptionScan();
  int c;
  // The leading colon keeps getopt_long from printing its own messages and makes it return ':' for
  // a missing argument, '?' for an unknown option; both land in the default case.
  while ((c = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        usage(stdout, program);
        return quorvi::tools::kExitOk;
      case 'V':
        verbose = true;
        break;
      case 'S':
        if (scripted) return usageError(program, "more than one --script");
        scripted = true;
        scriptSpec = optarg;
        break;
      default:
        return usageError(program, quorvi::tools::optionProblem(c, argv, longOptions));
    }
  }
  // After the scan optind is the index of the first operand. With "alarmunit --verbose delay=20"
  // argc is 3 and optind 2, which leaves one operand.
  if (argc - optind > 1) return usageError(program, "more than one SETTINGS argument");
  const std::string settings = optind < argc ? argv[optind] : "";
  // The test is for text, not presence, so an empty SETTINGS argument may stand beside --script.
  if (scripted && !settings.empty()) {
    return usageError(program, "SETTINGS do not go with --script (give NAME=VALUE after the file)");
  }
  if (scripted) return runScript(program, scriptSpec);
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
    // A negative answer means that nothing was sent back, which is why it is an int beside the
    // uint8_t input. The observer is set before the path is printed, so a client's first byte is
    // shown too.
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
  // Reached only after a stop signal has set the flag, which the loop checks about every 50 ms.
  return quorvi::tools::kExitOk;
}
