// What the command-line programs under tools/ share: exit statuses, number
// parsing for option values, getopt_long error messages, usage errors and
// the stop signals.
#ifndef QUORVI_TOOLS_COMMON_TOOLSUPPORT_H_
#define QUORVI_TOOLS_COMMON_TOOLSUPPORT_H_

#include <getopt.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvi {
namespace tools {

// Exit statuses every program uses: success, a runtime failure, bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A whole number in the given base (0: decimal, 0x-hexadecimal or 0-octal)
// within [lo, hi], with nothing before or after it.
bool parseNumber(const std::string& text, int base, int64_t lo, int64_t hi, int64_t* pValue);
bool parseInt32(const std::string& text, int base, int32_t lo, int32_t hi, int32_t* pValue);

// Arguments as getopt_long wants them: a writable, null-terminated argv
// (getopt permutes it) whose words live as long as this object.
class ArgVector {
 public:
  ArgVector(const std::string& program, const std::vector<std::string>& args);
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Starts a getopt_long scan from the beginning with getopt's own messages
// off. The option string passed to getopt_long must begin with ':' so that
// a missing value comes back as ':'.
void resetOptionScan();

// What went wrong when getopt_long returned '?' or ':': "unknown option
// '--x'", "option '--polls' needs a value", "option '--trace' takes no
// value".
std::string optionProblem(int result, char** argv, const struct option* longOptions);

// Prints "PROGRAM: MESSAGE (see --help)" on standard error and returns
// kExitUsage.
int usageError(const std::string& program, const std::string& message);

// Makes SIGINT and SIGTERM set the returned flag instead of ending the
// process, so the program can shut down cleanly.
const volatile std::sig_atomic_t* catchStopSignals();

}  // namespace tools
}  // namespace quorvi

#endif  // QUORVI_TOOLS_COMMON_TOOLSUPPORT_H_
