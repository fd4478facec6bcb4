#include "assets/lib/qstd/qstring.h"

#include <cctype>
#include <cstdlib>

#include "assets/lib/qstd/qsplit.h"
#include "assets/lib/tesskit/xtext.h"

namespace qstd {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The decimal value of a digit text, saturating at INT64_MAX; only called
// once isDigits holds.
int64_t digitsValue(const char* text) {
  return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

bool sameChar(char t, char p, bool cs) { return cs ? t == p : toUpper(t) == toUpper(p); }

// Greedy walk that remembers only the last '*': when a later character fails,
// that star takes one more text character and the walk resumes after it.
// Earlier stars never need revisiting, since the last star can absorb
// anything they would, so the walk is bounded by text length times pattern
// length and needs no recursion.
bool match(const char* t, const char* p, bool cs) {
  const char* star = nullptr;    // the last '*' seen
  const char* resume = nullptr;  // the text position that star reaches to
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      star = p;
      resume = t;
      continue;
    }
    if (*t != '\0' && (*p == '?' || (*p != '\0' && sameChar(*t, *p, cs)))) {
      ++t;
      ++p;
      continue;
    }
    if (*t == '\0' && *p == '\0') return true;
    if (star == nullptr || *resume == '\0') return false;
    t = ++resume;
    p = star;
  }
}

}  // namespace

bool isDigits(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  for (; *text; ++text)
    if (!isDigit(*text)) return false;
  return true;
}

bool isNumberInRange(const char* text, int32_t min, int32_t max) {
  if (!isDigits(text)) return false;
  int64_t v = digitsValue(text);
  return v >= min && v <= max;
}

bool isNumberInRange(const char* text, uint32_t min, uint32_t max) {
  if (!isDigits(text)) return false;
  int64_t v = digitsValue(text);
  return v >= static_cast<int64_t>(min) && v <= static_cast<int64_t>(max);
}

bool matchWildcard(const char* text, const char* pattern, bool caseSensitive) {
  if (text == nullptr || pattern == nullptr) return false;
  return match(text, pattern, caseSensitive);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toUpper(a[i]) != toUpper(b[i])) return false;
  return true;
}

bool equalsNoCasePrefix(const std::string& a, const std::string& b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (toUpper(a[i]) != toUpper(b[i])) return false;
  return true;
}

char toUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char toLower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string toUpper(const std::string& text) {
  std::string r(text);
  for (char& c : r) c = toUpper(c);
  return r;
}

std::string toLower(const std::string& text) {
  std::string r(text);
  for (char& c : r) c = toLower(c);
  return r;
}

bool isIdentStart(char c) { return isAlpha(c) || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

// The buffer holds every value in every radix from 2 on; StrFromInt gives
// the empty text for radices outside 2 to 36.
std::string toText(int32_t value, int radix) {
  char buf[STR_INT_TEXT_SIZE];
  return StrFromInt(value, buf, radix);
}

std::string toText(uint32_t value, int radix) {
  char buf[STR_INT_TEXT_SIZE];
  return StrFromUInt(value, buf, radix);
}

bool isIPv4(const char* text) {
  if (text == nullptr) return false;
  std::string t(text);
  if (countFields(t, ".", true) != 4) return false;
  for (int i = 1; i <= 4; ++i) {
    if (!isNumberInRange(getField(t, ".", i, false).c_str(), int32_t{0}, int32_t{255}))
      return false;
  }
  return true;
}

std::string groupDigits(const std::string& digits, char separator) {
  std::string rest(digits.rbegin(), digits.rend());
  std::string out;
  while (rest.size() >= 4) {
    out.append(rest, 0, 3);
    rest.erase(0, 3);
    if (rest != "-") out.push_back(separator);
  }
  out += rest;
  return std::string(out.rbegin(), out.rend());
}

std::string trimLeft(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  return text.substr(i);
}

std::string trimRight(const std::string& text) {
  size_t n = text.size();
  while (n > 0 && isSpace(text[n - 1])) --n;
  return text.substr(0, n);
}

std::string trim(const std::string& text) { return trimRight(trimLeft(text)); }

size_t countLeading(const std::string& text, char c) {
  size_t i = 0;
  while (i < text.size() && text[i] == c) ++i;
  return i;
}

size_t countTrailing(const std::string& text, char c) {
  size_t i = 0;
  while (i < text.size() && text[text.size() - 1 - i] == c) ++i;
  return i;
}

std::string trimLeft(const std::string& text, char c) { return text.substr(countLeading(text, c)); }

std::string trimRight(const std::string& text, char c) {
  return text.substr(0, text.size() - countTrailing(text, c));
}

std::string trim(const std::string& text, char c) { return trimRight(trimLeft(text, c), c); }

std::string setLeading(const std::string& text, char c, size_t n) {
  return std::string(n, c) + trimLeft(text, c);
}

std::string setTrailing(const std::string& text, char c, size_t n) {
  return trimRight(text, c) + std::string(n, c);
}

std::string quote(const std::string& text, char q, bool force) {
  std::string inner = force ? text : trim(text, q);
  return std::string(1, q) + inner + q;
}

}  // namespace qstd
