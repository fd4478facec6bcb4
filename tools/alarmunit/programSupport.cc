/*
 * Wraps strtol in strict end and range checks, and pairs a signal handler that does nothing but
 * set a flag with the function that hands this flag out for polling.
 */
#include "tools/alarmunit/programSupport.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvi {
namespace buzzer {

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

}  // namespace

bool parseWholeNumber(const std::string& text, int base, long lo, long hi, long* pValue) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = strtol(text.c_str(), &end, base);
  // Refuses overflow through errno and trailing text such as "12x" through end; *pValue then keeps
  // its old value.
  if (errno != 0 || *end != '\0' || value < lo || value > hi) return false;
  *pValue = value;
  return true;
}

const volatile std::sig_atomic_t* catchStopSignals() {
  struct sigaction action;
  // Zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking call with EINTR.
  memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return &g_stop;
}

}  // namespace buzzer
}  // namespace quorvi
