/*
 * Turns option values into numbers, words the errors of a getopt_long scan and records stop
 * signals in a flag. A caller runs resetOptionScan before each scan and hands a '?' or ':' to
 * optionProblem before the next getopt_long call, because the message is built from getopt's
 * globals optind and optopt. Those globals and g_stop belong to the whole process, and nothing
 * here clears g_stop again.
 */
#include "tools/common/toolSupport.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvi {
namespace tools {

namespace {

// volatile sig_atomic_t is a type that a signal handler may portably write while the program reads
// it.
volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

}  // namespace

bool parseNumber(const std::string& text, int base, int64_t lo, int64_t hi, int64_t* pValue) {
  // strtoll would skip leading blanks and take a sign; neither belongs in a
  // number given as an option value.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  // strtoll reports overflow through errno and never clears it, so an older error would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || value < lo || value > hi) return false;
  *pValue = static_cast<int64_t>(value);
  return true;
}

bool parseInt32(const std::string& text, int base, int32_t lo, int32_t hi, int32_t* pValue) {
  int64_t value = 0;
  if (!parseNumber(text, base, lo, hi, &value)) return false;
  *pValue = static_cast<int32_t>(value);
  return true;
}

ArgVector::ArgVector(const std::string& program, const std::vector<std::string>& args) {
  words_.reserve(args.size() + 1);
  words_.push_back(program);
  words_.insert(words_.end(), args.begin(), args.end());
  // The pointers are taken only after the last insertion, since a growing vector would move the
  // words and leave them dangling.
  for (std::string& word : words_) pointers_.push_back(&word[0]);
  pointers_.push_back(nullptr);
}

void resetOptionScan() {
  optind = 0;  // 0, not 1: GNU getopt then also forgets its internal state
  opterr = 0;
}

std::string optionProblem(int result, char** argv, const struct option* longOptions) {
  // optind has moved past the word that held the bad option.
  const std::string word = optind > 0 ? argv[optind - 1] : std::string();
  const bool isLong = word.compare(0, 2, "--") == 0;
  std::string name;
  if (isLong) {
    name = word.substr(0, word.find('='));
  } else if (optopt != 0) {
    name = std::string("-") + static_cast<char>(optopt);
  } else {
    name = word;
  }
  if (result == ':') return "option '" + name + "' needs a value";
  if (isLong && word.find('=') != std::string::npos) {
    for (const struct option* o = longOptions; o != nullptr && o->name != nullptr; ++o) {
      if (o->has_arg == no_argument && name == std::string("--") + o->name) {
        return "option '" + name + "' takes no value";
      }
    }
  }
  return "unknown option '" + name + "'";
}

int usageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), message.c_str());
  return kExitUsage;
}

const volatile std::sig_atomic_t* catchStopSignals() {
  struct sigaction action;
  // With sa_flags zero, SA_RESTART is off: a blocking call can return with EINTR, which lets the
  // program look at the flag.
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return &g_stop;
}

}  // namespace tools
}  // namespace quorvi
