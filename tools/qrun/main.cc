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

namespace {

const char kUsage[] =
    "usage: qrun [OPTIONS] FILE     run the Q program in FILE\n"
    "       qrun [OPTIONS] -        run the Q program read from standard input\n"
    "       qrun [OPTIONS] -e EXPR  evaluate the int expression EXPR and print its value\n"
    "       qrun --help             show this text\n"
    "\n"
    "Options:\n"
    "  --max-steps=N    stop the run after N statements (0: no bound)\n"
    "  --time-limit=MS  stop the run after MS milliseconds (0: no bound)\n"
    "\n"
    "PRINT writes to standard output and INPUT reads from standard input.\n"
    "Error reports go to standard error; a run stopped by a bound is\n"
    "reported like an error. SIGINT or SIGTERM stops the run at its next\n"
    "statement; a second one ends qrun at once. Exit status: 0 after a\n"
    "successful run, the code given to EXIT after EXIT (the system keeps its\n"
    "low 8 bits), 1 after an error, 128 + the signal number after a run\n"
    "stopped by a signal.\n";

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

int fail(const char* pszMessage, const char* pszArg) {
  std::fprintf(stderr, "qrun: %s%s\n", pszMessage, pszArg);
  return 1;
}

// Exit status of a finished run.
int statusOf(QInterpreter* q, int ok) {
  int32_t code = 0;
  if (QGetExitCode(q, &code)) return code;
  if (!ok && g_signal != 0 && QGetStopReason(q) == Q_STOP_REQUEST) return 128 + g_signal;
  return ok ? 0 : 1;
}

int runStdin(QInterpreter* q) {
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxProgram) return fail("program text longer than 32767 characters", "");
  }
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
  int ok = QRunText(q, text.c_str(), 0);
  return statusOf(q, ok);
}

int runFile(QInterpreter* q, const char* pszPath) {
  struct stat st;
  if (stat(pszPath, &st) != 0 || !S_ISREG(st.st_mode)) return fail("cannot open ", pszPath);
  if (static_cast<size_t>(st.st_size) > kMaxProgram) {
    return fail("program text longer than 32767 characters: ", pszPath);
  }
  std::FILE* f = std::fopen(pszPath, "rb");
  if (f == nullptr) return fail("cannot open ", pszPath);
  std::fclose(f);
  int ok = QRunFile(q, pszPath, 0);
  return statusOf(q, ok);
}

int evaluate(QInterpreter* q, const char* pszExpr) {
  int32_t value = 0;
  int ok = QEvaluate(q, pszExpr, &value, 0);
  if (ok) std::printf("%d\n", value);
  return statusOf(q, ok);
}

int usageError(const std::string& problem) {
  std::fprintf(stderr, "qrun: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kMaxSteps = 1000, kTimeLimit };
  static const struct option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"max-steps", required_argument, nullptr, kMaxSteps},
      {"time-limit", required_argument, nullptr, kTimeLimit},
      {nullptr, 0, nullptr, 0},
  };
  const char* expr = nullptr;
  unsigned long long maxSteps = 0, timeLimit = 0;
  opterr = 0;
  int opt;
  // '+': options end at the first operand, so "-" names standard input.
  while ((opt = getopt_long(argc, argv, "+:e:", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case 'e':
        expr = optarg;
        break;
      case kMaxSteps:
        if (!parseCount(optarg, ULLONG_MAX, &maxSteps)) {
          return usageError(std::string("--max-steps needs a whole number of statements, not '") + optarg + "'");
        }
        break;
      case kTimeLimit:
        if (!parseCount(optarg, UINT32_MAX, &timeLimit)) {
          return usageError(std::string("--time-limit needs a whole number of milliseconds up to 4294967295, not '") +
                            optarg + "'");
        }
        break;
      case ':':
        if (optopt == 'e') return usageError("-e needs an expression");
        return usageError(std::string(argv[optind - 1]) + " needs a value");
      default:
        return usageError(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  int operands = argc - optind;
  if (expr != nullptr && operands > 0) return usageError("too many arguments");
  if (expr == nullptr && operands == 0) return usageError("no program given");
  if (operands > 1) return usageError("too many arguments");
  // Each line PRINT writes reaches a pipe at once: a script's progress
  // shows while it runs.
  setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  QOutputs outputs{};
  outputs.pfnError = toStderr;
  QSetOutput(&outputs);
  QSymbolsInit();
  QInterpreter* q = QCreate();
  if (q == nullptr) return fail("out of memory", "");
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
