/*
 * Turns program text into tokens, one per call, and remembers them so that loops need not scan the
 * same text again. A load function takes the text and creates the cache; QScanNextSlow then looks
 * up the current position there and scans the characters if it finds nothing. Names are resolved
 * to keywords, variables or unknown names, and a remembered name is checked against change
 * counters of the symbol tables and the call frame before its old result is used. Errors leave by
 * QFail, and text and cache are released together.
 */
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
// Counts the characters after escapes are replaced, over all joined pieces of a string.
const int kStringMax = 256;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// White space of the C locale (also vertical tab and form feed): what may
// stand between two string constants that are joined.
bool isSpace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
// Character classes of the C locale, without the locale lookup.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Takes an unsigned char, so bytes above 127 compare as large values and match no range.
bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The -1 also comes for the zero byte, so loops over hex digits stop at the end of the text.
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
    case '"':
    case '\'':
    case '\\':
      *out = static_cast<unsigned char>(c);
      ++*pos;
      return true;
    case 'a':
      *out = 7;
      ++*pos;
      return true;
    case 'b':
      *out = 8;
      ++*pos;
      return true;
    case 'f':
      *out = 12;
      ++*pos;
      return true;
    case 'n':
      *out = 10;
      ++*pos;
      return true;
    case 'r':
      *out = 13;
      ++*pos;
      return true;
    case 't':
      *out = 9;
      ++*pos;
      return true;
    case 'v':
      *out = 11;
      ++*pos;
      return true;
    case 'x':
    case 'X': {
      // Takes at most two digits: \x41 gives 65, and \x414 gives 65 followed by the character 4.
      ++*pos;
      unsigned v = 0;
      for (int i = 0; i < 2 && hexDigit(text[*pos]) >= 0; ++i)
        v = v * 16 + static_cast<unsigned>(hexDigit(text[(*pos)++]));
      *out = static_cast<unsigned char>(v);
      return true;
    }
    default:
      // The zero byte is refused here as well, so an escape cannot carry the scan past the end of
      // the text.
      if (!isOctal(c)) return false;
      // Takes up to three octal digits: \101 gives 65, and \777 is 511, of which the mask keeps
      // 255.
      unsigned v = 0;
      for (int i = 0; i < 3 && isOctal(text[*pos]); ++i)
        v = v * 8 + static_cast<unsigned>(text[(*pos)++] - '0');
      *out = static_cast<unsigned char>(v & 0xff);
      return true;
  }
}

// Stores the value in all three widths, so a reader can take the field of the type it wants. For
// 300, iValue and sValue hold 300 and bValue holds 44.
void setInt(QScanner* s, int type, int32_t value) {
  s->token = kQTokConstant;
  s->constant.type = type;
  s->constant.modifier = Q_MOD_PLAIN;
  s->constant.iValue = value;
  s->constant.sValue = static_cast<int16_t>(value);
  s->constant.bValue = static_cast<uint8_t>(value);
}

// Starts behind the opening quote and writes straight into the scanner's constant buffer,
// replacing the text of the constant before it.
void scanString(QScanner* s) {
  char* out = s->constant.pszValue;
  int n = 0;
  const char* t = s->text;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(t[s->position]);
    if (c == '"') {
      // Looks past white space for another opening quote, so "ab" "cd" becomes abcd. n is not
      // reset, and the length limit holds for the joined string.
      int32_t after = ++s->position;
      while (isSpace(t[s->position])) ++s->position;
      if (t[s->position] == '"') {
        ++s->position;
        continue;
      }
      // No further piece follows, so the white space is given back and belongs to the next token.
      s->position = after;
      break;
    }
    // Also catches a newline and the zero byte at the end of the text, so an unclosed string ends
    // here instead of running on.
    if (c <= 31) QFail("illegal character in string constant");
    ++s->position;
    if (c == '\\' && !readEscape(t, &s->position, &c))
      QFail("illegal character in string constant");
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
  // An empty constant and the end of the text are refused before the position moves on.
  if (c == '\0' || c == '\'') QFail("illegal char constant");
  ++s->position;
  if (c == '\\' && !readEscape(t, &s->position, &c)) QFail("illegal char constant");
  if (t[s->position] != '\'') QFail("illegal char constant");
  ++s->position;
  // c is unsigned, so the value lies between 0 and 255: 'A' gives the short 65.
  setInt(s, Q_TYPE_SHORT, c);
}

