#include "assets/lib/q/qscan.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qvalue.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

const int kNumberMax = 63;
const int kStringMax = 256;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// White space of the C locale (also vertical tab and form feed): what may
// stand between two string constants that are joined.
bool isSpace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
// Character classes of the C locale, without the locale lookup.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the escape after a backslash at text[*pos]; false for a bad one.
bool readEscape(const char* text, int32_t* pos, unsigned char* out) {
  char c = text[*pos];
  switch (c) {
    case '"': case '\'': case '\\': *out = static_cast<unsigned char>(c); ++*pos; return true;
    case 'a': *out = 7; ++*pos; return true;
    case 'b': *out = 8; ++*pos; return true;
    case 'f': *out = 12; ++*pos; return true;
    case 'n': *out = 10; ++*pos; return true;
    case 'r': *out = 13; ++*pos; return true;
    case 't': *out = 9; ++*pos; return true;
    case 'v': *out = 11; ++*pos; return true;
    case 'x': case 'X': {
      ++*pos;
      unsigned v = 0;
      for (int i = 0; i < 2 && hexDigit(text[*pos]) >= 0; ++i) v = v * 16 + static_cast<unsigned>(hexDigit(text[(*pos)++]));
      *out = static_cast<unsigned char>(v);
      return true;
    }
    default:
      if (!isOctal(c)) return false;
      unsigned v = 0;
      for (int i = 0; i < 3 && isOctal(text[*pos]); ++i) v = v * 8 + static_cast<unsigned>(text[(*pos)++] - '0');
      *out = static_cast<unsigned char>(v & 0xff);
      return true;
  }
}

void setInt(QScanner* s, int type, int32_t value) {
  s->token = kQTokConstant;
  s->constant.type = type;
  s->constant.modifier = Q_MOD_PLAIN;
  s->constant.iValue = value;
  s->constant.sValue = static_cast<int16_t>(value);
  s->constant.bValue = static_cast<uint8_t>(value);
}

void scanString(QScanner* s) {
  char* out = s->constant.pszValue;
  int n = 0;
  const char* t = s->text;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(t[s->position]);
    if (c == '"') {
      int32_t after = ++s->position;
      while (isSpace(t[s->position])) ++s->position;
      if (t[s->position] == '"') {
        ++s->position;
        continue;
      }
      s->position = after;
      break;
    }
    if (c <= 31) QFail("illegal character in string constant");
    ++s->position;
    if (c == '\\' && !readEscape(t, &s->position, &c)) QFail("illegal character in string constant");
    if (n >= kStringMax) QFail("string to long");
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
  s->token = kQTokConstant;
  s->constant.type = Q_TYPE_CHAR;
  s->constant.modifier = Q_MOD_PLAIN;
}

void scanChar(QScanner* s) {
  const char* t = s->text;
  unsigned char c = static_cast<unsigned char>(t[s->position]);
  if (c == '\0' || c == '\'') QFail("illegal char constant");
  ++s->position;
  if (c == '\\' && !readEscape(t, &s->position, &c)) QFail("illegal char constant");
  if (t[s->position] != '\'') QFail("illegal char constant");
  ++s->position;
  setInt(s, Q_TYPE_SHORT, c);
}

void scanHex(QScanner* s) {
  uint32_t v = 0;
  int n = 0;
  while (hexDigit(s->text[s->position]) >= 0) {
    if (++n > 8) QFail("hexadecimal integer constant to long");
    v = v * 16 + static_cast<uint32_t>(hexDigit(s->text[s->position++]));
  }
  if (n == 0) QFail("hexadecimal integer constant excepted");
  setInt(s, Q_TYPE_INT, static_cast<int32_t>(v));
}

void scanBinary(QScanner* s) {
  uint32_t v = 0;
  int n = 0;
  while (s->text[s->position] == '0' || s->text[s->position] == '1') {
    if (++n > 32) QFail("binary constant to long");
    v = v * 2 + static_cast<uint32_t>(s->text[s->position++] - '0');
  }
  if (n == 0) QFail("binary integer constant excepted");
  setInt(s, Q_TYPE_INT, static_cast<int32_t>(v));
}

