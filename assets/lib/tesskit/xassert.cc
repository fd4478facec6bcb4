/*
 * Reports a failed check, then ends the process.
 */
#include "assets/lib/tesskit/xassert.h"

#include <cstdio>
#include <cstdlib>

void XAssertFailed(const char* pszText, const char* pszFile, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", pszText, pszFile, line);
  // abort() need not flush buffered streams.
  std::fflush(stderr);
  std::abort();
}
