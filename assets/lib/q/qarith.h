// Q integer arithmetic: 32-bit two's complement that wraps, the checked
// division and remainder, shifts by width, and the compound operators on
// int-like values. Shared by the expression evaluator and its fast path.
#ifndef QUORVI_ASSETS_LIB_Q_QARITH_H_
#define QUORVI_ASSETS_LIB_Q_QARITH_H_

#include <cstdint>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qscan.h"

inline int32_t QWrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t QWrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t QWrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Stop with "Division by zero" for a zero divisor.
inline int32_t QSafeDiv(int32_t a, int32_t b) {
  if (b == 0) QFail("Division by zero");
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}
inline int32_t QSafeMod(int32_t a, int32_t b) {
  if (b == 0) QFail("Division by zero");
  if (b == -1) return 0;
  return a % b;
}

// Shifts of an int-like value of the given width (32, 16 or 8 unsigned).
inline int32_t QShiftRight(int32_t a, int32_t count, int bits) {
  count &= 0xff;
  if (bits == 8) return count >= 8 ? 0 : (a & 0xff) >> count;
  if (count >= bits) count = bits - 1;
  return a >> count;
}
inline int32_t QShiftLeft(int32_t a, int32_t count, int bits) {
  count &= 0xff;
  if (count >= bits) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(a) << count);
}

inline int QWidthOf(int type) {
  if (type == Q_TYPE_SHORT) return 16;
  if (type == Q_TYPE_BYTE) return 8;
  return 32;
}

inline int32_t QCutTo(int type, int32_t v) {
  if (type == Q_TYPE_SHORT) return static_cast<int16_t>(v);
  if (type == Q_TYPE_BYTE) return static_cast<uint8_t>(v);
  return v;
}

// Applies a compound operator (or ++/--) to an int-like value.
inline int32_t QApplyInt(int op, int type, int32_t a, int32_t b) {
  int bits = QWidthOf(type);
  int32_t r;
  switch (op) {
    case kQTokAddAssign:
    case kQTokInc:
      r = QWrapAdd(a, b);
      break;
    case kQTokSubAssign:
    case kQTokDec:
      r = QWrapSub(a, b);
      break;
    case kQTokMulAssign:
      r = QWrapMul(a, b);
      break;
    case kQTokDivAssign:
      r = QSafeDiv(a, b);
      break;
    case kQTokAndAssign:
      r = a & b;
      break;
    case kQTokOrAssign:
      r = a | b;
      break;
    case kQTokXorAssign:
      r = a ^ b;
      break;
    case kQTokShrAssign:
      r = QShiftRight(a, b, bits);
      break;
    case kQTokShlAssign:
      r = QShiftLeft(a, b, bits);
      break;
    default:
      QFail("operator not implemented on this data type");
  }
  return QCutTo(type, r);
}

// A comparison of two ints by its token.
inline bool QCompareInts(int op, int32_t x, int32_t y) {
  switch (op) {
    case kQTokLess:
      return x < y;
    case kQTokGreater:
      return x > y;
    case kQTokEq:
      return x == y;
    case kQTokNe:
      return x != y;
    case kQTokLe:
      return x <= y;
    default:
      return x >= y;
  }
}

// Stores n into a plain int value by an assignment operator, ++ or --.
// '=' takes the other fields of the one variable the value comes from,
// when it comes from one (from), as an assignment of its cell does.
inline void QStoreInt(QValue* v, int op, int32_t n, const QValue* from) {
  if (op != kQTokAssign) {
    v->iValue = QApplyInt(op, Q_TYPE_INT, v->iValue, n);
    return;
  }
  v->iValue = n;
  v->sValue = from != nullptr ? from->sValue : 0;
  v->bValue = from != nullptr ? from->bValue : 0;
  v->dValue = from != nullptr ? from->dValue : 0;
}

// Sums and products of doubles. Compilers may swap the operands of + and
// *, which gives the other operand's NaN when both are NaN (its sign shows
// in PRINT); these give the NaN of the first NaN operand whatever the
// code, so every path that computes the same value prints the same.
inline double QNaNOf(double a, double b, double r) {
  if (a != a) return a;
  if (b != b) return b;
  return r;
}
inline double QAddDouble(double a, double b) {
  double r = a + b;
  return r == r ? r : QNaNOf(a, b, r);
}
inline double QMulDouble(double a, double b) {
  double r = a * b;
  return r == r ? r : QNaNOf(a, b, r);
}

#endif  // QUORVI_ASSETS_LIB_Q_QARITH_H_
