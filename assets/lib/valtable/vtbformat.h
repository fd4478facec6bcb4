// Helpers shared by the text writers of the value table library:
// printf-style appending to a std::string, and unaligned loads and stores of
// element values.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
#define QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_

#include <cstdarg>
#include <cstring>
#include <string>

namespace vtb {

// Appends the formatted text to out.
void Appendf(std::string& out, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void AppendV(std::string& out, const char* pszFormat, va_list args);

// The T stored at p, which need not be aligned.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace vtb

#endif  // QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
