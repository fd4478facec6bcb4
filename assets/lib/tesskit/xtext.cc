// Text utilities on NUL-terminated byte strings.
#include "assets/lib/tesskit/xtext.h"

#include <cstdlib>
#include <cstring>

namespace {

// The result is never null, so callers can go straight to strlen or a loop.
const char* orEmpty(const char* p) { return p != nullptr ? p : ""; }

// NUL counts as blank here, so a loop over a run of blanks has to test for the end of the text
// itself.
bool isBlankChar(unsigned char c) { return StrIsBlank(c) != 0; }
bool isNotAlpha(unsigned char c) { return StrIsAlpha(c) == 0; }

// Copies len bytes of src (which may overlap out) into a buffer of size
// bytes, cut to size - 1, and terminates. Writes nothing for size <= 0.
char* copyBounded(char* out, int size, const char* src, size_t len) {
  if (out == nullptr || size <= 0) return out;
  // The cut keeps one byte for the terminator: size 4 and "twelfth" give "twe".
  if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
  std::memmove(out, src, len);
  out[len] = '\0';
  return out;
}

// The range [begin, begin + len) of an item, or nothing.
struct Range {
  // The default points at an empty literal, so a range that no search filled in is still a valid
  // source and copies as the empty text.
  const char* begin = "";
  size_t len = 0;
};

// Keeps a pointer to the caller's string, not a copy, so that string has to outlive the object. An
// empty separator matches nowhere: spanTo then runs to the end of the text, and skipSeparators
// stops at once instead of looping forever.
class Separator {
 public:
  explicit Separator(const char* sep) : sep_(orEmpty(sep)), len_(std::strlen(sep_)) {}
  bool empty() const { return len_ == 0; }
  size_t size() const { return len_; }
  // strncmp stops at the text's terminator, so a separator longer than the remaining text is
  // compared without reading past the end.
  bool at(const char* p) const { return len_ != 0 && std::strncmp(p, sep_, len_) == 0; }
  // Length of the text from p up to the next separator or the end.
  size_t spanTo(const char* p) const {
    const char* q = p;
    while (*q != '\0' && !at(q)) ++q;
    return static_cast<size_t>(q - p);
  }

 private:
  const char* sep_;
  size_t len_;
};

// Returns the first position reached with counter equal to n. In "a,,b" with n = 2, the comma at
// index 1 moves p to index 2, where the next comma stands, so the length is 0; n = 3 finds "b" at
// index 3. The counter is tested before the separator, since otherwise empty fields would be
// passed over.
Range findField(const char* text, const Separator& sep, int n) {
  Range r;
  int counter = 1;
  for (const char* p = text; *p != '\0';) {
    if (counter == n) {
      r.begin = p;
      r.len = sep.spanTo(p);
      break;
    }
    if (sep.at(p)) {
      p += sep.size();
      ++counter;
    } else {
      ++p;
    }
  }
  return r;
}

const char* skipSeparators(const char* p, const Separator& sep) {
  while (sep.at(p)) p += sep.size();
  return p;
}

// Walks the tokens; returns the n-th one in *found (when n > 0) and the
// number of tokens.
int walkTokens(const char* text, const Separator& sep, int n, Range* found) {
  // After this skip p stands on the first character of token 1, which is why the counter can start
  // at 1. A text of separators alone ends here with 0.
  const char* p = skipSeparators(text, sep);
  if (*p == '\0') return 0;
  int counter = 1;
  while (*p != '\0') {
    // With n = 0 this never matches, so the loop runs to the end and the final counter is the
    // number of tokens.
    if (counter == n) {
      found->begin = p;
      found->len = sep.spanTo(p);
      return counter;
    }
    if (sep.at(p)) {
      p += sep.size();
      // A run of separators counts once; one that ends the text adds nothing.
      if (*p != '\0' && !sep.at(p)) ++counter;
    } else {
      ++p;
    }
  }
  return counter;
}

// Matches go from left to right without overlapping: "a,,,b" with the separator ",," has one
// separator followed by ",b", so 2 fields.
int countFields(const char* text, const Separator& sep) {
  int count = 1;
  for (const char* p = text; *p != '\0';) {
    if (sep.at(p)) {
      p += sep.size();
      ++count;
    } else {
      ++p;
    }
  }
  return count;
}

Range findToken(const char* text, const Separator& sep, int n) {
  Range r;
  walkTokens(text, sep, n, &r);
  return r;
}

int countTokens(const char* text, const Separator& sep) {
  Range unused;
  return walkTokens(text, sep, 0, &unused);
}

// The n-th field or token: the whole text for an empty separator, nothing
// for n <= 0.
char* getItem(char* out, int size, const char* pszText, const char* pszSep, int n,
              Range (*find)(const char*, const Separator&, int)) {
  // find is called only with a non-empty separator and n of 1 or more. It returns a range inside
  // the text, and the single copy at the end tolerates overlap, so out may be the text buffer
  // itself.
  const char* text = orEmpty(pszText);
  Separator sep(pszSep);
  Range r;
  if (n > 0) {
    if (sep.empty()) {
      r.begin = text;
      r.len = std::strlen(text);
    } else {
      r = find(text, sep, n);
    }
  }
  return copyBounded(out, size, r.begin, r.len);
}

// Number of fields or tokens: 0 for the empty text, 1 for an empty separator.
int countItems(const char* pszText, const char* pszSep,
               int (*count)(const char*, const Separator&)) {
  const char* text = orEmpty(pszText);
  Separator sep(pszSep);
  // The empty text is tested first, so it counts 0 even when the separator is empty too.
  if (*text == '\0') return 0;
  if (sep.empty()) return 1;
  return count(text, sep);
}

// Runs of characters for which isDelim is false, separated by runs for which
// it is true (NUL always ends a run). Returns the n-th run in *found (when
// n > 0) and the number of runs.
int walkRuns(const char* text, bool (*isDelim)(unsigned char), int n, Range* found) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && isDelim(*p)) ++p;
  if (*p == '\0') return 0;
  int counter = 1;
  for (; *p != '\0'; ++p) {
    if (counter == n) {
      const unsigned char* q = p;
      while (*q != '\0' && !isDelim(*q)) ++q;
      found->begin = reinterpret_cast<const char*>(p);
      found->len = static_cast<size_t>(q - p);
      return counter;
    }
    // Counts at the last delimiter before a run, so that the next step lands on the run's first
    // character with the new number. In "ab cd" with n = 2, the space raises counter to 2 and the
    // following pass matches at 'c'. Trailing delimiters add nothing.
    if (isDelim(*p) && p[1] != '\0' && !isDelim(p[1])) ++counter;
  }
  return counter;
}

