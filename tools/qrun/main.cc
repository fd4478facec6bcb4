// qrun: runs a Q program from a file or standard input, or evaluates one
// Q expression and prints its int value.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/lib/q/q.h"
#include "tools/common/toolSupport.h"

namespace {

using quorvi::tools::kExitFailure;
using quorvi::tools::kExitOk;

const char kProgram[] = "qrun";

const char kUsage[] =
    "usage: qrun [OPTIONS] FILE     run the Q program in FILE\n"
    "       qrun [OPTIONS] -        run the Q program read from standard input\n"
    "       qrun [OPTIONS] -e EXPR  evaluate the int expression EXPR and print its\n"
    "                               value (also --expression=EXPR)\n"
    "       qrun -h, --help         show this text\n"
    "\n"
    "Options (--opt=VALUE and --opt VALUE both work; options come before the\n"
    "program, and \"--\" ends them):\n"
    "  --max-steps=N    stop the run after N statements (0: no bound)\n"
    "  --time-limit=MS  stop the run after MS milliseconds (0: no bound)\n"
    "\n"
    "PRINT writes to standard output and INPUT reads from standard input.\n"
    "Error reports go to standard error: the line of the program where the\n"
    "error stands and the message with its line number; for -e, the\n"
    "expression, a mark under the place of the error and the message. A run\n"
    "stopped by a bound is reported like an error. SIGINT or SIGTERM stops the\n"
    "run at its next statement; a second one ends qrun at once. A program text\n"
    "holds at most 32767 characters.\n"
    "\n"
    "Exit status: 0 after a successful run, the code given to EXIT after EXIT\n"
    "(the system keeps its low 8 bits), 1 after an error in the program or a\n"
    "file that cannot be read, 2 for a bad command line, 128 + the signal\n"
    "number after a run stopped by a signal.\n";

const size_t kMaxProgram = 32767;

// The interpreter a signal stops, and the signal that stopped it.
QInterpreter* volatile g_running = nullptr;
volatile sig_atomic_t g_signal = 0;

void onSignal(int sig) {
  g_signal = sig;
  if (g_running != nullptr) QRequestStop(g_running);
  signal(sig, SIG_DFL);  // a second one ends the program
}

void catchSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: INPUT waiting for a line gives up
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// A whole decimal number from 0 to max; false for anything else.
bool parseCount(const char* text, unsigned long long max, unsigned long long* out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// Error reports follow what PRINT wrote before them.
void toStderr(const char* pszText) {
  std::fflush(stdout);
  std::fputs(pszText, stderr);
}

// While an expression is evaluated, the error output is held back: the
// interpreter reports the line of its own wrapper program, which says
// nothing to the user.
std::string g_heldErrors;
void holdError(const char* pszText) { g_heldErrors += pszText; }

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return kExitFailure;
}

// Exit status of a finished run.
int statusOf(QInterpreter* q, int ok) {
  int32_t code = 0;
  if (QGetExitCode(q, &code)) return code;
  if (!ok && g_signal != 0 && QGetStopReason(q) == Q_STOP_REQUEST) return 128 + g_signal;
  return ok ? kExitOk : kExitFailure;
}

int runStdin(QInterpreter* q) {
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxProgram) return fail("program text longer than 32767 characters");
  }
  if (std::ferror(stdin))
    return fail(std::string("cannot read standard input: ") + std::strerror(errno));
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
  int ok = QRunText(q, text.c_str(), 0);
  return statusOf(q, ok);
}