void scanNumber(QScanner* s) {
  char num[kNumberMax + 1];
  int n = 0;
  int type = Q_TYPE_INT;
  int dots = 0;
  int32_t p = s->position - 1;
  for (;;) {
    char c = s->text[p];
    if (!(isDigit(static_cast<unsigned char>(c)) || c == '.' || c == ':') || n >= kNumberMax) break;
    if (c == '.') type = ++dots == 1 ? Q_TYPE_DOUBLE : Q_TYPE_DATE;
    if (c == ':') type = Q_TYPE_TIME;
    num[n++] = c;
    ++p;
  }
  num[n] = '\0';
  s->position = p;
  if (num[0] == '.' && type != Q_TYPE_DOUBLE) QFail("bad float constant");
  switch (type) {
    case Q_TYPE_INT:
      if (num[0] == '0' && n > 1) {
        uint32_t v = 0;
        for (int i = 1; i < n; ++i) {
          if (num[i] > '7') QFail("error in octal constant");
          v = v * 8 + static_cast<uint32_t>(num[i] - '0');
        }
        setInt(s, Q_TYPE_INT, static_cast<int32_t>(v));
      } else {
        long long v = std::strtoll(num, nullptr, 10);
        if (v > INT32_MAX) v = INT32_MAX;
        setInt(s, Q_TYPE_INT, static_cast<int32_t>(v));
      }
      return;
    case Q_TYPE_DOUBLE:
      s->token = kQTokConstant;
      s->constant.type = Q_TYPE_DOUBLE;
      s->constant.modifier = Q_MOD_PLAIN;
      s->constant.dValue = std::strtod(num, nullptr);
      return;
    case Q_TYPE_TIME:
      setInt(s, Q_TYPE_TIME, QTimeFromText(num));
      return;
    default:
      QDateFromText(num, s->constant.pszValue);
      s->token = kQTokConstant;
      s->constant.type = Q_TYPE_DATE;
      s->constant.modifier = Q_MOD_PLAIN;
      return;
  }
}

void resolveName(QScanner* s, const char* name) {
  char upper[Q_NAME_MAX + 1];
  size_t i = 0;
  for (; name[i]; ++i) upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 32) : name[i];
  upper[i] = '\0';
  s->variable = nullptr;
  s->keyword = QFindKeyword(QShared()->keys, upper);
  if (s->keyword == nullptr && s->own != nullptr) s->keyword = QFindKeyword(s->own->keys, name);
  if (s->keyword != nullptr) {
    s->token = s->keyword->code;
    return;
  }
  QVariable* v = nullptr;
  if (s->own != nullptr) {
    v = QFindLocal(s->own, name);
    if (v == nullptr) v = QFindVariable(s->own->vars, name);
  }
  if (v == nullptr) v = QFindVariable(QShared()->vars, name);
  if (v != nullptr) {
    s->token = kQTokVariable;
    s->variable = v;
    return;
  }
  s->token = kQTokUnknown;
  std::strcpy(s->constant.pszValue, name);
}

void scanName(QScanner* s) {
  char name[Q_NAME_MAX + 2];
  int n = 0;
  int32_t p = s->position - 1;
  while (isNameChar(static_cast<unsigned char>(s->text[p]))) {
    if (n > Q_NAME_MAX) QFail("name to long");
    name[n++] = s->text[p++];
  }
  if (n > Q_NAME_MAX) QFail("name to long");
  name[n] = '\0';
  s->position = p;
  resolveName(s, name);
}