// Serves both $ and 0x. Eight digits fill 32 bits, so v cannot overflow; $1F gives 31 and
// $FFFFFFFF gives -1. Leading zeros count as digits too.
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

// Works like scanHex with 32 digits at most: %101 gives 5, and 32 ones give -1.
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
  // scanToken has already stepped over the first character, which belongs to the number.
  int32_t p = s->position - 1;
  for (;;) {
    char c = s->text[p];
    if (!(isDigit(static_cast<unsigned char>(c)) || c == '.' || c == ':') || n >= kNumberMax) break;
    // The separators decide the type: 12.5 is a double, 1.5.2024 with its second dot a date, and
    // 12:30 a time.
    if (c == '.') type = ++dots == 1 ? Q_TYPE_DOUBLE : Q_TYPE_DATE;
    if (c == ':') type = Q_TYPE_TIME;
    num[n++] = c;
    ++p;
  }
  num[n] = '\0';
  s->position = p;
  // A leading dot is accepted for a double such as .5, but not for a date or a time.
  if (num[0] == '.' && type != Q_TYPE_DOUBLE) QFail("bad float constant");
  switch (type) {
    case Q_TYPE_INT:
      // A leading zero makes the number octal: 017 gives 15, and 08 is an error. A single 0 takes
      // the decimal branch.
      if (num[0] == '0' && n > 1) {
        uint32_t v = 0;
        for (int i = 1; i < n; ++i) {
          if (num[i] > '7') QFail("error in octal constant");
          v = v * 8 + static_cast<uint32_t>(num[i] - '0');
        }
        setInt(s, Q_TYPE_INT, static_cast<int32_t>(v));
      } else {
        long long v = std::strtoll(num, nullptr, 10);
        // Decimal numbers that are too large are held at the maximum, so 3000000000 becomes
        // 2147483647. Hexadecimal, binary and octal ones keep their bit pattern instead.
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
      // Writes the checked date as eight digits into the constant's text buffer, so a date is held
      // as text, while a time is held as a number.
      QDateFromText(num, s->constant.pszValue);
      s->token = kQTokConstant;
      s->constant.type = Q_TYPE_DATE;
      s->constant.modifier = Q_MOD_PLAIN;
      return;
  }
}

// ---- token cache ------------------------------------------------------------
// Every token scanned from a position is kept under that position (the
// position before its blanks and comments): its end, its code and its
// constant, or for a name how it resolved. A loaded text has a slot of 4
// bytes per position and an arena of 8-byte units that grows as tokens,
// names and expression forms are kept, so every program keeps all of its
// tokens whatever its length. String and date constants are always scanned
// (a two-digit year takes the current century).

using NameRecord = QNameRecord;
using Entry = QTokenEntry;
const int16_t kTagName = kQTagName;
const int16_t kTagDouble = kQTagDouble;

static_assert(sizeof(Entry) == 8 && sizeof(NameRecord) % 8 == 0, "arena units are 8 bytes");