char* getRun(char* out, int size, const char* text, bool (*isDelim)(unsigned char), int n) {
  Range r;
  if (n > 0) walkRuns(orEmpty(text), isDelim, n, &r);
  return copyBounded(out, size, r.begin, r.len);
}

// Unlike getRun, this does not skip leading delimiters: a text that starts with one gives the
// empty text.
char* copyLeadingRun(char* out, int size, const char* text, bool (*isDelim)(unsigned char)) {
  const char* t = orEmpty(text);
  size_t len = 0;
  while (t[len] != '\0' && !isDelim(static_cast<unsigned char>(t[len]))) ++len;
  return copyBounded(out, size, t, len);
}

// Maps ASCII letters only and ignores the locale; bytes above 127 pass unchanged.
unsigned char lowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
unsigned char upperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Compares at most n bytes (n < 0: no limit), mapping each through fold.
int compareBytes(const char* a, const char* b, int n, unsigned char (*fold)(unsigned char)) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(orEmpty(a));
  const unsigned char* y = reinterpret_cast<const unsigned char*>(orEmpty(b));
  for (int i = 0; n < 0 || i < n; ++i) {
    unsigned char cx = fold(x[i]);
    unsigned char cy = fold(y[i]);
    // Comparing before the end test lets a shorter text differ at its terminator: "ab" against
    // "abc" gives 0 - 99 = -99. Equal texts leave through the NUL test below.
    if (cx != cy) return cx - cy;
    if (cx == '\0') break;
  }
  return 0;
}

// The identity mapping, which lets compareBytes serve the case-sensitive comparison as well.
unsigned char sameByte(unsigned char c) { return c; }

char* mapInPlace(char* text, unsigned char (*map)(unsigned char)) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(map(static_cast<unsigned char>(*p)));
  return text;
}

// Works byte by byte and expects Latin-1. In UTF-8 text the same byte values are parts of other
// characters and would be changed too.
unsigned char upperDE(unsigned char c) {
  switch (c) {
    case 228:
      return 196;  // ä
    case 246:
      return 214;  // ö
    case 252:
      return 220;  // ü
    default:
      return upperAscii(c);
  }
}

// Position of the last ':', '\\' or '/', or null.
const char* lastPathSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == ':' || *p == '\\' || *p == '/') last = p;
  }
  return last;
}

// Copies len bytes of src (which may overlap out) and terminates.
char* copyExact(char* out, const char* src, size_t len) {
  if (out == nullptr) return out;
  // No buffer size is known here, so the caller has to provide len + 1 bytes.
  std::memmove(out, src, len);
  out[len] = '\0';
  return out;
}

