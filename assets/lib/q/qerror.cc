/*
 * Formats a message, cut to 511 characters, and throws it as QError.
 */
#include "assets/lib/q/qerror.h"

#include <cstdarg>
#include <cstdio>

void QFail(const char* pszFormat, ...) {
  char text[512];
  va_list args;
  va_start(args, pszFormat);
  vsnprintf(text, sizeof text, pszFormat, args);
  va_end(args);
  throw QError{text};
}
