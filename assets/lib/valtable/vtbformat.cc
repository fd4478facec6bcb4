/*
 * Appends printf-style text to a string, formatting into a 256-byte stack buffer first and again
 * inside the string when the result is longer.
 */
#include "assets/lib/valtable/vtbformat.h"

#include <cstdio>

namespace vtb {

void AppendV(std::string& out, const char* pszFormat, va_list args) {
  char small[256];
  va_list copy;
  // The first pass uses up its list; args must stay intact for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, pszFormat, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, n);
    return;
  }
  const size_t old = out.size();
  out.resize(old + n + 1);
  std::vsnprintf(&out[old], n + 1, pszFormat, args);
  out.resize(old + n);
}

void Appendf(std::string& out, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendV(out, pszFormat, args);
  va_end(args);
}

}  // namespace vtb