int runFile(QInterpreter* q, const char* pszPath) {
  struct stat st;
  if (stat(pszPath, &st) != 0) {
    return fail(std::string("cannot open ") + pszPath + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    return fail(std::string("cannot open ") + pszPath + ": " + std::strerror(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) return fail(std::string("cannot open ") + pszPath + ": not a file");
  if (static_cast<size_t>(st.st_size) > kMaxProgram) {
    return fail(std::string("program text longer than 32767 characters: ") + pszPath);
  }
  std::FILE* f = std::fopen(pszPath, "rb");
  if (f == nullptr)
    return fail(std::string("cannot open ") + pszPath + ": " + std::strerror(errno));
  std::fclose(f);
  int ok = QRunFile(q, pszPath, 0);
  return statusOf(q, ok);
}

// The error of a failed -e: the expression, a mark under the position the
// error stands at, and the message.
void reportExpressionError(QInterpreter* q, const std::string& expr) {
  char record[256] = "";
  QGetError(q, record, sizeof record);
  std::string message = record;
  // The record is "message|module|line"; the message may hold bars itself.
  for (int i = 0; i < 2; ++i) {
    const size_t bar = message.rfind('|');
    if (bar != std::string::npos) message.resize(bar);
  }
  // The scanner stands just past the token the error was found at.
  int32_t end = static_cast<int32_t>(expr.size());
  QGetErrorPosition(q, &end);
  const int32_t at = end > 0 ? end - 1 : 0;
  std::string mark(static_cast<size_t>(at), ' ');
  for (size_t i = 0; i < mark.size() && i < expr.size(); ++i) {
    if (expr[i] == '\t') mark[i] = '\t';  // keeps the mark under the character
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n%s^\n** %s ** at character %d of the expression\n", expr.c_str(),
               mark.c_str(), message.c_str(), at + 1);
}

int evaluate(QInterpreter* q, const char* pszExpr) {
  QOutputs held{};
  held.pfnError = holdError;
  QSetOutput(&held);
  int32_t value = 0;
  int ok = QEvaluate(q, pszExpr, &value, 0);
  QOutputs outputs{};
  outputs.pfnError = toStderr;
  QSetOutput(&outputs);
  int32_t code = 0;
  if (ok) {
    std::printf("%d\n", value);
  } else if (!QGetExitCode(q, &code) && QGetErrorPosition(q, nullptr)) {
    reportExpressionError(q, pszExpr);
    g_heldErrors.clear();
  }
  if (!g_heldErrors.empty()) toStderr(g_heldErrors.c_str());
  return statusOf(q, ok);
}

}  // namespace

int main(int argc, char** argv) {
  using quorvi::tools::usageError;
  enum { kMaxSteps = 1000, kTimeLimit };
  static const struct option longOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"expression", required_argument, nullptr, 'e'},
      {"max-steps", required_argument, nullptr, kMaxSteps},
      {"time-limit", required_argument, nullptr, kTimeLimit},
      {nullptr, 0, nullptr, 0},
  };
  const char* expr = nullptr;
  unsigned long long maxSteps = 0, timeLimit = 0;
  quorvi::tools::resetOptionScan();
  int c;
  // '+': options end at the first operand, so "-" names standard input.
  while ((c = getopt_long(argc, argv, "+:he:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      case 'e':
        if (expr != nullptr) return usageError(kProgram, "-e given twice");
        expr = optarg;
        break;
      case kMaxSteps:
        if (!parseCount(optarg, ULLONG_MAX, &maxSteps)) {
          return usageError(
              kProgram,
              std::string("--max-steps needs a whole number of statements, not '") + optarg + "'");
        }
        break;
      case kTimeLimit:
        if (!parseCount(optarg, UINT32_MAX, &timeLimit)) {
          return usageError(
              kProgram,
              std::string(
                  "--time-limit needs a whole number of milliseconds up to 4294967295, not '") +
                  optarg + "'");
        }
        break;
      default:
        return usageError(kProgram, quorvi::tools::optionProblem(c, argv, longOptions));
    }
  }
  const int operands = argc - optind;
  if (expr != nullptr && operands > 0) return usageError(kProgram, "-e takes no program as well");
  if (expr == nullptr && operands == 0) return usageError(kProgram, "no program given");
  if (operands > 1) return usageError(kProgram, "too many arguments");
  // Each line PRINT writes reaches a pipe at once: a script's progress
  // shows while it runs.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  QOutputs outputs{};
  outputs.pfnError = toStderr;
  QSetOutput(&outputs);
  QSymbolsInit();
  QInterpreter* q = QCreate();
  if (q == nullptr) return fail("out of memory");
  QSetRunLimit(q, maxSteps, static_cast<uint32_t>(timeLimit));
  g_running = q;
  catchSignals();
  int status;
  if (expr != nullptr) status = evaluate(q, expr);
  else if (std::strcmp(argv[optind], "-") == 0) status = runStdin(q);
  else status = runFile(q, argv[optind]);
  std::fflush(stdout);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  g_running = nullptr;
  QDestroy(q);
  QSymbolsFree();
  return status;
}
