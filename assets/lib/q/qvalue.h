// Q value cells: owned text buffers, initialisation by type, element
// sizes and the number conversions used by every operator.
#ifndef QUORVI_ASSETS_LIB_Q_QVALUE_H_
#define QUORVI_ASSETS_LIB_Q_QVALUE_H_

#include <cstddef>
#include <cstdint>

#include "assets/lib/q/q.h"

// Size of a fresh text buffer (capacity 512) and of a date buffer.
#define Q_TEXT_SIZE 513
#define Q_DATE_SIZE 13
// Longest text a cell holds (concatenation results are cut to it).
#define Q_TEXT_MAX 1027

inline bool QIsText(int type) { return type == Q_TYPE_CHAR || type == Q_TYPE_DATE; }
bool QIsNumeric(int type);  // int, short, byte, double, time
// Size of one element reached through a pointer of this type and level.
size_t QElementSize(int type, int level);

// Frees the owned text buffer and clears the whole cell.
void QValueFree(QValue* v);
// Gives the cell an owned buffer of at least size bytes (kept when large
// enough); the old text is kept. Stops with "out of memory".
void QValueReserve(QValue* v, size_t size);
// Copies a text into the owned buffer, growing it as needed.
void QValueSetText(QValue* v, const char* pszText, size_t len);
// Copies type, modifier, level and value of src into dst (text included).
void QValueCopy(QValue* dst, const QValue* src);

// Numbers of any cell. The int value of a text is 1 (a text is never 0);
// of a pointer, the address cut to 32 bits.
int32_t QIntValue(const QValue* v);
double QDoubleValue(const QValue* v);
// The pointer-width value used where an address is needed: a pointer's
// address, a text's buffer, or a number sign-extended.
intptr_t QAddrValue(const QValue* v);
// Truth by the cell's own type: texts by their first character.
bool QTruth(const QValue* v);

const char* QTypeName(int type);

#endif  // QUORVI_ASSETS_LIB_Q_QVALUE_H_
