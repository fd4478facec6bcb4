// Helpers shared by the command-line programs of the buzzer tools (the
// simulated alarm unit and the device host).
#ifndef QUORVI_TOOLS_ALARMUNIT_PROGRAMSUPPORT_H_
#define QUORVI_TOOLS_ALARMUNIT_PROGRAMSUPPORT_H_

#include <csignal>
#include <string>

namespace quorvi {
namespace buzzer {

// A whole number in the given base (0: decimal, 0x-hexadecimal or 0-octal)
// within [lo, hi], with nothing after it.
bool parseWholeNumber(const std::string& text, int base, long lo, long hi, long* pValue);

// Makes SIGINT and SIGTERM set the returned flag instead of ending the
// process, so the program can shut down cleanly.
const volatile std::sig_atomic_t* catchStopSignals();

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_TOOLS_ALARMUNIT_PROGRAMSUPPORT_H_