// Copies at most size characters of text, fills up with NULs and terminates
// at size - 1.
char* copyTerminated(char* out, const char* text, int size) {
  if (out == nullptr || size <= 0) return out;
  const char* t = orEmpty(text);
  size_t len = strnlen(t, static_cast<size_t>(size));
  // Up to size characters are copied, and the last one is then overwritten by the terminator: size
  // 4 turns "abcdef" into "abc", and "ab" into "ab" with two NULs. The fill covers the whole rest
  // of the buffer, so no old bytes remain.
  std::memmove(out, t, len);
  std::memset(out + len, 0, static_cast<size_t>(size) - len);
  out[size - 1] = '\0';
  return out;
}

}  // namespace

int StrIsBlank(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32 || c == 0x1A; }

int StrIsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char* StrGetField(char* pszOut, int size, const char* pszText, const char* pszSep, int n) {
  return getItem(pszOut, size, pszText, pszSep, n, findField);
}

int StrCountFields(const char* pszText, const char* pszSep) {
  return countItems(pszText, pszSep, countFields);
}

char* StrGetToken(char* pszOut, int size, const char* pszText, const char* pszSep, int n) {
  return getItem(pszOut, size, pszText, pszSep, n, findToken);
}

int StrCountTokens(const char* pszText, const char* pszSep) {
  return countItems(pszText, pszSep, countTokens);
}

char* StrGetWord(char* pszOut, int size, const char* pszText, int n) {
  return getRun(pszOut, size, pszText, isBlankChar, n);
}

int StrCountWords(const char* pszText) {
  Range unused;
  return walkRuns(orEmpty(pszText), isBlankChar, 0, &unused);
}

char* StrCopyWord(char* pszOut, int size, const char* pszText) {
  return copyLeadingRun(pszOut, size, pszText, isBlankChar);
}

char* StrGetAlphaWord(char* pszOut, int size, const char* pszText, int n) {
  return getRun(pszOut, size, pszText, isNotAlpha, n);
}

int StrCountAlphaWords(const char* pszText) {
  Range unused;
  return walkRuns(orEmpty(pszText), isNotAlpha, 0, &unused);
}

char* StrCopyAlpha(char* pszOut, int size, const char* pszText) {
  return copyLeadingRun(pszOut, size, pszText, isNotAlpha);
}

// strnlen looks at no more than size bytes, so the source needs no terminator within that range.
// The size test comes first because a negative size would turn into a huge size_t.
char* StrCopyN(char* pszOut, const char* pszText, int size) {
  if (size <= 0) return pszOut;
  const char* t = orEmpty(pszText);
  return copyBounded(pszOut, size, t, strnlen(t, static_cast<size_t>(size)));
}

// Only the space character ends the copy; tabs and line ends are copied, unlike in StrCopyWord.
char* StrCopyToSpace(char* pszOut, const char* pszText, int size) {
  if (size <= 0) return pszOut;
  const char* t = orEmpty(pszText);
  size_t len = 0;
  while (len < static_cast<size_t>(size) && t[len] != '\0' && t[len] != ' ') ++len;
  return copyBounded(pszOut, size, t, len);
}

// Suits fixed-width records: "ab" with n = 5 gives "ab" and three spaces. Reading the result as a
// C string needs a terminator from the caller.
char* StrCopyPadBlank(char* pszOut, const char* pszText, int n) {
  if (pszOut == nullptr || n <= 0) return pszOut;
  const char* t = orEmpty(pszText);
  size_t len = strnlen(t, static_cast<size_t>(n));
  std::memmove(pszOut, t, len);
  std::memset(pszOut + len, ' ', static_cast<size_t>(n) - len);
  return pszOut;
}

// The buffer must hold n + 1 bytes. For n = 3, "ab" is followed by 3 - 2 + 1 = 2 NULs; n = 0 still
// writes one NUL, whereas StrCopyPadBlank writes nothing.
char* StrCopyPadZero(char* pszOut, const char* pszText, int n) {
  if (pszOut == nullptr || n < 0) return pszOut;
  const char* t = orEmpty(pszText);
  size_t len = strnlen(t, static_cast<size_t>(n));
  std::memmove(pszOut, t, len);
  std::memset(pszOut + len, 0, static_cast<size_t>(n) - len + 1);
  return pszOut;
}

char* StrCopyTerm(char* pszOut, const char* pszText, int size) {
  return copyTerminated(pszOut, pszText, size);
}

