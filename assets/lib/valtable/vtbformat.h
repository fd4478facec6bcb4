// printf-style appending to a std::string, shared by the text writers of the
// value table library.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
#define QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_

#include <cstdarg>
#include <string>

namespace vtb {

// Appends the formatted text to out.
void Appendf(std::string& out, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void AppendV(std::string& out, const char* pszFormat, va_list args);

}  // namespace vtb

#endif  // QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
