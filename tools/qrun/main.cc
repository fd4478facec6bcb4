// qrun: runs a Q program from a file or standard input, or evaluates one
// Q expression and prints its int value.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/lib/q/q.h"

namespace {

const char kUsage[] =
    "usage: qrun FILE        run the Q program in FILE\n"
    "       qrun -           run the Q program read from standard input\n"
    "       qrun -e EXPR     evaluate the int expression EXPR and print its value\n"
    "       qrun --help      show this text\n"
    "\n"
    "PRINT writes to standard output and INPUT reads from standard input.\n"
    "Error reports go to standard error. Exit status: 0 after a successful\n"
    "run, the code given to EXIT after EXIT (the system keeps its low 8\n"
    "bits), 1 after an error.\n";

const size_t kMaxProgram = 32767;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool expr = argc == 3 && std::strcmp(argv[1], "-e") == 0;
  const char* problem = nullptr;
  if (argc < 2) problem = "no program given";
  else if (argc == 2 && std::strcmp(argv[1], "-e") == 0) problem = "-e needs an expression";
  else if (!expr && argc > 2) problem = "too many arguments";
  if (problem != nullptr) {
    std::fprintf(stderr, "qrun: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!expr && argv[1][0] == '-' && argv[1][1] != '\0') {
    std::fprintf(stderr, "qrun: unknown option %s\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 1;
  }
  QOutputs outputs{};
  outputs.pfnError = toStderr;
  QSetOutput(&outputs);
  QSymbolsInit();
  QInterpreter* q = QCreate();
  if (q == nullptr) return fail("out of memory", "");
  int status;
  if (expr) status = evaluate(q, argv[2]);
  else if (std::strcmp(argv[1], "-") == 0) status = runStdin(q);
  else status = runFile(q, argv[1]);
  std::fflush(stdout);
  QDestroy(q);
  QSymbolsFree();
  return status;
}
