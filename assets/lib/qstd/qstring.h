// Tests and conversions of short texts, trimming and filling. Free functions
// in namespace qstd that keep no state; character classes are those of the
// default locale.
#ifndef QUORVI_ASSETS_LIB_QSTD_QSTRING_H_
#define QUORVI_ASSETS_LIB_QSTD_QSTRING_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace qstd {

// Text tests and conversions.
bool isDigits(const char* text);
// isDigits holds and the decimal value lies in [min, max]. The value is read
// exactly (64-bit), so a text beyond the 32-bit range is never inside it.
bool isNumberInRange(const char* text, int32_t min, int32_t max);
bool isNumberInRange(const char* text, uint32_t min, uint32_t max);
// Whole-text match: '*' any sequence, '?' any one character.
bool matchWildcard(const char* text, const char* pattern, bool caseSensitive);
bool equalsNoCase(const std::string& a, const std::string& b);
// False when either text is shorter than n.
bool equalsNoCasePrefix(const std::string& a, const std::string& b, size_t n);
char toUpper(char c);
char toLower(char c);
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);
bool isIdentStart(char c);
bool isIdentChar(char c);
// The value in radix 2..36 (lower-case letters); '-' only for a negative
// signed value in radix 10. Empty for any other radix.
std::string toText(int32_t value, int radix);
std::string toText(uint32_t value, int radix);
bool isIPv4(const char* text);
// Inserts the separator between groups of three digits from the right.
std::string groupDigits(const std::string& digits, char separator);

// Trimming and filling.
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trim(const std::string& text);
std::string trimLeft(const std::string& text, char c);
std::string trimRight(const std::string& text, char c);
std::string trim(const std::string& text, char c);
size_t countLeading(const std::string& text, char c);
size_t countTrailing(const std::string& text, char c);
// n copies of c, then the text without its leading c.
std::string setLeading(const std::string& text, char c, size_t n);
// The text without its trailing c, then n copies of c.
std::string setTrailing(const std::string& text, char c, size_t n);
// q + text + q; unless forced, the text is first trimmed of q on both sides.
std::string quote(const std::string& text, char q, bool force);

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_QSTRING_H_
