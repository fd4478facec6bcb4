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
  kQTokPlus = 1, kQTokMinus = 2, kQTokSlash = 3, kQTokStar = 4, kQTokAssign = 5,
  kQTokLParen = 6, kQTokRParen = 7, kQTokLess = 8, kQTokGreater = 9, kQTokEq = 10,
  kQTokNe = 11, kQTokLe = 12, kQTokGe = 13, kQTokAndAnd = 14, kQTokOrOr = 15,
  kQTokNot = 16, kQTokAmp = 22, kQTokBar = 23, kQTokCaret = 24, kQTokTilde = 25,
  kQTokShr = 26, kQTokShl = 27, kQTokInc = 28, kQTokDec = 29, kQTokAddAssign = 30,
  kQTokSubAssign = 31, kQTokMulAssign = 32, kQTokDivAssign = 33,
  kQTokAndAssign = 34, kQTokOrAssign = 35, kQTokXorAssign = 36,
  kQTokShrAssign = 37, kQTokShlAssign = 38, kQTokLBracket = 39,
  kQTokRBracket = 40, kQTokUnknown = 50, kQTokComma = 100, kQTokConstant = 200,
  kQTokVariable = 201, kQTokEnd = 900, kQTokSemicolon = 901,
};

struct QTokenCache;

struct QScanner {
  int32_t position;  // next unread character
  int32_t line;
  char* text;        // Q_TEXT_BUFFER bytes
  int32_t token;
  QValue constant;   // current constant; its buffer also holds unknown names
  QVariable* variable;
  QKeyword* keyword;
  int32_t start;     // where the current token began (or the blanks before it)
  QOwnTables* own;   // the interpreter's tables, for name resolution
  QTokenCache* cache;  // tokens scanned before, by position (none: scan every time)
};

// Allocates the buffers; false when memory is short.
bool QScanSetUp(QScanner* s, QOwnTables* own);
void QScanFree(QScanner* s);
// Loads a text or a file; false when the file cannot be opened or the
// text is longer than 32767 characters.
bool QScanLoadText(QScanner* s, const char* pszText);
bool QScanLoadFile(QScanner* s, const char* pszPath);
void QScanRelease(QScanner* s);

// Scans the token at the position. A token scanned before at the same
// position comes from the cache: the same code, end and constant, its name
// resolved again only when a table or frame changed since.
void QScanNext(QScanner* s);
void QScanExpect(QScanner* s, int32_t code);
bool QScanAccept(QScanner* s, int32_t code);
// Moves to a position and scans the token there.
void QScanSeek(QScanner* s, int32_t position);

// ---- token cache internals, for the fast expression path ----------------
// How a name kept in the cache resolved, and under which generations that
// still holds.
enum : uint8_t { kQNameKeyword, kQNameLocal, kQNameGlobal, kQNameUnknown };
struct QNameRecord {
  void* target;      // QKeyword or QVariable
  uint64_t symbols;  // g_qSymbolGeneration at resolution
  uint64_t frame;    // QFrame::generation when target was last found
  void* global;      // what the globals give for the name, under symbols (kQGlobalUnknown: not looked)
  int16_t slot;      // locals: the slot from the frame's start
  uint8_t kind;
  uint8_t length;    // of the name, which ends at end
  uint16_t end;      // (one of its places in the text)
  uint16_t next;     // 1 + unit of the next record in its chain, 0 for none
};
#define kQGlobalUnknown reinterpret_cast<void*>(1)
// The expression at a name cannot take the fast path.
#define Q_EXPR_SLOW 0xffff

#define Q_NAME_CHAINS 64
struct QTokenCache {
  uint16_t* slots;  // per position: 1 + first unit of its entry, 0 for none
  uint64_t* arena;  // 8-byte units
  uint32_t units;
  uint32_t used;
  uint16_t names[Q_NAME_CHAINS];  // one record per name: 1 + unit of a chain's first
};

// Takes room for bytes (in whole units); -1 when the arena is full.
int32_t QScanCacheTake(QTokenCache* c, size_t bytes);
inline void* QScanCacheUnit(QTokenCache* c, uint32_t unit) { return c->arena + unit; }
// The record of the name kept at key, or none; *pExpr (when asked for)
// receives where the expression starting there is noted: 1 + the unit of
// its fast form, 0 when not tried yet, Q_EXPR_SLOW.
QNameRecord* QScanNameAt(QScanner* s, int32_t key, uint16_t** pExpr = nullptr);
// The variable a local or global name still resolves to without scanning,
// or none (then only scanning it again tells).
QVariable* QScanValidVariable(const QScanner* s, QNameRecord* r);

// Date text to date value (YYYYMMDD into out, 9 bytes) and time text to
// time value; both stop the run with their messages.
void QDateFromText(const char* pszText, char* pszOut);
int32_t QTimeFromText(const char* pszText);

#endif  // QUORVI_ASSETS_LIB_Q_QSCAN_H_