// Skips blanks and comments; false at a character that starts a token.
void skipSpace(QScanner* s) {
  const char* t = s->text;
  for (;;) {
    char c = t[s->position];
    if (isBlank(c)) {
      ++s->position;
    } else if (c == '/' && t[s->position + 1] == '/') {
      s->position += 2;
      while (t[s->position] != '\0' && t[s->position] != '\n') ++s->position;
    } else if (c == '/' && t[s->position + 1] == '*') {
      s->position += 2;
      // The '*' of the opening counts: "/*/" is a whole comment.
      bool star = true;
      while (t[s->position] != '\0') {
        char d = t[s->position++];
        if (d == '/' && star) break;
        star = d == '*';
      }
    } else {
      return;
    }
  }
}

}  // namespace

bool QScanSetUp(QScanner* s, QOwnTables* own) {
  std::memset(s, 0, sizeof *s);
  s->own = own;
  s->constant.pszValue = static_cast<char*>(std::calloc(Q_TEXT_SIZE, 1));
  if (s->constant.pszValue == nullptr) return false;
  s->constant.capacity = Q_TEXT_SIZE - 1;
  return true;
}

void QScanFree(QScanner* s) {
  QScanRelease(s);
  std::free(s->constant.pszValue);
  s->constant.pszValue = nullptr;
}

void QScanRelease(QScanner* s) {
  std::free(s->text);
  s->text = nullptr;
  s->position = 0;
  s->line = 0;
  s->token = kQTokEnd;
  s->variable = nullptr;
  s->keyword = nullptr;
}

bool QScanLoadText(QScanner* s, const char* pszText) {
  size_t n = std::strlen(pszText);
  if (n >= Q_TEXT_BUFFER) return false;
  QScanRelease(s);
  s->text = static_cast<char*>(std::malloc(Q_TEXT_BUFFER));
  if (s->text == nullptr) return false;
  std::memcpy(s->text, pszText, n + 1);
  return true;
}

bool QScanLoadFile(QScanner* s, const char* pszPath) {
  FILE* f = std::fopen(pszPath, "rb");
  if (f == nullptr) return false;
  QScanRelease(s);
  s->text = static_cast<char*>(std::malloc(Q_TEXT_BUFFER));
  if (s->text == nullptr) {
    std::fclose(f);
    return false;
  }
  size_t n = std::fread(s->text, 1, Q_TEXT_BUFFER - 1, f);
  // A longer file is refused rather than run cut short, and so is one that
  // cannot be read (a directory opens, but gives no text).
  bool whole = std::fgetc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  s->text[n] = '\0';
  if (!whole) QScanRelease(s);
  return whole;
}

void QScanNext(QScanner* s) {
  skipSpace(s);
  const char* t = s->text;
  s->start = s->position;
  s->variable = nullptr;
  s->keyword = nullptr;
  char c = t[s->position];
  if (c == '\0') {
    s->token = kQTokEnd;
    return;
  }
  ++s->position;
  char d = t[s->position];
  auto take = [s](int32_t code) { ++s->position; s->token = code; };
  switch (c) {
    case '+':
      if (d == '+') return take(kQTokInc);
      if (d == '=') return take(kQTokAddAssign);
      s->token = kQTokPlus; return;
    case '-':
      if (d == '-') return take(kQTokDec);
      if (d == '=') return take(kQTokSubAssign);
      s->token = kQTokMinus; return;
    case '/':
      if (d == '=') return take(kQTokDivAssign);
      s->token = kQTokSlash; return;
    case '*':
      if (d == '=') return take(kQTokMulAssign);
      s->token = kQTokStar; return;
    case '=':
      if (d == '=') return take(kQTokEq);
      s->token = kQTokAssign; return;
    case '!':
      if (d == '=') return take(kQTokNe);
      s->token = kQTokNot; return;
    case '^':
      if (d == '=') return take(kQTokXorAssign);
      s->token = kQTokCaret; return;
    case '<':
      if (d == '>') return take(kQTokNe);
      if (d == '=') return take(kQTokLe);
      if (d == '<') {
        ++s->position;
        if (t[s->position] == '=') return take(kQTokShlAssign);
        s->token = kQTokShl; return;
      }
      s->token = kQTokLess; return;
    case '>':
      if (d == '=') return take(kQTokGe);
      if (d == '>') {
        ++s->position;
        if (t[s->position] == '=') return take(kQTokShrAssign);
        s->token = kQTokShr; return;
      }
      s->token = kQTokGreater; return;
    case '&':
      if (d == '&') return take(kQTokAndAnd);
      if (d == '=') return take(kQTokAndAssign);
      s->token = kQTokAmp; return;
    case '|':
      if (d == '|') return take(kQTokOrOr);
      if (d == '=') return take(kQTokOrAssign);
      s->token = kQTokBar; return;
    case '(': s->token = kQTokLParen; return;
    case ')': s->token = kQTokRParen; return;
    case '[': s->token = kQTokLBracket; return;
    case ']': s->token = kQTokRBracket; return;
    case '~': s->token = kQTokTilde; return;
    case ',': s->token = kQTokComma; return;
    case ';': s->token = kQTokSemicolon; return;
    case '"': scanString(s); return;
    case '\'': scanChar(s); return;
    case '$': scanHex(s); return;
    case '%': scanBinary(s); return;
    default: break;
  }
  if (c == '0' && (d == 'x' || d == 'X')) {
    ++s->position;
    scanHex(s);
    return;
  }
  if (isDigit(static_cast<unsigned char>(c)) || c == '.') {
    scanNumber(s);
    return;
  }
  if (isNameStart(static_cast<unsigned char>(c))) {
    scanName(s);
    return;
  }
  QFail("bad token");
}

