/*
 * Formats text in two passes: the first measures the length, the second writes into a string of
 * that size.
 */
#include "app/common/document/bsontext.h"

#include <cstdarg>
#include <cstdio>

namespace quorvi {

std::string formatText(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One extra byte for the NUL that vsnprintf writes, trimmed off afterwards.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), pszFormat, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace quorvi
