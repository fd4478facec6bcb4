// Q source scanner: turns the program text into one token at a time, on
// demand, resolving every name while it scans it. Works in place on its
// text buffer; loops and calls move its position and scan again.
#ifndef QUORVI_ASSETS_LIB_Q_QSCAN_H_
#define QUORVI_ASSETS_LIB_Q_QSCAN_H_

#include <cstdint>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qsymbol.h"

// Buffer capacity of a program text (at most 32767 characters).
#define Q_TEXT_BUFFER 32768
#define Q_NAME_MAX 98

// Token codes.
enum {
  kQTokPlus = 1,
  kQTokMinus = 2,
  kQTokSlash = 3,
  kQTokStar = 4,
  kQTokAssign = 5,
  kQTokLParen = 6,
  kQTokRParen = 7,
  kQTokLess = 8,
  kQTokGreater = 9,
  kQTokEq = 10,
  kQTokNe = 11,
  kQTokLe = 12,
  kQTokGe = 13,
  kQTokAndAnd = 14,
  kQTokOrOr = 15,
  kQTokNot = 16,
  kQTokAmp = 22,
  kQTokBar = 23,
  kQTokCaret = 24,
  kQTokTilde = 25,
  kQTokShr = 26,
  kQTokShl = 27,
  kQTokInc = 28,
  kQTokDec = 29,
  kQTokAddAssign = 30,
  kQTokSubAssign = 31,
  kQTokMulAssign = 32,
  kQTokDivAssign = 33,
  kQTokAndAssign = 34,
  kQTokOrAssign = 35,
  kQTokXorAssign = 36,
  kQTokShrAssign = 37,
  kQTokShlAssign = 38,
  kQTokLBracket = 39,
  kQTokRBracket = 40,
  kQTokUnknown = 50,
  kQTokComma = 100,
  kQTokConstant = 200,
  kQTokVariable = 201,
  kQTokEnd = 900,
  kQTokSemicolon = 901,
};

struct QTokenCache;

struct QScanner {
  int32_t position;  // next unread character
  int32_t line;
  char* text;  // Q_TEXT_BUFFER bytes
  int32_t token;
  QValue constant;  // current constant; its buffer also holds unknown names
  QVariable* variable;
  QKeyword* keyword;
  int32_t start;       // where the current token began (or the blanks before it)
  QOwnTables* own;     // the interpreter's tables, for name resolution
  QTokenCache* cache;  // tokens scanned before, by position (none: scan every time)
  int32_t plain;       // keep no cache for the texts loaded from now on
};

// Allocates the buffers; false when memory is short.
bool QScanSetUp(QScanner* s, QOwnTables* own);
void QScanFree(QScanner* s);
// Loads a text or a file; false when the file cannot be opened or the
// text is longer than 32767 characters.
bool QScanLoadText(QScanner* s, const char* pszText);
bool QScanLoadFile(QScanner* s, const char* pszPath);
void QScanRelease(QScanner* s);

// ---- token cache internals, for the fast expression path ----------------
// How a name kept in the cache resolved, and under which generations that
// still holds.
enum : uint8_t { kQNameKeyword, kQNameLocal, kQNameGlobal, kQNameUnknown };
struct QNameRecord {
  void* target;      // QKeyword or QVariable
  uint64_t symbols;  // g_qSymbolGeneration at resolution
  uint64_t frame;    // QFrame::generation when target was last found
  void* global;  // what the globals give for the name, under symbols (kQGlobalUnknown: not looked)
  int16_t slot;  // locals: the slot from the frame's start
  uint8_t kind;
  uint8_t length;  // of the name, which ends at end
  uint16_t end;    // (one of its places in the text)
  uint32_t next;   // 1 + unit of the next record in its chain, 0 for none
};
#define kQGlobalUnknown reinterpret_cast<void*>(1)
// The expression at a name cannot take the fast path.
#define Q_EXPR_SLOW 0xffffffffu

#define Q_NAME_CHAINS 64
struct QTokenCache {
  uint32_t* slots;  // per position: 1 + first unit of its entry, 0 for none
  uint64_t* arena;  // 8-byte units; grows, so units are kept by number, not address
  uint32_t units;   // allocated
  uint32_t used;
  uint32_t textBytes;             // slots
  uint32_t names[Q_NAME_CHAINS];  // one record per name: 1 + unit of a chain's first
};

// Tags of entries: a token code, or one of these. An int, time or short
// constant has the tag minus its type code and its value as payload.
enum : int16_t {
  kQTagName = -1,    // payload: unit of its QNameRecord, and an expression note
  kQTagDouble = -2,  // payload: unit of the double
};
// A token kept under its position. A name's entry is followed by a unit
// whose first 32 bits note the expression that starts there.
struct QTokenEntry {
  uint16_t end;
  int16_t tag;
  union {
    int32_t payload;
    uint32_t record;  // names: unit of the QNameRecord
  };
};