void QScanExpect(QScanner* s, int32_t code) {
  if (s->token == code) {
    QScanNext(s);
    return;
  }
  switch (code) {
    case kQTokLParen: QFail("missing '('");
    case kQTokRParen: QFail("missing ')'");
    case kQTokComma: QFail("error in parameter list");
    case kQTokSemicolon: QFail("missing ';'");
    case kQKeyFunction: QFail("declaration error");
    default: QFail("unmatched token %d!=%d ", code, s->token);
  }
}

bool QScanAccept(QScanner* s, int32_t code) {
  if (s->token != code) return false;
  QScanNext(s);
  return true;
}

void QScanSeek(QScanner* s, int32_t position) {
  s->position = position;
  QScanNext(s);
}

int32_t QTimeFromText(const char* pszText) {
  if (std::strlen(pszText) > 5) QFail("time constant to long");
  if (StrCountFields(pszText, ":") != 2) QFail("time constant error");
  char field[8];
  int hour = std::atoi(StrGetField(field, sizeof field, pszText, ":", 1));
  int minute = std::atoi(StrGetField(field, sizeof field, pszText, ":", 2));
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) QFail("time constant error");
  return hour * 100 + minute;
}

void QDateFromText(const char* pszText, char* pszOut) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (std::strlen(pszText) > 10) QFail("date constant to long");
  if (StrCountFields(pszText, ".") != 3) QFail("date constant error");
  char field[16];
  int day = std::atoi(StrGetField(field, sizeof field, pszText, ".", 1));
  int month = std::atoi(StrGetToken(field, sizeof field, pszText, ".", 2));
  StrGetToken(field, sizeof field, pszText, ".", 3);
  int year = std::atoi(field);
  if (month < 1 || month > 12) QFail("date constant error");
  if (year <= 99 && std::strlen(field) != 4) {
    time_t now = std::time(nullptr);
    struct tm tmNow;
    localtime_r(&now, &tmNow);
    year += (tmNow.tm_year + 1900) / 100 * 100;
  }
  if (year > 9999) QFail("error in date constant");
  if (year < 0) QFail("date constant error");
  bool leapDay = day == 29 && year % 4 == 0;
  if (day < 1 || (day > kDays[month - 1] && !leapDay)) QFail("date constant error");
  // The checks above keep the text to 8 characters.
  char text[40];
  snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  std::memcpy(pszOut, text, 9);
}