// A first arena of about a unit per two text bytes; it grows by half when
// full.
QTokenCache* newCache(size_t textBytes) {
  QTokenCache* c = static_cast<QTokenCache*>(std::calloc(1, sizeof(QTokenCache)));
  if (c == nullptr) return nullptr;  // scanning works without it
  // The slots start at zero, which means nothing kept. Slots therefore hold the unit number plus
  // one, as unit 0 is a real place.
  c->slots = static_cast<uint32_t*>(std::calloc(textBytes, sizeof(uint32_t)));
  c->textBytes = static_cast<uint32_t>(textBytes);
  c->units = static_cast<uint32_t>(textBytes / 2 + 16);
  // The arena is not cleared, so whoever takes units from it has to fill in each field that is
  // read later.
  c->arena = static_cast<uint64_t*>(std::malloc(c->units * sizeof(uint64_t)));
  // The cache is complete or absent. Callers test for null and scan without it.
  if (c->slots == nullptr || c->arena == nullptr) {
    std::free(c->slots);
    std::free(c->arena);
    std::free(c);
    return nullptr;
  }
  return c;
}

void freeCache(QTokenCache* c) {
  if (c == nullptr) return;
  std::free(c->slots);
  std::free(c->arena);
  std::free(c);
}

// The pointer holds until the next take, which may move the arena. References that last are
// therefore kept as unit numbers.
template <typename T>
T* unitAt(QTokenCache* c, uint32_t unit) {
  return reinterpret_cast<T*>(c->arena + unit);
}

int32_t take(QTokenCache* c, size_t bytes) { return QScanCacheTake(c, bytes); }

// True when the variable's name is the n characters at name (strncmp:
// the variable's name may be shorter than n).
bool sameName(const QVariable* v, const char* name, size_t n) {
  // The first character is a cheap test that rejects most names. When strncmp finds n equal
  // characters, the variable's name has at least n of them, so reading pszName[n] stays inside it.
  return v->pszName[0] == name[0] && std::strncmp(v->pszName, name, n) == 0 &&
         v->pszName[n] == '\0';
}

void resolveName(QScanner* s, const char* name);

// Sets the current token from a cached name, resolving it again only when
// a table or the frame has changed in a way that can change the result.
__attribute__((noinline)) void applyName(QScanner* s, NameRecord* r, const char* name) {
  // Works from cheap to dear: the remembered result, then a search of the new frame, then the full
  // lookup in resolveName. Each stage writes what it found into the record, so the next use of the
  // name can stop earlier.
  QOwnTables* own = s->own;
  char buf[Q_NAME_MAX + 1];
  // Equal counters mean that the keywords and global variables are as they were when the record
  // was made, so just the frame may have changed.
  if (r->symbols == g_qSymbolGeneration) {
    if (r->kind == kQNameKeyword) {
      QKeyword* k = static_cast<QKeyword*>(r->target);
      s->keyword = k;
      s->token = k->code;
      return;
    }
    QVariable* v = QScanValidVariable(s, r);
    if (v == nullptr && r->frame != own->frame.generation) {
      // No keyword has come: the name is a local, else what the globals
      // gave before, or, if it was a local, what they give now.
      const QFrame& f = own->frame;
      // Locals are searched before the globals because they hide them.
      for (int32_t i = f.start; i < f.count; ++i) {
        if (sameName(f.slots[i], name, r->length)) {
          v = f.slots[i];
          r->kind = kQNameLocal;
          // Kept relative to the start of the frame, so the same local can be found in the frame
          // of another call, wherever that one begins.
          r->slot = static_cast<int16_t>(i - f.start);
          break;
        }
      }
      if (v == nullptr) {
        // This mark means that the globals have not been asked yet. A null means that they were
        // asked and have no such name, which saves asking again for each new frame.
        if (r->global == kQGlobalUnknown) {
          std::memcpy(buf, name, r->length);
          buf[r->length] = '\0';
          QVariable* g = QFindVariable(own->vars, buf);
          r->global = g != nullptr ? g : QFindVariable(QShared()->vars, buf);
        }
        v = static_cast<QVariable*>(r->global);
        r->kind = v != nullptr ? kQNameGlobal : kQNameUnknown;
      }
      r->target = v;
      r->frame = f.generation;
    }
    if (v != nullptr) {
      s->variable = v;
      s->token = kQTokVariable;
      return;
    }
    // A name known to be unknown is handed over as text, just as resolveName does it.
    if (r->kind == kQNameUnknown && r->frame == own->frame.generation) {
      std::memcpy(s->constant.pszValue, name, r->length);
      s->constant.pszValue[r->length] = '\0';
      s->token = kQTokUnknown;
      return;
    }
  }
  // Full lookup. resolveName needs a text that ends with a zero byte, and the name lies in the
  // middle of the program.
  std::memcpy(buf, name, r->length);
  buf[r->length] = '\0';
  resolveName(s, buf);
  // The counters are noted with the result, as the result is valid just as long as they stay the
  // same.
  r->symbols = g_qSymbolGeneration;
  r->frame = own->frame.generation;
  r->global = kQGlobalUnknown;
  if (s->keyword != nullptr) {
    r->kind = kQNameKeyword;
    r->target = s->keyword;
  } else if (s->variable != nullptr) {
    const QFrame& f = own->frame;
    r->kind = kQNameGlobal;
    r->target = s->variable;
    r->global = s->variable;
    // resolveName does not say where it found the variable, so the frame is searched for that same
    // pointer. If it is there, the record becomes a local one.
    for (int32_t i = f.start; i < f.count; ++i) {
      if (f.slots[i] == s->variable) {
        r->kind = kQNameLocal;
        r->slot = static_cast<int16_t>(i - f.start);
        // A global of the same name may be hidden behind the local, and nobody has looked for it
        // yet.
        r->global = kQGlobalUnknown;
        break;
      }
    }
  } else {
    r->kind = kQNameUnknown;
    r->target = nullptr;
    r->global = nullptr;
  }
}

