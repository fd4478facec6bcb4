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

struct QScanner {
  int32_t position;  // next unread character
  int32_t line;
  char* text;        // Q_TEXT_BUFFER bytes
  int32_t token;
  QValue constant;   // current constant; its buffer also holds unknown names
  QVariable* variable;
  QKeyword* keyword;
  int32_t start;     // where the current token began
  QOwnTables* own;   // the interpreter's tables, for name resolution
};

// Allocates the buffers; false when memory is short.
bool QScanSetUp(QScanner* s, QOwnTables* own);
void QScanFree(QScanner* s);
// Loads a text or a file; false when the file cannot be opened or the
// text is longer than 32767 characters.
bool QScanLoadText(QScanner* s, const char* pszText);
bool QScanLoadFile(QScanner* s, const char* pszPath);
void QScanRelease(QScanner* s);

void QScanNext(QScanner* s);
void QScanExpect(QScanner* s, int32_t code);
bool QScanAccept(QScanner* s, int32_t code);
// Moves to a position and scans the token there.
void QScanSeek(QScanner* s, int32_t position);

// Date text to date value (YYYYMMDD into out, 9 bytes) and time text to
// time value; both stop the run with their messages.
void QDateFromText(const char* pszText, char* pszOut);
int32_t QTimeFromText(const char* pszText);

#endif  // QUORVI_ASSETS_LIB_Q_QSCAN_H_