char* StrCopyLimit(char* pszOut, const char* pszText, int size) {
  return copyTerminated(pszOut, pszText, size);
}

char* StrCatTerm(char* pszOut, const char* pszText, int size) {
  if (pszOut == nullptr || size <= 0) return pszOut;
  size_t used = strnlen(pszOut, static_cast<size_t>(size));
  // No terminator lies within the buffer, so there is no room to append. Without this exit the
  // subtraction below would wrap around to a huge length.
  if (used >= static_cast<size_t>(size)) {
    pszOut[size - 1] = '\0';
    return pszOut;
  }
  const char* t = orEmpty(pszText);
  // One byte is reserved for the terminator: size 8 with "abcde" in the buffer leaves 8 - 1 - 5 =
  // 2, so appending "xyz" gives "abcdexy".
  size_t len = strnlen(t, static_cast<size_t>(size) - 1 - used);
  std::memmove(pszOut + used, t, len);
  pszOut[used + len] = '\0';
  return pszOut;
}

int StrCompare(const char* a, const char* b) { return compareBytes(a, b, -1, sameByte); }

int StrCaseCompare(const char* a, const char* b) { return compareBytes(a, b, -1, lowerAscii); }

int StrCaseCompareN(const char* a, const char* b, int n) {
  // compareBytes takes a negative n as no limit, so it must not get one from here.
  if (n <= 0) return 0;
  return compareBytes(a, b, n, lowerAscii);
}

// The whole pattern has to end within the first n characters: "cd" in "abcdef" starts at 2 and is
// found for n = 4 but not for n = 3. An empty pattern matches at once for n of 0 or more. n may
// exceed the text length, since the loop stops at the terminator.
int StrContainsN(const char* pszText, const char* pszPattern, int n) {
  const char* text = orEmpty(pszText);
  const char* pattern = orEmpty(pszPattern);
  if (n < 0) return 0;
  const size_t plen = std::strlen(pattern);
  for (size_t p = 0; p + plen <= static_cast<size_t>(n); ++p) {
    if (std::strncmp(text + p, pattern, plen) == 0) return 1;
    if (text[p] == '\0') break;
  }
  return 0;
}

char* StrDup(const char* pszText) {
  if (pszText == nullptr) return nullptr;
  size_t len = std::strlen(pszText) + 1;
  char* copy = static_cast<char*>(std::malloc(len));
  if (copy != nullptr) std::memcpy(copy, pszText, len);
  return copy;
}

char* StrTrim(char* pszOut, const char* pszText) {
  const char* begin = orEmpty(pszText);
  while (*begin == ' ') ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && end[-1] == ' ') --end;
  // For a text of spaces only, begin has reached the terminator and end equals it, so the length
  // is 0. The overlapping copy is what allows trimming in place.
  return copyExact(pszOut, begin, static_cast<size_t>(end - begin));
}

char* StrTrimRightBlank(char* pszText) {
  if (pszText == nullptr) return nullptr;
  size_t len = std::strlen(pszText);
  while (len > 0 && StrIsBlank(static_cast<unsigned char>(pszText[len - 1]))) --len;
  pszText[len] = '\0';
  return pszText;
}

// The result is the old length, so a caller sees that something was removed by comparing it with
// the new one. A NUL as c removes nothing.
int StrStripRight(char* pszText, char c) {
  if (pszText == nullptr) return 0;
  size_t len = std::strlen(pszText);
  const int before = static_cast<int>(len);
  if (c == '\0') return before;
  while (len > 0 && pszText[len - 1] == c) --len;
  pszText[len] = '\0';
  return before;
}

// Each byte is read before its position is written and no letter maps to NUL, so the loop finds
// the end correctly when both pointers are the same.
char* StrToUpperDE(char* pszOut, const char* pszText) {
  if (pszOut == nullptr) return pszOut;
  const char* t = orEmpty(pszText);
  size_t i = 0;
  for (; t[i] != '\0'; ++i)
    pszOut[i] = static_cast<char>(upperDE(static_cast<unsigned char>(t[i])));
  pszOut[i] = '\0';
  return pszOut;
}

char* StrUpper(char* pszText) { return mapInPlace(pszText, upperAscii); }

char* StrLower(char* pszText) { return mapInPlace(pszText, lowerAscii); }