// The token at key from the cache; false when it was not kept.
inline bool fromCache(QScanner* s, int32_t key) {
  QTokenCache* c = s->cache;
  uint32_t slot = c->slots[key];
  if (slot == 0) return false;
  Entry* e = unitAt<Entry>(c, slot - 1u);
  s->start = key;
  s->position = e->end;
  // Both are cleared first, as in scanToken, so that nothing of the token before remains.
  s->variable = nullptr;
  s->keyword = nullptr;
  switch (e->tag) {
    case kTagName: {
      NameRecord* r = unitAt<NameRecord>(c, e->record);
      // The common cases are settled here without a call. A keyword needs unchanged symbol tables,
      // a variable an unchanged frame as well; an unknown name goes to applyName, which also
      // copies its text.
      if (r->symbols == g_qSymbolGeneration) {
        if (r->kind == kQNameKeyword) {
          QKeyword* k = static_cast<QKeyword*>(r->target);
          s->keyword = k;
          s->token = k->code;
          return true;
        }
        if (r->frame == s->own->frame.generation && r->kind != kQNameUnknown) {
          s->variable = static_cast<QVariable*>(r->target);
          s->token = kQTokVariable;
          return true;
        }
      }
      applyName(s, r, s->text + e->end - r->length);
      return true;
    }
    case kTagDouble:
      s->token = kQTokConstant;
      s->constant.type = Q_TYPE_DOUBLE;
      s->constant.modifier = Q_MOD_PLAIN;
      std::memcpy(&s->constant.dValue, unitAt<double>(c, static_cast<uint32_t>(e->payload)),
                  sizeof(double));
      return true;
    default:
      // Number constants carry their type as a negative tag, which keeps them apart from token
      // codes.
      if (e->tag < 0) {
        s->token = kQTokConstant;
        s->constant.type = -e->tag;
        s->constant.modifier = Q_MOD_PLAIN;
        s->constant.iValue = e->payload;
        s->constant.sValue = static_cast<int16_t>(e->payload);
        s->constant.bValue = static_cast<uint8_t>(e->payload);
        return true;
      }
      s->token = e->tag;
      return true;
  }
}

