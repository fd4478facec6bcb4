// printf-style formatting into a std::string of whatever length the text
// needs.
#ifndef QUORVI_ASSETS_LIB_QSTD_QFORMAT_H_
#define QUORVI_ASSETS_LIB_QSTD_QFORMAT_H_

#include <cstdarg>
#include <string>

namespace qstd {

// Appends the formatted text to out; nothing on a format error.
void appendFormat(std::string& out, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
void appendFormatV(std::string& out, const char* pszFormat, va_list args)
    __attribute__((format(printf, 2, 0)));
// The formatted text; empty on a format error.
std::string formatString(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_QFORMAT_H_