// Bytes a cache holds (slots and arena as allocated); 0 for none.
size_t QScanCacheBytes(const QTokenCache* c);
// Takes room for bytes (in whole units), growing the arena (addresses of
// units taken before may change); -1 when memory is short.
int32_t QScanCacheTake(QTokenCache* c, size_t bytes);
inline void* QScanCacheUnit(QTokenCache* c, uint32_t unit) { return c->arena + unit; }
// The record of the name kept at key, or none; *pExpr (when asked for)
// receives where the expression starting there is noted: 1 + the unit of
// its fast form, 0 when not tried yet, Q_EXPR_SLOW.
inline QNameRecord* QScanNameAt(QScanner* s, int32_t key, uint32_t** pExpr = nullptr) {
  QTokenCache* c = s->cache;
  if (c == nullptr || key < 0) return nullptr;
  uint32_t slot = c->slots[key];
  if (slot == 0) return nullptr;
  QTokenEntry* e = reinterpret_cast<QTokenEntry*>(c->arena + (slot - 1u));
  if (e->tag != kQTagName) return nullptr;
  if (pExpr != nullptr) *pExpr = reinterpret_cast<uint32_t*>(e + 1);
  return reinterpret_cast<QNameRecord*>(c->arena + e->record);
}
// The variable of a local or global name's record in a frame of the layout
// it was found for: a local by its slot from the frame's start (frames of
// the same layout at other starts hold it there too), a global itself.
inline QVariable* QScanRecordVariable(const QScanner* s, const QNameRecord* r) {
  const QFrame& f = s->own->frame;
  return r->kind == kQNameLocal ? f.slots[f.start + r->slot] : static_cast<QVariable*>(r->target);
}
// The variable a local or global name still resolves to without scanning,
// or none (then only scanning it again tells).
QVariable* QScanValidVariable(const QScanner* s, QNameRecord* r);
inline QVariable* QScanKnownVariable(const QScanner* s, QNameRecord* r) {
  if (r->symbols == g_qSymbolGeneration && r->frame == s->own->frame.generation &&
      (r->kind == kQNameLocal || r->kind == kQNameGlobal)) {
    return QScanRecordVariable(s, r);
  }
  return QScanValidVariable(s, r);
}

// Date text to date value (YYYYMMDD into out, 9 bytes) and time text to
// time value; both stop the run with their messages.
void QDateFromText(const char* pszText, char* pszOut);
int32_t QTimeFromText(const char* pszText);

// Scans the token at the position. A token scanned before at the same
// position comes from the cache: the same code, end and constant, its name
// resolved again only when a table or frame changed since. The common
// cases are inline; the rest is QScanNextSlow.
void QScanNextSlow(QScanner* s);
inline void QScanNext(QScanner* s) {
  QTokenCache* c = s->cache;
  if (c != nullptr) {
    uint32_t slot = c->slots[s->position];
    if (slot != 0) {
      const QTokenEntry* e = reinterpret_cast<const QTokenEntry*>(c->arena + (slot - 1u));
      if (e->tag >= 0) {
        s->start = s->position;
        s->position = e->end;
        s->variable = nullptr;
        s->keyword = nullptr;
        s->token = e->tag;
        return;
      }
      if (e->tag == kQTagName) {
        const QNameRecord* r = reinterpret_cast<const QNameRecord*>(c->arena + e->record);
        if (r->symbols == g_qSymbolGeneration) {
          if (r->kind == kQNameKeyword) {
            s->start = s->position;
            s->position = e->end;
            s->variable = nullptr;
            s->keyword = static_cast<QKeyword*>(r->target);
            s->token = s->keyword->code;
            return;
          }
          if (r->frame == s->own->frame.generation && r->kind != kQNameUnknown) {
            s->start = s->position;
            s->position = e->end;
            s->variable = QScanRecordVariable(s, r);
            s->keyword = nullptr;
            s->token = kQTokVariable;
            return;
          }
        }
      }
    }
  }
  QScanNextSlow(s);
}

// Stops with the message for the expected code.
[[noreturn]] void QScanExpectFailed(QScanner* s, int32_t code);
inline void QScanExpect(QScanner* s, int32_t code) {
  if (s->token != code) QScanExpectFailed(s, code);
  QScanNext(s);
}
inline bool QScanAccept(QScanner* s, int32_t code) {
  if (s->token != code) return false;
  QScanNext(s);
  return true;
}
// Moves to a position and scans the token there.
inline void QScanSeek(QScanner* s, int32_t position) {
  s->position = position;
  QScanNext(s);
}

#endif  // QUORVI_ASSETS_LIB_Q_QSCAN_H_