// Keeps the token just scanned from key, when it can be kept.
void keep(QScanner* s, int32_t key) {
  QTokenCache* c = s->cache;
  int t = s->token;
  int16_t tag;
  // Only a name begins with a letter or '_'.
  int32_t nameStart = isNameStart(static_cast<unsigned char>(s->text[s->start])) ? s->start : -1;
  // For a name the spelling is kept and not the token, because the same name can mean something
  // else after a declaration or in another frame.
  if (nameStart >= 0) {
    tag = kTagName;
  } else if (t == kQTokConstant) {
    int type = s->constant.type;
    if (type == Q_TYPE_DOUBLE) tag = kTagDouble;
    else if (type == Q_TYPE_INT || type == Q_TYPE_TIME || type == Q_TYPE_SHORT)
      tag = static_cast<int16_t>(-type);
    else return;  // strings and dates
  } else {
    tag = static_cast<int16_t>(t);
  }
  // One record serves every place of a name.
  int32_t record = -1;
  uint32_t chain = 0;
  size_t length = static_cast<size_t>(s->position - nameStart);
  if (tag == kTagName) {
    // A hash over the characters picks the chain: "ab" gives 97 * 31 + 98 = 3105, taken modulo the
    // number of chains.
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
      h = h * 31 + static_cast<unsigned char>(s->text[nameStart + i]);
    chain = h % Q_NAME_CHAINS;
    // Links hold the unit number plus one, so 0 ends the chain. The names are compared in the
    // program text itself, where each record knows the end of one occurrence.
    for (uint32_t u = c->names[chain]; u != 0;) {
      NameRecord* r = unitAt<NameRecord>(c, u - 1u);
      if (r->length == length &&
          std::memcmp(s->text + r->end - r->length, s->text + nameStart, length) == 0) {
        record = u - 1;
        break;
      }
      u = r->next;
    }
  }
  bool newRecord = tag == kTagName && record < 0;
  // Counts an entry, one unit for the value of a double or the expression note of a name, and a
  // record if the name is new. Taking all of it at once means that the arena cannot move between
  // the parts.
  size_t need = sizeof(Entry) + (tag == kTagName ? 8 : 0) + (newRecord ? sizeof(NameRecord) : 0) +
                (tag == kTagDouble ? 8 : 0);
  int32_t at = take(c, need);
  // Without room the token is just not kept, and it is scanned again the next time.
  if (at < 0) return;
  Entry* e = unitAt<Entry>(c, static_cast<uint32_t>(at));
  // The end is held in 16 bits, so positions in the text have to stay below 65536.
  e->end = static_cast<uint16_t>(s->position);
  e->tag = tag;
  e->payload = s->constant.iValue;
  uint32_t extra = static_cast<uint32_t>(at) + sizeof(Entry) / 8;
  if (tag == kTagDouble) {
    std::memcpy(unitAt<double>(c, extra), &s->constant.dValue, sizeof(double));
    // The entry has no space for a double, so the payload names the unit where it lies.
    e->payload = static_cast<int32_t>(extra);
  } else if (tag == kTagName) {
    *unitAt<uint64_t>(c, extra) = 0;  // no expression noted yet
    ++extra;
    if (newRecord) {
      NameRecord* r = unitAt<NameRecord>(c, extra);
      r->length = static_cast<uint8_t>(length);
      r->end = static_cast<uint16_t>(s->position);
      r->kind = kQNameUnknown;
      // One less than the current counter cannot match it, which sends the first use through the
      // full lookup.
      r->symbols = g_qSymbolGeneration - 1;  // resolved afresh on first use
      // The new record goes to the front of its chain.
      r->next = c->names[chain];
      c->names[chain] = extra + 1;
      record = static_cast<int32_t>(extra);
    }
    e->record = static_cast<uint32_t>(record);
  }
  // Set last, so a slot that is not zero leads to a finished entry.
  c->slots[key] = static_cast<uint32_t>(at) + 1u;
}

