/*
 * Formats printf-style text onto the end of a string; the variadic functions both go through
 * appendFormatV.
 */
#include "assets/lib/qstd/qformat.h"

#include <cstdio>

namespace qstd {

void appendFormatV(std::string& out, const char* pszFormat, va_list args) {
  // Most texts fit the stack buffer and are formatted once.
  char small[256];
  va_list copy;
  // vsnprintf uses up the list it is given, so the first pass works on a copy and leaves args for
  // the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, pszFormat, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  const size_t old = out.size();
  // Room for the terminator vsnprintf writes, cut off again below. A text of 255 characters still
  // fits the stack buffer; 256 comes here.
  out.resize(old + static_cast<size_t>(n) + 1);
  std::vsnprintf(&out[old], static_cast<size_t>(n) + 1, pszFormat, args);
  out.resize(old + static_cast<size_t>(n));
}

void appendFormat(std::string& out, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  appendFormatV(out, pszFormat, args);
  va_end(args);
}

std::string formatString(const char* pszFormat, ...) {
  std::string out;
  va_list args;
  va_start(args, pszFormat);
  appendFormatV(out, pszFormat, args);
  va_end(args);
  return out;
}

}  // namespace qstd
