// Test and fuzzing helper: runs one Q program (or expression) on the
// ordinary path and on the reference path (qreference.h), each in a fresh
// interpreter with a step bound, and tells how the two outcomes differ:
// standard output, error output, error record and position, result, exit
// code, steps and stop reason. Addresses, which differ between two runs of
// the same program, are masked in the texts before they are compared.
#ifndef QUORVI_ASSETS_LIB_Q_QTEST_DIFF_H_
#define QUORVI_ASSETS_LIB_Q_QTEST_DIFF_H_

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qreference.h"

namespace qdiff {

struct Outcome {
  int result = 0;
  int32_t value = 0;  // of an expression
  std::string out;
  std::string err;
  std::string record;
  int32_t position = -1;
  int exited = 0;
  int32_t exitCode = 0;
  uint64_t steps = 0;
  int stop = 0;
};

inline std::string& ErrorText() {
  static std::string text;
  return text;
}
inline void CaptureError(const char* pszText) { ErrorText() += pszText; }

// Sends standard output to a temporary file and reads standard input from
// /dev/null while it lives; Take() gives what was written.
class Capture {
 public:
  Capture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    savedOut_ = dup(1);
    savedIn_ = dup(0);
    int null = open("/dev/null", O_RDONLY);
    if (file_ != nullptr) dup2(fileno(file_), 1);
    if (null >= 0) {
      dup2(null, 0);
      close(null);
    }
    std::clearerr(stdin);
  }
  ~Capture() {
    std::fflush(stdout);
    dup2(savedOut_, 1);
    dup2(savedIn_, 0);
    close(savedOut_);
    close(savedIn_);
    std::clearerr(stdin);
    if (file_ != nullptr) std::fclose(file_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Take() {
    std::fflush(stdout);
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    return text;
  }

 private:
  FILE* file_ = nullptr;
  int savedOut_ = -1;
  int savedIn_ = -1;
};

// Masks what differs between runs: "0x" and hexadecimal digits (%p), and
// decimal runs too long for a 32-bit number (a pointer printed as a number).
inline std::string MaskAddresses(const std::string& s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] == 'x') {
      size_t j = i + 2;
      while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      r += "<address>";
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j - i > 10 || (sizeof(void*) == 4 && j - i > 6)) r += "<number>";
      else r.append(s, i, j - i);
      i = j;
    } else {
      r += s[i++];
    }
  }
  return r;
}

// Runs text once, on the reference path or not, in a fresh interpreter.
// The shared globals are reset afterwards, so that EXPORT works alike in
// the next run. QSymbolsInit must have run.
inline Outcome Run(const std::string& text, bool reference, bool expression, uint64_t maxSteps) {
  Outcome o;
  QOutputs outputs{};
  outputs.pfnError = CaptureError;
  QSetOutput(&outputs);
  ErrorText().clear();
  QInterpreter* q = QCreate();
  if (q == nullptr) return o;
  QUseReference(q, reference ? 1 : 0);
  QSetRunLimit(q, maxSteps, 0);
  {
    Capture capture;
    o.result = expression ? QEvaluate(q, text.c_str(), &o.value, 0) : QRunText(q, text.c_str(), 0);
    o.out = MaskAddresses(capture.Take());
  }
  o.err = MaskAddresses(ErrorText());
  char record[256];
  QGetError(q, record, sizeof record);
  o.record = MaskAddresses(record);
  QGetErrorPosition(q, &o.position);
  o.exited = QGetExitCode(q, &o.exitCode);
  o.steps = QGetSteps(q);
  o.stop = QGetStopReason(q);
  QDestroy(q);
  QGlobalsReset();
  QSetOutput(nullptr);
  return o;
}

// What differs between two outcomes, or "" when nothing does.
inline std::string Difference(const Outcome& a, const Outcome& b) {
  std::string d;
  auto field = [&d](const char* name, const std::string& x, const std::string& y) {
    if (x != y) d += std::string(name) + ": '" + x + "' against '" + y + "'\n";
  };
  auto number = [&field](const char* name, int64_t x, int64_t y) {
    field(name, std::to_string(x), std::to_string(y));
  };
  number("result", a.result, b.result);
  number("value", a.value, b.value);
  field("output", a.out, b.out);
  field("error output", a.err, b.err);
  field("error record", a.record, b.record);
  number("error position", a.position, b.position);
  number("exited", a.exited, b.exited);
  number("exit code", a.exitCode, b.exitCode);
  number("steps", static_cast<int64_t>(a.steps), static_cast<int64_t>(b.steps));
  number("stop reason", a.stop, b.stop);
  return d;
}

// Masks every decimal run of five or more digits.
inline std::string MaskLongNumbers(const std::string& s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j - i >= 5) {
      r += "<number>";
      i = j;
    } else if (j > i) {
      r.append(s, i, j - i);
      i = j;
    } else {
      r += s[i++];
    }
  }
  return r;
}

// A program that can take an address (&, * or MALLOC) can keep part of one
// in an int, and print a number that differs between any two runs.
inline bool MayHoldAddresses(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&' || c == '*') return true;
    if ((c == 'm' || c == 'M') && i + 6 <= text.size()) {
      std::string w = text.substr(i, 6);
      for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (w == "MALLOC") return true;
    }
  }
  return false;
}

// Runs text both ways (as a program, then as an expression when asked)
// and gives the differences, ordinary path first.
inline std::string Compare(const std::string& text, bool expression, uint64_t maxSteps) {
  Outcome fast = Run(text, false, expression, maxSteps);
  Outcome reference = Run(text, true, expression, maxSteps);
  if (fast.out != reference.out && MayHoldAddresses(text) &&
      MaskLongNumbers(fast.out) == MaskLongNumbers(reference.out)) {
    fast.out = reference.out;
  }
  return Difference(fast, reference);
}

}  // namespace qdiff

#endif  // QUORVI_ASSETS_LIB_Q_QTEST_DIFF_H_