// Searches in the order of precedence: shared keywords, own keywords, locals of the frame, own
// variables, shared variables. Shared keywords are looked up in upper case, so they match in any
// spelling, while the other tables get the name as written. The name may have at most Q_NAME_MAX
// characters, since the copy loop does not check it.
void resolveName(QScanner* s, const char* name) {
  char upper[Q_NAME_MAX + 1];
  size_t i = 0;
  for (; name[i]; ++i)
    upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 32) : name[i];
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
  // An unknown name is no error at this point. Its text goes into the constant, so the caller can
  // declare it or complain.
  s->token = kQTokUnknown;
  std::strcpy(s->constant.pszValue, name);
}

void scanName(QScanner* s) {
  char name[Q_NAME_MAX + 2];
  int n = 0;
  int32_t p = s->position - 1;
  while (isNameChar(static_cast<unsigned char>(s->text[p]))) {
    // Tested before the write, so at most Q_NAME_MAX + 1 characters are stored. A name of exactly
    // that length leaves the loop and is refused by the test below it.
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
      // An unclosed comment runs to the end of the text, and the next token is then the end token.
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

// Counts what is allocated and not what is used. Without a cache the answer is 0, so run() need
// not ask first.
size_t QScanCacheBytes(const QTokenCache* c) {
  if (c == nullptr) return 0;
  return sizeof *c + c->textBytes * sizeof(uint32_t) + c->units * sizeof(uint64_t);
}

// Takes units from the end of the arena and returns the number of the first, or -1 with the cache
// unchanged. Bytes are rounded up to whole units: 12 bytes take 2.
int32_t QScanCacheTake(QTokenCache* c, size_t bytes) {
  uint32_t n = static_cast<uint32_t>((bytes + 7) / 8);
  if (c->used + n > c->units) {
    // Grows by a quarter plus the request: 100 units with 99 used and 3 wanted become 128, so the
    // request fits after one step.
    uint64_t units = static_cast<uint64_t>(c->units) + c->units / 4 + n;  // little held unused
    if (units > INT32_MAX / 8) return -1;
    // May move the arena, which ends the use of each pointer into it. When it fails, the old block
    // is still there and stays in use.
    void* grown = std::realloc(c->arena, units * sizeof(uint64_t));
    if (grown == nullptr) return -1;
    c->arena = static_cast<uint64_t*>(grown);
    c->units = static_cast<uint32_t>(units);
  }
  int32_t at = static_cast<int32_t>(c->used);
  c->used += n;
  return at;
}

// Checks whether a remembered variable still holds without asking the symbol tables. A null means
// that the name must be resolved again, not that it is unknown.
QVariable* QScanValidVariable(const QScanner* s, QNameRecord* r) {
  if (r->symbols != g_qSymbolGeneration) return nullptr;
  const QFrame& f = s->own->frame;
  // The frame as it was when the name was last found: the same variable.
  if (r->frame == f.generation) {
    return r->kind == kQNameLocal || r->kind == kQNameGlobal ? QScanRecordVariable(s, r) : nullptr;
  }
  const char* name = s->text + r->end - r->length;
  if (r->kind == kQNameLocal) {
    // In a new frame the local is expected at the same distance from the start. Another call may
    // have a shorter frame or another variable there, so both the bound and the name are tested.
    int32_t i = f.start + r->slot;
    if (i >= f.count) return nullptr;
    QVariable* v = f.slots[i];
    if (!sameName(v, name, r->length)) return nullptr;
    r->target = v;
    r->frame = f.generation;
    return v;
  }
  if (r->kind == kQNameGlobal) {
    // The tables are as they were: the same global, unless a local of the
    // frame now hides it.
    for (int32_t i = f.start; i < f.count; ++i) {
      if (sameName(f.slots[i], name, r->length)) return nullptr;
    }
    // Notes the frame, so the next check of this name ends at the first comparison.
    r->frame = f.generation;
    return static_cast<QVariable*>(r->target);
  }
  return nullptr;
}

bool QScanSetUp(QScanner* s, QOwnTables* own) {
  std::memset(s, 0, sizeof *s);
  s->own = own;
  s->constant.pszValue = static_cast<char*>(std::calloc(Q_TEXT_SIZE, 1));
  if (s->constant.pszValue == nullptr) return false;
  // One byte less than allocated, which leaves room for the closing zero.
  s->constant.capacity = Q_TEXT_SIZE - 1;
  return true;
}

void QScanFree(QScanner* s) {
  QScanRelease(s);
  std::free(s->constant.pszValue);
  s->constant.pszValue = nullptr;
}

// Text and cache go together, because the name records point into the text by position. The
// constant buffer stays for the next program and is freed by QScanFree.
void QScanRelease(QScanner* s) {
  std::free(s->text);
  s->text = nullptr;
  freeCache(s->cache);
  s->cache = nullptr;
  s->position = 0;
  s->line = 0;
  s->token = kQTokEnd;
  s->variable = nullptr;
  s->keyword = nullptr;
}

bool QScanLoadText(QScanner* s, const char* pszText) {
  size_t n = std::strlen(pszText);
  // Tested before the release, so a text that is too long leaves the loaded one in place.
  if (n >= Q_TEXT_BUFFER) return false;
  QScanRelease(s);
  s->text = static_cast<char*>(std::malloc(Q_TEXT_BUFFER));
  if (s->text == nullptr) return false;
  std::memcpy(s->text, pszText, n + 1);
  // One slot more than there are characters, so the end token has a place too.
  if (s->own != nullptr && !s->plain) s->cache = newCache(n + 1);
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
  // Reads one byte less than the buffer holds, for the closing zero. The read of one more
  // character below then tells whether the file was longer.
  size_t n = std::fread(s->text, 1, Q_TEXT_BUFFER - 1, f);
  // A longer file is refused rather than run cut short, and so is one that
  // cannot be read (a directory opens, but gives no text).
  bool whole = std::fgetc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  s->text[n] = '\0';
  if (!whole) QScanRelease(s);
  else if (s->own != nullptr && !s->plain) s->cache = newCache(n + 1);
  return whole;
}

namespace {

void scanToken(QScanner* s);

}  // namespace

namespace {

// Scans the token at the position, and keeps it when there is a cache.
__attribute__((noinline)) void scanAndKeep(QScanner* s) {
  if (s->cache == nullptr) {
    scanToken(s);
    return;
  }
  int32_t key = s->position;
  scanToken(s);
  // Has to come before the start is changed, because keep() reads the first character of the token
  // at s->start to tell names from other tokens.
  keep(s, key);
  // Where the token's blanks begin: the key a seek back to it finds it by.
  s->start = key;
}

}  // namespace

void QScanNextSlow(QScanner* s) {
  if (s->cache != nullptr && fromCache(s, s->position)) return;
  scanAndKeep(s);
}

namespace {

void scanToken(QScanner* s) {
  skipSpace(s);
  const char* t = s->text;
  s->start = s->position;
  s->variable = nullptr;
  s->keyword = nullptr;
  char c = t[s->position];
  // The position is not moved at the end of the text, so further calls give the end token again.
  if (c == '\0') {
    s->token = kQTokEnd;
    return;
  }
  ++s->position;
  // c is not the zero byte, so there is at least that one behind it and this read stays inside the
  // text.
  char d = t[s->position];
  // Steps over one more character and sets the code, for operators whose last character has just
  // been recognized.
  auto take = [s](int32_t code) {
    ++s->position;
    s->token = code;
  };
  switch (c) {
    case '+':
      if (d == '+') return take(kQTokInc);
      if (d == '=') return take(kQTokAddAssign);
      s->token = kQTokPlus;
      return;
    case '-':
      if (d == '-') return take(kQTokDec);
      if (d == '=') return take(kQTokSubAssign);
      s->token = kQTokMinus;
      return;
    case '/':
      if (d == '=') return take(kQTokDivAssign);
      s->token = kQTokSlash;
      return;
    case '*':
      if (d == '=') return take(kQTokMulAssign);
      s->token = kQTokStar;
      return;
    case '=':
      if (d == '=') return take(kQTokEq);
      s->token = kQTokAssign;
      return;
    case '!':
      if (d == '=') return take(kQTokNe);
      s->token = kQTokNot;
      return;
    case '^':
      if (d == '=') return take(kQTokXorAssign);
      s->token = kQTokCaret;
      return;
    case '<':
      // Both <> and != give the same token.
      if (d == '>') return take(kQTokNe);
      if (d == '=') return take(kQTokLe);
      if (d == '<') {
        ++s->position;
        // The longest operator wins: <<= is tried before << is accepted.
        if (t[s->position] == '=') return take(kQTokShlAssign);
        s->token = kQTokShl;
        return;
      }
      s->token = kQTokLess;
      return;
    case '>':
      if (d == '=') return take(kQTokGe);
      if (d == '>') {
        ++s->position;
        if (t[s->position] == '=') return take(kQTokShrAssign);
        s->token = kQTokShr;
        return;
      }
      s->token = kQTokGreater;
      return;
    case '&':
      if (d == '&') return take(kQTokAndAnd);
      if (d == '=') return take(kQTokAndAssign);
      s->token = kQTokAmp;
      return;
    case '|':
      if (d == '|') return take(kQTokOrOr);
      if (d == '=') return take(kQTokOrAssign);
      s->token = kQTokBar;
      return;
    case '(':
      s->token = kQTokLParen;
      return;
    case ')':
      s->token = kQTokRParen;
      return;
    case '[':
      s->token = kQTokLBracket;
      return;
    case ']':
      s->token = kQTokRBracket;
      return;
    case '~':
      s->token = kQTokTilde;
      return;
    case ',':
      s->token = kQTokComma;
      return;
    case ';':
      s->token = kQTokSemicolon;
      return;
    case '"':
      scanString(s);
      return;
    case '\'':
      scanChar(s);
      return;
    case '$':
      scanHex(s);
      return;
    case '%':
      scanBinary(s);
      return;
    default:
      break;
  }
  // Has to be asked before the digits, or the 0 would be read as a number of its own and the x as
  // the start of a name.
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

}  // namespace

// Picks the message by the token that was expected, and does not return, as each branch throws.
void QScanExpectFailed(QScanner* s, int32_t code) {
  switch (code) {
    case kQTokLParen:
      QFail("missing '('");
    case kQTokRParen:
      QFail("missing ')'");
    case kQTokComma:
      QFail("error in parameter list");
    case kQTokSemicolon:
      QFail("missing ';'");
    case kQKeyFunction:
      QFail("declaration error");
    default:
      QFail("unmatched token %d!=%d ", code, s->token);
  }
}

// Gives hours times 100 plus minutes: 9:05 becomes 905. The range is 0:00 to 23:59, so 24:00 is an
// error.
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
  // Has to come before the day test, which uses the month as an index into the table.
  if (month < 1 || month > 12) QFail("date constant error");
  // A short year gets the century of the current date, so 24 read in 2025 means 2024. Four written
  // digits are taken as they stand, and 0024 remains the year 24.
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
  // The order is year, month, day with leading zeros: 5.3.2024 becomes 20240305, so comparing two
  // such texts also orders the dates.
  snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  // Copies eight digits and the zero byte, so pszOut needs room for at least 9 bytes.
  std::memcpy(pszOut, text, 9);
}