char* StrPad(char* pszText, int width, char fill, int justification) {
  if (pszText == nullptr) return nullptr;
  const size_t kMaxText = 255;
  // Text beyond 255 characters is dropped, even where the width is larger, because the terminator
  // is placed after the counted part.
  size_t len = strnlen(pszText, kMaxText);
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  size_t front = 0;
  size_t back = 0;
  if (justification == STR_PAD_RIGHT) {
    front = w > len ? w - len : 0;
  } else if (justification == STR_PAD_CENTER) {
    // The cut keeps w - len from wrapping below zero. An odd remainder goes behind the text: "ab"
    // in width 5 gets 1 fill character in front and 2 behind.
    if (len > w) len = w;
    front = (w - len) / 2;
    back = w - len - front;
  } else {
    back = w > len ? w - len : 0;
  }
  // The text has to move before the front is filled, or the fill would overwrite its first
  // characters.
  std::memmove(pszText + front, pszText, len);
  std::memset(pszText, fill, front);
  std::memset(pszText + front + len, fill, back);
  pszText[front + len + back] = '\0';
  return pszText;
}

// Positions are searched in the template, not in out, so a value character that equals a
// placeholder is not mistaken for one. The template is read while out is written, so the two must
// be separate buffers. Values "2412", template "D.M" and placeholders "DDMM" give "2.1": the '4'
// and the last '2' are consumed but find no adjacent place. Each new run starts again at the first
// occurrence of its character.
char* StrMaskFill(char* pszOut, const char* pszValues, const char* pszTemplate,
                  const char* pszPlaceholders) {
  if (pszOut == nullptr) return pszOut;
  const char* tmpl = orEmpty(pszTemplate);
  const char* value = orEmpty(pszValues);
  const char* ph = orEmpty(pszPlaceholders);
  copyExact(pszOut, tmpl, std::strlen(tmpl));
  size_t i = 0;
  while (ph[i] != '\0') {
    const char c = ph[i++];
    const char* first = std::strchr(tmpl, c);
    if (first == nullptr) {
      if (*value != '\0') ++value;
      continue;
    }
    size_t pos = static_cast<size_t>(first - tmpl);
    if (*value != '\0') pszOut[pos] = *value++;
    for (; ph[i] == c; ++i) {
      // Once the values run out, the rest of the run is still passed over, and the template's own
      // characters stay in out.
      if (*value == '\0') continue;
      const char v = *value++;
      // pos is on a template character, so pos + 1 is at most the terminator, which never equals
      // c.
      if (tmpl[pos + 1] == c) pszOut[++pos] = v;
    }
  }
  return pszOut;
}

char* StrIntToRadix(uint32_t value, char* pszOut, int radix) {
  if (pszOut == nullptr) return pszOut;
  if (radix < 2 || radix > 36) {
    pszOut[0] = '\0';
    return pszOut;
  }
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  size_t n = 0;
  // The body runs at least once, so 0 gives "0" and n - 1 below is a valid index. For 10 in radix
  // 2 the digits arise as 0, 1, 0, 1 and are reversed to "1010".
  do {
    pszOut[n++] = kDigits[value % static_cast<uint32_t>(radix)];
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  pszOut[n] = '\0';
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
    char t = pszOut[i];
    pszOut[i] = pszOut[j];
    pszOut[j] = t;
  }
  return pszOut;
}

char* StrFromInt(int32_t value, char* pszOut, int radix) {
  if (pszOut == nullptr) return pszOut;
  if (radix == 10 && value < 0) {
    pszOut[0] = '-';
    // Negating in unsigned arithmetic avoids overflow for the smallest value: -2147483648 becomes
    // 2147483648. In other radixes no sign is written, so -1 in radix 16 gives "ffffffff".
    StrIntToRadix(0u - static_cast<uint32_t>(value), pszOut + 1, radix);
    return pszOut;
  }
  return StrIntToRadix(static_cast<uint32_t>(value), pszOut, radix);
}

char* StrFromUInt(uint32_t value, char* pszOut, int radix) {
  return StrIntToRadix(value, pszOut, radix);
}

// The separator itself is dropped: "/usr/lib" gives "/usr", while "/usr" gives the empty text, so
// a file in the root cannot be told from one without a directory.
char* PathGetDir(char* pszOut, const char* pszPath) {
  const char* path = orEmpty(pszPath);
  const char* sep = lastPathSeparator(path);
  size_t len = (sep == nullptr || sep == path) ? 0 : static_cast<size_t>(sep - path);
  return copyExact(pszOut, path, len);
}

// A path that ends in a separator gives the empty text. The tail is moved to the front with an
// overlapping copy, so it works in place.
char* PathGetFile(char* pszOut, const char* pszPath) {
  const char* path = orEmpty(pszPath);
  const char* sep = lastPathSeparator(path);
  const char* file = sep != nullptr ? sep + 1 : path;
  return copyExact(pszOut, file, std::strlen(file));
}
