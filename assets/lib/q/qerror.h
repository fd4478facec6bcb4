// How a Q run stops: QFail throws a QError with the formatted message,
// which the run's entry catches, reports and turns into result 0; EXIT
// throws QExit. Unwinding runs the destructors of every frame on the way.
#ifndef QUORVI_ASSETS_LIB_Q_QERROR_H_
#define QUORVI_ASSETS_LIB_Q_QERROR_H_

#include <string>

struct QError {
  std::string message;
};

struct QExit {};

[[noreturn]] void QFail(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

#endif  // QUORVI_ASSETS_LIB_Q_QERROR_H_
