/*
 * Parses and evaluates expressions straight from the scanner, leaving each result as a cell on the
 * interpreter's value stack. QExpression first offers the expression to its fast form, and
 * otherwise descends through term, factor and primary, which push operands that the operator
 * functions pop and replace. Anything that can be assigned is first described by a QPlace, so that
 * reading, storing and compound assignment share one path for variables, references and memory.
 * Errors leave through QFail, which does not return. The QOp functions near the end offer the same
 * operations to callers that do not parse.
 */
#include "assets/lib/q/qexpr.h"

#include <cstdlib>
#include <cstring>

#include "assets/lib/q/qaccess.h"
#include "assets/lib/q/qarith.h"
#include "assets/lib/q/qhost.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qfast.h"
#include "assets/lib/q/qops.h"
#include "assets/lib/q/qstmt.h"
#include "assets/lib/q/qvalue.h"

namespace {

using Place = QPlace;
constexpr QPlaceKind kVarPlain = kQPlaceVar;
constexpr QPlaceKind kVarPointer = kQPlacePointer;
constexpr QPlaceKind kRef = kQPlaceRef;
constexpr QPlaceKind kMem = kQPlaceMem;

// Moves an address by a byte count; wraps instead of overflowing, the
// result is checked when it is used.
void* offset(const void* base, int64_t bytes) {
  // Unsigned arithmetic makes this well defined: a negative byte count becomes a huge unsigned
  // number, and adding it wraps round to the lower address.
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(bytes));
}

// ---- places --------------------------------------------------------------

void* varStorage(QVariable* v) {
  QValue& val = v->value;
  switch (val.type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      return &val.iValue;
    case Q_TYPE_SHORT:
      return &val.sValue;
    case Q_TYPE_BYTE:
      return &val.bValue;
    case Q_TYPE_DOUBLE:
      return &val.dValue;
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE:
      // For texts the address is that of the buffer itself, not of a field in the variable, so it
      // goes stale when the variable gets another buffer. QOpAssign reads it again for that
      // reason.
      return val.pszValue;
    default:
      return nullptr;
  }
}

// Describes a whole variable as a place. A pointer variable is a place holding a pointer, a
// reference is the storage it refers to, with var cleared so nothing touches the reference itself,
// and a plain variable is its own storage.
Place varPlace(QVariable* v) {
  Place p{};
  p.type = v->value.type;
  p.var = v;
  if (v->value.modifier == Q_MOD_POINTER) {
    p.kind = kVarPointer;
    p.holdsPointer = true;
    p.level = v->value.level;
    p.addr = &v->value.pvValue;
  } else if (v->value.modifier == Q_MOD_REFERENCE) {
    p.kind = kRef;
    p.addr = v->value.pvValue;
    p.var = nullptr;
  } else {
    p.kind = kVarPlain;
    p.addr = varStorage(v);
  }
  return p;
}

// Describes memory reached by following a pointer steps times. Level 0 is a pointer straight to a
// value. For a pointer of level 1, one step finds another pointer (1 > 0) of level 0, while two
// steps find the value (1 > 1 is false).
Place memPlace(int type, int ptrLevel, int steps, void* addr, bool deref) {
  Place p{};
  p.kind = kMem;
  p.type = type;
  p.addr = addr;
  p.holdsPointer = ptrLevel > steps - 1;
  p.level = ptrLevel - steps;
  p.deref = deref;
  return p;
}

// Address of an element of a pointer or reference variable: its pointer
// plus index elements. A plain variable has no element size.
void* elementAddress(const QValue& val, int32_t index) {
  if (val.modifier != Q_MOD_POINTER && val.modifier != Q_MOD_REFERENCE) {
    QFail("unknown element size (internal)");
  }
  // The index is multiplied in 64 bits, so a large or negative one does not overflow: index -2
  // with elements of 4 bytes gives -8. No bounds are checked at this point.
  size_t esize = QElementSize(val.type, val.level);
  return offset(val.pvValue, static_cast<int64_t>(index) * static_cast<int64_t>(esize));
}

// An element is memory one step from the variable, like a dereference, but with deref false, so
// that compound applies the ordinary operator rules to it.
Place elementPlace(QVariable* v, int32_t index) {
  return memPlace(v->value.type, v->value.level, 1, elementAddress(v->value, index), false);
}

// Pushes the value of a place: variables and references as reference
// cells, pointers as pointer cells, memory as plain cells.
void pushPlace(QInterpreter* q, const Place& p) {
  if (p.holdsPointer) {
    void* ptr = p.kind == kVarPointer ? p.var->value.pvValue : QLoadPointer(p.addr);
    QStackPointer(q, ptr, p.type, p.level);
    return;
  }
  switch (p.kind) {
    case kVarPlain: {
      // The value is copied first and the cell then marked as a reference to the variable's
      // storage. That mark lets QAssignVariable bind a reference to this variable later.
      QValue* c = QStackReserve(q, p.type, Q_MOD_PLAIN);
      QValueCopy(c, &p.var->value);
      c->modifier = Q_MOD_REFERENCE;
      c->pvValue = p.addr;
      return;
    }
    case kRef: {
      QValue* c = QStackReserve(q, p.type, Q_MOD_PLAIN);
      QLoadReferenced(p.type, p.addr, c);
      c->type = p.type;
      c->modifier = Q_MOD_REFERENCE;
      c->pvValue = p.addr;
      return;
    }
    default: {
      // The cell stays plain and keeps no address, so an array element or dereferenced value can
      // be read but QAssignVariable will not bind a reference to it. The type comes from the
      // loaded value, not from the place.
      QValue tmp{};
      QLoadScalar(p.type, p.addr, &tmp);
      QValue* c = QStackReserve(q, tmp.type, Q_MOD_PLAIN);
      c->iValue = tmp.iValue;
      c->sValue = tmp.sValue;
      c->bValue = tmp.bValue;
      c->dValue = tmp.dValue;
      return;
    }
  }
}

// Stores through a pointer or into an element: the source type must be
// the pointer's type. Texts are copied into the buffer reached, cut at
// its end.
void storeMem(const Place& p, const QValue* src) {
  if (src->type != p.type) QFail("type mismatch error");
  bool text = QIsText(p.type) && src->modifier != Q_MOD_POINTER;
  if (p.holdsPointer) {
    // A text assigned where a pointer stands goes into the buffer that pointer reaches; the
    // pointer itself stays as it was. Only a pointer source replaces it, further down.
    if (text) {
      QStoreText(QLoadPointer(p.addr),
                 src->modifier == Q_MOD_REFERENCE && src->pszValue == nullptr ? "" : src->pszValue);
      return;
    }
    QStorePointer(p.addr, reinterpret_cast<void*>(QAddrValue(src)));
    return;
  }
  if (text) {
    QStoreText(p.addr, src->pszValue != nullptr ? src->pszValue : "");
    return;
  }
  QStoreScalar(p.type, p.addr, src);
}

// Applies a compound operator to doubles. The caller passes 1.0 as b for ++ and --. An operator
// without a case here stops the run, as does a zero divisor.
double applyDouble(int op, double a, double b) {
  switch (op) {
    case kQTokAddAssign:
    case kQTokInc:
      return QAddDouble(a, b);
    case kQTokSubAssign:
    case kQTokDec:
      return a - b;
    case kQTokMulAssign:
      return QMulDouble(a, b);
    case kQTokDivAssign:
      if (b == 0.0) QFail("Division by zero");
      return a / b;
    default:
      QFail("arithmetical expression error");
  }
}

// Pushes an integer result as a cell of its own type, cutting it to the width of SHORT or BYTE;
// other types go through QStackInt under the type given.
void pushIntLike(QInterpreter* q, int type, int32_t v) {
  if (type == Q_TYPE_SHORT) QStackShort(q, static_cast<int16_t>(v));
  else if (type == Q_TYPE_BYTE) QStackByte(q, static_cast<uint8_t>(v));
  else QStackInt(q, type, v);
}

// Moves a pointer by n elements, not bytes: adding 3 to a pointer whose elements take 4 bytes
// moves it by 12. Only adding and subtracting make sense for an address, so other operators fail
// before anything changes.
void* movePointer(int op, void* p, int type, int level, int32_t n) {
  if (op != kQTokAddAssign && op != kQTokSubAssign && op != kQTokInc && op != kQTokDec) {
    QFail("operator not implemented on this data type");
  }
  int64_t step = static_cast<int64_t>(QElementSize(type, level)) * n;
  bool back = op == kQTokSubAssign || op == kQTokDec;
  return offset(p, back ? -step : step);
}

// Compound assignment on a place. src is null for ++ and --.
void compound(const Place& p, int op, const QValue* src) {
  // n serves integers and pointer steps only. The double cases read src again as a double, since g
  // += 0.5 taken through n would lose its fraction.
  int32_t n = src != nullptr ? QIntValue(src) : 1;
  if (p.deref) {
    if (op != kQTokAddAssign && op != kQTokSubAssign && op != kQTokInc && op != kQTokDec) {
      QFail("operator not implemented on this data type");
    }
    if (p.type < Q_TYPE_INT || p.type > Q_TYPE_BYTE) QFail("pointer expression error");
    if (p.holdsPointer) return;
    QValue cur{};
    QLoadScalar(p.type, p.addr, &cur);
    if (p.type == Q_TYPE_DOUBLE) {
      double d = src != nullptr ? QDoubleValue(src) : 1.0;
      cur.dValue =
          (op == kQTokSubAssign || op == kQTokDec) ? cur.dValue - d : QAddDouble(cur.dValue, d);
    } else {
      // A dereferenced text is handled as a single character, so the arithmetic is that of a BYTE.
      int t = QIsText(p.type) ? Q_TYPE_BYTE : p.type;
      int32_t v =
          QApplyInt(op == kQTokDec || op == kQTokSubAssign ? kQTokSubAssign : kQTokAddAssign, t,
                    QIntValue(&cur), n);
      // QStoreScalar is given the place's type, so the result is put into the field of each
      // integer width and whichever one it uses is right.
      cur.iValue = v;
      cur.sValue = static_cast<int16_t>(v);
      cur.bValue = static_cast<uint8_t>(v);
    }
    QStoreScalar(p.type, p.addr, &cur);
    return;
  }
  if (p.holdsPointer) {
    void* cur = p.kind == kVarPointer ? p.var->value.pvValue : QLoadPointer(p.addr);
    void* moved = movePointer(op, cur, p.type, p.level, n);
    if (p.kind == kVarPointer) p.var->value.pvValue = moved;
    else QStorePointer(p.addr, moved);
    return;
  }
  // Tested after the pointer case, because a pointer to a text or a time may be moved although
  // such a value cannot be computed with.
  if (QIsText(p.type) || p.type == Q_TYPE_TIME || p.type == Q_TYPE_VOID) {
    QFail("operator not implemented on this data type");
  }
  // A plain variable is changed directly in the field of its type. References and elements go the
  // longer way below: load, compute, store.
  if (p.kind == kVarPlain) {
    QValue& v = p.var->value;
    switch (p.type) {
      case Q_TYPE_INT:
        v.iValue = QApplyInt(op, p.type, v.iValue, n);
        return;
      case Q_TYPE_SHORT:
        v.sValue = static_cast<int16_t>(QApplyInt(op, p.type, v.sValue, n));
        return;
      case Q_TYPE_BYTE:
        v.bValue = static_cast<uint8_t>(QApplyInt(op, p.type, v.bValue, n));
        return;
      default:
        v.dValue = applyDouble(op, v.dValue, src != nullptr ? QDoubleValue(src) : 1.0);
        return;
    }
  }
  QValue cur{};
  QLoadScalar(p.type, p.addr, &cur);
  if (p.type == Q_TYPE_DOUBLE) {
    cur.dValue = applyDouble(op, cur.dValue, src != nullptr ? QDoubleValue(src) : 1.0);
  } else {
    int32_t v = QApplyInt(op, p.type, QIntValue(&cur), n);
    cur.iValue = v;
    cur.sValue = static_cast<int16_t>(v);
    cur.bValue = static_cast<uint8_t>(v);
  }
  QStoreScalar(p.type, p.addr, &cur);
}

// ---- operators -------------------------------------------------------------

bool isPointerCell(const QValue* v) { return v->modifier == Q_MOD_POINTER; }

// Days since 1970-01-01 of a YYYYMMDD text. Counted on the calendar, as
// whole local midnights without daylight saving are, but with no limit of
// a 32-bit time_t. Months and days out of range carry over as in mktime.
long long dayNumber(const char* t) {
  char part[5];
  std::memcpy(part, t, 4);
  part[4] = '\0';
  long long y = std::atoi(part);
  std::memcpy(part, t + 4, 2);
  part[2] = '\0';
  long long m = std::atoi(part) - 1;
  std::memcpy(part, t + 6, 2);
  part[2] = '\0';
  long long d = std::atoi(part);
  // Rounds down for negative months as well. Month 13 gives m = 12 and carry 1, so January of the
  // next year; month 00 gives m = -1 and carry -1, so December of the year before.
  long long carry = m >= 0 ? m / 12 : -((11 - m) / 12);
  y += carry;
  m -= carry * 12;  // 0 (January) to 11
  // Days from the civil date, with the year starting in March.
  if (m < 2) --y;
  // Division in C++ cuts toward zero, so negative years are shifted by 399 first. This keeps yoe
  // in the range 0 to 399.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  // Day of a year that starts in March, where a leap day falls at the very end: March 1 gives 0
  // and April 1 gives (153 + 2) / 5 = 31.
  long long doy = (153 * (m < 2 ? m + 10 : m - 2) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 19700101 the shifted year is 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0. From 20240228 to 20240301 the result grows by 2, counting the
  // leap day.
  return era * 146097 + doe - 719468;
}

// Adds or subtracts the two top cells and pushes the result. The right operand was pushed last, so
// it is popped first; the order matters for subtraction and for joining texts. There is no
// conversion between types: apart from a pointer moved by an INT, both sides must have the same
// type.
void additive(QInterpreter* q, int op) {
  QValue* b = QStackPop(q);
  QValue* a = QStackPop(q);
  if (isPointerCell(a) || isPointerCell(b)) {
    // Only a pointer moved by an int: a pointer and a pointer, or a number
    // and an address, give no meaningful value.
    if (!isPointerCell(a) || isPointerCell(b) || b->type != Q_TYPE_INT) {
      if (a->type != b->type) QFail("different types in expression");
      QFail("type expression error");
    }
    int32_t n = QIntValue(b);
    void* moved = movePointer(op == kQTokPlus ? kQTokAddAssign : kQTokSubAssign, a->pvValue,
                              a->type, a->level, n);
    QStackPointer(q, moved, a->type, a->level);
    return;
  }
  if (a->type != b->type) QFail("different types in expression");
  int type = a->type;
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_SHORT:
    case Q_TYPE_BYTE: {
      int32_t x = QIntValue(a), y = QIntValue(b);
      // The sum is formed in 32 bits with wrapping and then cut to the operands' type, so a BYTE
      // plus a BYTE stays a BYTE.
      pushIntLike(q, type, QCutTo(type, op == kQTokPlus ? QWrapAdd(x, y) : QWrapSub(x, y)));
      return;
    }
    case Q_TYPE_DOUBLE: {
      double x = a->dValue, y = b->dValue;
      QStackDouble(q, op == kQTokPlus ? QAddDouble(x, y) : x - y);
      return;
    }
    case Q_TYPE_CHAR: {
      if (op != kQTokPlus) QFail("type expression error");
      char work[Q_TEXT_MAX + 1];
      size_t la = strnlen(a->pszValue, Q_TEXT_MAX);
      // The second text gets only the room the first leaves, so the joined text never exceeds
      // Q_TEXT_MAX and what does not fit is dropped without an error.
      size_t lb = strnlen(b->pszValue, Q_TEXT_MAX - la);
      std::memcpy(work, a->pszValue, la);
      std::memcpy(work + la, b->pszValue, lb);
      QStackText(q, Q_TYPE_CHAR, work, la + lb);
      return;
    }
    case Q_TYPE_DATE: {
      if (op != kQTokMinus) QFail("type expression error");
      // The difference of two dates is a number of days, pushed as an INT, negative when the first
      // date is earlier.
      long long diff = dayNumber(a->pszValue) - dayNumber(b->pszValue);
      QStackInt(q, Q_TYPE_INT, static_cast<int32_t>(diff));
      return;
    }
    case Q_TYPE_TIME: {
      if (op != kQTokMinus) QFail("type expression error");
      // Each minute count fits an int; their difference wraps.
      int32_t x = a->iValue, y = b->iValue;
      // Times are numbers of the form HHMM and the result is in minutes: 1030 - 945 is 630 - 585,
      // which is 45.
      QStackInt(q, Q_TYPE_INT, QWrapSub(x / 100 * 60 + x % 100, y / 100 * 60 + y % 100));
      return;
    }
    default:
      QFail("type expression error");
  }
}

// Works like additive on the two top cells, but pointers are refused altogether. A zero divisor is
// checked here only for doubles; integer division and MOD leave it to QSafeDiv and QSafeMod.
void multiplicative(QInterpreter* q, int op) {
  QValue* b = QStackPop(q);
  QValue* a = QStackPop(q);
  if (a->type != b->type) QFail("different types in expression");
  if (isPointerCell(a) || isPointerCell(b)) QFail("error in numerical expression");
  int type = a->type;
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_SHORT:
    case Q_TYPE_BYTE: {
      int32_t x = QIntValue(a), y = QIntValue(b);
      int32_t r = op == kQTokStar    ? QWrapMul(x, y)
                  : op == kQTokSlash ? QSafeDiv(x, y)
                                     : QSafeMod(x, y);
      pushIntLike(q, type, QCutTo(type, r));
      return;
    }
    case Q_TYPE_DOUBLE: {
      double x = a->dValue, y = b->dValue;
      if (op == kQKeyMod) QFail("illegal operation on float type");
      if (op == kQTokSlash && y == 0.0) QFail("Division by zero");
      QStackDouble(q, op == kQTokStar ? QMulDouble(x, y) : x / y);
      return;
    }
    default:
      QFail("error in numerical expression");
  }
}

// Reduces every type to a three-way result c and then reads the operator from it. If either side
// is a pointer, the addresses are compared, never what they point to.
bool compareValues(int op, const QValue* a, const QValue* b) {
  if (a->type != b->type) QFail("differnt types in condition");
  int c;
  if (isPointerCell(a) || isPointerCell(b)) {
    intptr_t x = QAddrValue(a), y = QAddrValue(b);
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    switch (a->type) {
      case Q_TYPE_CHAR:
      case Q_TYPE_DATE:
        c = std::strcmp(a->pszValue, b->pszValue);
        break;
      case Q_TYPE_DOUBLE:
        c = a->dValue < b->dValue ? -1 : a->dValue > b->dValue ? 1 : 0;
        break;
      case Q_TYPE_INT:
      case Q_TYPE_TIME:
      case Q_TYPE_SHORT:
      case Q_TYPE_BYTE: {
        int32_t x = QIntValue(a), y = QIntValue(b);
        c = x < y ? -1 : x > y ? 1 : 0;
        break;
      }
      default:
        QFail("void type in condition");
    }
  }
  // A NaN is neither less nor greater, so c is 0 and would pass as equal. This test comes before
  // the switch so that f == f is false and f != f is true for a NaN.
  if (a->type == Q_TYPE_DOUBLE && !isPointerCell(a) &&
      (a->dValue != a->dValue || b->dValue != b->dValue)) {
    return op == kQTokNe;  // NaN compares unequal to everything
  }
  switch (op) {
    case kQTokLess:
      return c < 0;
    case kQTokGreater:
      return c > 0;
    case kQTokEq:
      return c == 0;
    case kQTokNe:
      return c != 0;
    case kQTokLe:
      return c <= 0;
    default:
      return c >= 0;
  }
}

// VOID lies just outside the accepted range of type codes, so a call without a result cannot serve
// as a condition.
bool truthOf(const QValue* v) {
  if (v->type < Q_TYPE_INT || v->type > Q_TYPE_BYTE) QFail("void type in condition");
  return QTruth(v);
}

bool isAndToken(int t) { return t == kQTokAndAnd; }
// Pops two integer cells of the same type and pushes a result of that type. The type mismatch is
// reported before the check for allowed types, so the order of these tests decides which message a
// program sees.
void bitwise(QInterpreter* q, int op) {
  QValue* b = QStackPop(q);
  QValue* a = QStackPop(q);
  if (a->type != b->type) QFail("differnt types in condition");
  bool shift = op == kQTokShr || op == kQTokShl;
  int type = a->type;
  if ((type != Q_TYPE_INT && type != Q_TYPE_SHORT && type != Q_TYPE_BYTE) || isPointerCell(a) ||
      isPointerCell(b)) {
    QFail(shift ? "illegal type in bitshift operation" : "illegal type in bitwise operation");
  }
  int32_t x = QIntValue(a), y = QIntValue(b);
  int32_t r;
  switch (op) {
    case kQTokAmp:
      r = x & y;
      break;
    case kQTokBar:
      r = x | y;
      break;
    case kQTokCaret:
      r = x ^ y;
      break;
    case kQTokShr:
      // A BYTE is shifted as 8 bits, SHORT and INT as 32. A SHORT is brought back to its own width
      // by QCutTo at the end.
      r = QShiftRight(x, y, type == Q_TYPE_BYTE ? 8 : 32);
      break;
    default:
      r = QShiftLeft(x, y, type == Q_TYPE_BYTE ? 8 : 32);
      break;
  }
  pushIntLike(q, type, QCutTo(type, r));
}

void factor(QInterpreter* q);
void primary(QInterpreter* q);

// Binds tighter than every operator handled in QExpression, and groups from the left: 100 / 5 * 2
// is 20 * 2. The operator is kept in op because scanning on replaces the token.
void term(QInterpreter* q) {
  QScanner* s = &q->scanner;
  factor(q);
  while (s->token == kQTokStar || s->token == kQTokSlash || s->token == kQKeyMod) {
    int op = s->token;
    QScanNext(s);
    factor(q);
    multiplicative(q, op);
  }
}

// Pointer operand of a dereference: its cell values and, for a variable
// followed by ++ or --, the variable to move afterwards.
struct DerefOperand {
  void* ptr;
  int type;
  int level;
  // Null when nothing is to be moved; moveOp has a meaning only when this is set.
  QVariable* moveVar;
  int moveOp;
};

// Finds the pointer that a run of stars works on. A bare variable is read directly, with a ++ or
// -- after it merely noted; a parenthesised or prefixed form is evaluated, and its cell must be a
// pointer.
DerefOperand derefOperand(QInterpreter* q) {
  QScanner* s = &q->scanner;
  DerefOperand d{};
  if (s->token == kQTokLParen) {
    QScanNext(s);
    QExpression(q);
    QScanExpect(s, kQTokRParen);
  } else if (s->token == kQTokInc || s->token == kQTokDec) {
    primary(q);
  } else if (s->token == kQTokVariable) {
    QVariable* v = s->variable;
    if (v->value.type == Q_TYPE_NONE) QFail("undefined identifier '%s'\n", v->pszName);
    if (v->value.modifier != Q_MOD_POINTER) QFail("illegal use of dereference operator");
    QScanNext(s);
    // The pointer is copied before any move, so *p++ works on the element p pointed to beforehand.
    d.ptr = v->value.pvValue;
    d.type = v->value.type;
    d.level = v->value.level;
    if (s->token == kQTokInc || s->token == kQTokDec) {
      if (v->kind == Q_KIND_CONSTANT) QFail("illegal constant assignment");
      d.moveVar = v;
      d.moveOp = s->token;
      QScanNext(s);
    }
    return d;
  } else {
    QFail("illegal use of dereference operator");
  }
  QValue* c = QStackPop(q);
  if (c->modifier != Q_MOD_POINTER) QFail("illegal use of dereference operator");
  d.ptr = c->pvValue;
  d.type = c->type;
  d.level = c->level;
  return d;
}

// '*' run at the current token, then its operand. prefixOp is ++ or -- of
// a prefix form (0 for none).
void dereference(QInterpreter* q, int prefixOp) {
  QScanner* s = &q->scanner;
  int count = 0;
  while (s->token == kQTokStar || s->token == kQKeyPointer) {
    ++count;
    QScanNext(s);
  }
  DerefOperand d = derefOperand(q);
  // One star needs level 0, two stars need level 1. With a plain INT pointer, **p has level 0 < 1
  // and fails before memory is read.
  if (d.level < count - 1) QFail("too many dereference operators");
  if (d.type < Q_TYPE_VOID || d.type > Q_TYPE_BYTE) QFail("pointer datatype error");
  void* addr = d.ptr;
  // Follows all stars but the last, which the place itself stands for. Each address is checked
  // before it is read, so a null in the middle of a chain is reported too.
  for (int i = 1; i < count; ++i) {
    if (addr == nullptr) QFail("null pointer");
    addr = QLoadPointer(addr);
  }
  if (addr == nullptr) QFail("null pointer");
  Place p = memPlace(d.type, d.level, count, addr, true);
  // With a prefix operator the value reached is changed, not the pointer: ++*p adds one to what p
  // points to.
  if (prefixOp != 0) {
    compound(p, prefixOp, nullptr);
  } else if (s->token == kQTokAssign) {
    QScanNext(s);
    // The target address is settled by now, so a right side that moves the pointer does not change
    // where the value is stored.
    QValue* src = QExpressionValue(q);
    storeMem(p, src);
  } else if (s->token == kQTokAddAssign || s->token == kQTokSubAssign) {
    int op = s->token;
    QScanNext(s);
    QValue* src = QExpressionValue(q);
    compound(p, op, src);
  }
  pushPlace(q, p);
  // The move comes last: *p++ = 5 stores at the old address, pushes the stored value, then steps p
  // by one element. The pointer is read again here, so a change the right side made to p is kept.
  if (d.moveVar != nullptr) {
    QValue& v = d.moveVar->value;
    v.pvValue = movePointer(d.moveOp, v.pvValue, v.type, v.level, 1);
  }
}

// Handles & before a variable or an element; other operands are refused. Taking the address of a
// pointer variable adds one level, so the limit is checked first, while the address of an element
// keeps the variable's level. The element case returns early, so an indexed reference is accepted
// where a bare one is not.
void addressOf(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  if (s->token != kQTokVariable) QFail("Syntax error");
  QVariable* v = s->variable;
  if (v->value.type == Q_TYPE_NONE) QFail("undefined identifier '%s'\n", v->pszName);
  QScanNext(s);
  QValue& val = v->value;
  if (s->token == kQTokLBracket) {
    QScanNext(s);
    int32_t index = QExpressionInt(q);
    QScanExpect(s, kQTokRBracket);
    QStackPointer(q, elementAddress(val, index), val.type, val.level);
    return;
  }
  if (val.modifier == Q_MOD_REFERENCE) QFail("pointer to refernces not supported");
  if (val.modifier == Q_MOD_POINTER) {
    if (val.level >= Q_MAX_LEVEL) QFail("too many dereference operators");
    QStackPointer(q, &val.pvValue, val.type, val.level + 1);
    return;
  }
  QStackPointer(q, varStorage(v), val.type, 0);
}

// Reads the modifiers of a cast or declaration: 0, pointer with level, or
// reference.
}  // namespace

// The first star makes a pointer of level 0 and each further one adds a level, so INT ** has level
// 1. Without modifiers the scanner does not move and the result is plain with level 0.
void QReadModifiers(QScanner* s, int* modifier, int* level) {
  *modifier = Q_MOD_PLAIN;
  *level = 0;
  for (;;) {
    if (s->token == kQKeyReference || s->token == kQTokAmp) {
      *modifier = Q_MOD_REFERENCE;
    } else if (s->token == kQKeyPointer || s->token == kQTokStar) {
      if (*modifier == Q_MOD_POINTER) {
        if (++*level > Q_MAX_LEVEL) QFail("too many dereference operators");
      }
      *modifier = Q_MOD_POINTER;
    } else {
      return;
    }
    QScanNext(s);
  }
}

namespace {

// Entered with the scanner on the type name after '('. Its token code doubles as the type code.
// The operand is a single factor, so (SHORT) a + b converts a alone and then adds.
void cast(QInterpreter* q) {
  QScanner* s = &q->scanner;
  int type = s->token;
  QScanNext(s);
  int modifier, level;
  QReadModifiers(s, &modifier, &level);
  QScanExpect(s, kQTokRParen);
  factor(q);
  QValue* v = QStackPop(q);
  if (modifier == Q_MOD_POINTER) {
    QStackPointer(q, reinterpret_cast<void*>(QAddrValue(v)), type, level);
    return;
  }
  if (modifier == Q_MOD_REFERENCE) {
    // Takes the operand as an address and makes a reference cell for what lies there, with the
    // value loaded at once, so the result reads and binds like a variable.
    void* addr = reinterpret_cast<void*>(QAddrValue(v));
    QValue* c = QStackReserve(q, type, Q_MOD_PLAIN);
    QLoadReferenced(type, addr, c);
    c->type = type;
    c->modifier = Q_MOD_REFERENCE;
    c->pvValue = addr;
    return;
  }
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      QStackInt(q, type, QIntValue(v));
      return;
    case Q_TYPE_SHORT:
      QStackShort(q, static_cast<int16_t>(QIntValue(v)));
      return;
    case Q_TYPE_BYTE:
      QStackByte(q, static_cast<uint8_t>(QIntValue(v)));
      return;
    case Q_TYPE_DOUBLE:
      QStackDouble(q, QDoubleValue(v));
      return;
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE: {
      // Only a text turns into CHAR or DATE; a number is not formatted. The text is copied to a
      // local buffer, since its cell is already popped when the result is pushed.
      if (!QIsText(v->type) || v->modifier == Q_MOD_POINTER) QFail("type mismatch");
      char work[Q_TEXT_MAX + 1];
      size_t n = strnlen(v->pszValue, Q_TEXT_MAX);
      std::memcpy(work, v->pszValue, n);
      QStackText(q, type, work, n);
      return;
    }
    default:
      QStackVoid(q);
      return;
  }
}

// A variable primary: optional index, then an assignment operator or
// ++/--, then its value. prefixOp is a ++ or -- written before it.
void variable(QInterpreter* q, int prefixOp) {
  QScanner* s = &q->scanner;
  QVariable* v = s->variable;
  if (v->value.type == Q_TYPE_NONE) QFail("undefined identifier '%s'\n", v->pszName);
  QScanNext(s);
  Place p;
  if (s->token == kQTokLBracket) {
    QScanNext(s);
    // The index is evaluated before the right side, so in arr[i] = i++ the element is chosen with
    // the old i.
    int32_t index = QExpressionInt(q);
    QScanExpect(s, kQTokRBracket);
    p = elementPlace(v, index);
  } else {
    p = varPlace(v);
  }
  // A prefix operator takes precedence over whatever follows, and its token is already behind the
  // scanner, hence the skip only for operators after the name.
  int op = prefixOp != 0 ? prefixOp : s->token;
  if (QIsAssignToken(op) || op == kQTokInc || op == kQTokDec) {
    // Checked before the right side runs, so an assignment to a constant fails without the side
    // effects of that expression.
    if (v->kind == Q_KIND_CONSTANT) QFail("illegal constant assignment");
    if (prefixOp == 0) QScanNext(s);
    const QValue* src = nullptr;
    if (op != kQTokInc && op != kQTokDec) src = QExpressionValue(q);
    QOpAssign(v, &p, op, src);
  }
  // Pushed after the store, so an assignment yields the new value and can itself be assigned: r =
  // x = n + 1 works. This holds for x++ too, which yields the increased value.
  pushPlace(q, p);
}

// Evaluates one operand: a group, a cast, a constant, a variable with its assignments, or a call.
// An opening parenthesis needs one more token to tell a cast from a group. What cannot start an
// operand ends in an error that names the case.
void primary(QInterpreter* q) {
  QNesting nesting(q);
  QScanner* s = &q->scanner;
  switch (s->token) {
    case kQTokLParen:
      QScanNext(s);
      if (QIsTypeToken(s->token)) {
        cast(q);
        return;
      }
      QExpression(q);
      QScanExpect(s, kQTokRParen);
      return;
    case kQTokConstant:
      // The constant is pushed before scanning on, because the next token may overwrite the
      // scanner's copy.
      QOpPushConstant(q, s->constant);
      QScanNext(s);
      return;
    case kQTokInc:
    case kQTokDec: {
      int op = s->token;
      QScanNext(s);
      if (s->token == kQTokStar || s->token == kQKeyPointer) {
        dereference(q, op);
        return;
      }
      if (s->token != kQTokVariable) QFail("++ or -- must follow a identifier");
      variable(q, op);
      return;
    }
    case kQTokVariable:
      variable(q, 0);
      return;
    case kQCodeQFunc:
      QCallFunction(q, s->keyword);
      return;
    case kQTokSemicolon:
      QFail("empty expression not allowed");
    case kQTokEnd:
      QFail("unexpected end of source");
    case kQTokUnknown:
      QFail("undefined identifier or function call");
    default:
      if (s->token == kQCodeKFunc ||
          (s->token >= kQCodeFixedFirst && s->token <= kQCodeFixedLast) ||
          s->token == kQCodeCFunc2 || s->token == kQCodeCFunc3) {
        QCallHost(q, s->keyword);
        return;
      }
      QFail("Syntax error");
  }
}

// A sign, NOT or ~ applies to one primary only, so -a * b is (-a) * b. Stars and & have their own
// functions, since they need the place and not just the value.
void factor(QInterpreter* q) {
  QScanner* s = &q->scanner;
  int op = s->token;
  switch (op) {
    case kQTokStar:
    case kQKeyPointer:
      dereference(q, 0);
      return;
    case kQTokAmp:
      addressOf(q);
      return;
    case kQTokMinus:
    case kQTokPlus:
    case kQTokNot:
    case kQTokTilde:
      break;
    default:
      primary(q);
      return;
  }
  QScanNext(s);
  // Prefixes do not stack: - -a is an error, and -(-a) is the way to write it.
  if (QIsPrefixToken(s->token)) QFail("Syntax error");
  primary(q);
  if (op != kQTokPlus) QOpPrefix(q, op);
}

}  // namespace

QPlace QOpVariablePlace(QVariable* v) { return varPlace(v); }

QPlace QOpElementPlace(QVariable* v, int32_t index) { return elementPlace(v, index); }

void QOpPushPlace(QInterpreter* q, const QPlace& p) { pushPlace(q, p); }

void QOpAssign(QVariable* v, QPlace* p, int op, const QValue* src) {
  if (op == kQTokAssign) {
    // Memory has no variable to hand to QAssignVariable, so it is stored directly. Variables and
    // references go through QAssignVariable without binding, which writes through a reference.
    if (p->kind == kMem) {
      storeMem(*p, src);
    } else if (!QAssignVariable(v, src, false)) {
      QFail("illegal expression in assignment");
    }
  } else {
    compound(*p, op, src);
  }
  if (p->kind == kVarPlain) p->addr = varStorage(v);  // a text may have moved
}

void QOpAdditive(QInterpreter* q, int op) { additive(q, op); }

void QOpMultiplicative(QInterpreter* q, int op) { multiplicative(q, op); }

void QOpBitwise(QInterpreter* q, int op) { bitwise(q, op); }

bool QOpCompare(int op, const QValue* a, const QValue* b) { return compareValues(op, a, b); }

bool QOpTruth(const QValue* v) { return truthOf(v); }

// Replaces the top cell by its negated, complemented or logically inverted value. NOT gives an INT
// whatever the operand was: 1 for a null pointer or a number that reads as zero, and 0 for a text.
// The others keep the operand's type.
void QOpPrefix(QInterpreter* q, int op) {
  QValue* v = QStackPop(q);
  if (op == kQTokNot) {
    bool zero = v->modifier == Q_MOD_POINTER ? v->pvValue == nullptr
                                             : !QIsText(v->type) && QIntValue(v) == 0;
    QStackInt(q, Q_TYPE_INT, zero ? 1 : 0);
    return;
  }
  if (v->modifier == Q_MOD_POINTER) QFail("type mismatch");
  switch (v->type) {
    case Q_TYPE_INT: {
      int32_t x = v->iValue;
      // Subtracting from 0 with wrapping avoids the overflow that negating the smallest INT would
      // cause.
      QStackInt(q, Q_TYPE_INT, op == kQTokMinus ? QWrapSub(0, x) : ~x);
      return;
    }
    case Q_TYPE_SHORT: {
      int32_t x = v->sValue;
      // The result is formed as a 32-bit number and cut back, so negating -32768 gives -32768
      // again.
      QStackShort(q, static_cast<int16_t>(op == kQTokMinus ? -x : ~x));
      return;
    }
    case Q_TYPE_BYTE: {
      int32_t x = v->bValue;
      QStackByte(q, static_cast<uint8_t>(op == kQTokMinus ? -x : ~x));
      return;
    }
    case Q_TYPE_DOUBLE:
      if (op == kQTokMinus) {
        QStackDouble(q, -v->dValue);
        return;
      }
      QFail("type mismatch");
    default:
      QFail("type mismatch");
  }
}

void QOpPushConstant(QInterpreter* q, const QValue& c) {
  if (QIsText(c.type)) {
    QStackText(q, c.type, c.pszValue, std::strlen(c.pszValue));
  } else if (c.type == Q_TYPE_DOUBLE) {
    QStackDouble(q, c.dValue);
  } else if (c.type == Q_TYPE_SHORT) {
    QStackShort(q, c.sValue);
  } else {
    QStackInt(q, c.type, c.iValue);
  }
}

void* QVariableStorage(QVariable* v) { return varStorage(v); }

// Type names have the same codes as the types, so a caller may use the token directly as a type.
bool QIsTypeToken(int token) { return token >= Q_TYPE_VOID && token <= Q_TYPE_BYTE; }

// Sums group from the left in the loop, but the other operators evaluate everything to their right
// by calling QExpression again. So a & b < c is a & (b < c), and a << 31 >> 31 is a << (31 >> 31).
void QExpression(QInterpreter* q) {
  if (QFastExpression(q, kQFastPush, nullptr)) return;
  QNesting nesting(q);
  QScanner* s = &q->scanner;
  term(q);
  for (;;) {
    int op = s->token;
    if (op == kQTokPlus || op == kQTokMinus) {
      QScanNext(s);
      term(q);
      additive(q, op);
    } else if (QIsComparisonToken(op)) {
      QScanNext(s);
      // Tells the nested call to stop at && or || so this comparison can take it. In a < b && c <
      // d the inner call returns b alone; a < b is decided first, and then c < d is read as the
      // other side.
      q->compareFlag = 1;
      QExpression(q);
      QValue* b = QStackPop(q);
      QValue* a = QStackPop(q);
      bool result = compareValues(op, a, b);
      if (QIsLogicalToken(s->token)) {
        int logic = s->token;
        QScanNext(s);
        QExpression(q);
        bool further = truthOf(QStackPop(q));
        // Both sides have been evaluated by this point, as the scanner must pass over the right
        // one. Its errors and side effects occur even when the left side already settles the
        // result.
        result = isAndToken(logic) ? (result && further) : (result || further);
      }
      QStackInt(q, Q_TYPE_INT, result ? 1 : 0);
      q->compareFlag = 0;
    } else if (QIsBitwiseToken(op)) {
      QScanNext(s);
      QExpression(q);
      bitwise(q, op);
    } else if (QIsLogicalToken(op)) {
      // The operator belongs to the comparison that called this, so the token is left for it.
      if (q->compareFlag) return;
      QScanNext(s);
      QExpression(q);
      QValue* b = QStackPop(q);
      QValue* a = QStackPop(q);
      bool x = truthOf(a);
      bool y = truthOf(b);
      QStackInt(q, Q_TYPE_INT, (op == kQTokAndAnd ? (x && y) : (x || y)) ? 1 : 0);
      return;
    } else if (QIsTerminatorToken(op)) {
      return;
    } else {
      QFail("illegal expression or not an left value");
    }
  }
}

// The cell is already off the stack when it is returned. The callers here finish with it before
// they push anything else, and new ones should do the same.
QValue* QExpressionValue(QInterpreter* q) {
  QExpression(q);
  return QStackPop(q);
}

// Requires exactly INT; a SHORT or BYTE is not widened, so using one as an index stops the run.
int32_t QExpressionInt(QInterpreter* q) {
  QValue* v = QExpressionValue(q);
  if (v->type != Q_TYPE_INT || v->modifier == Q_MOD_POINTER) QFail("%d type mismatch", Q_TYPE_INT);
  return v->iValue;
}

// Assigns src to a variable according to the variable's own modifier. Different types stop the run
// here, while a combination the modifier cannot take returns false and leaves the error text to
// the caller. binding matters only for references: it attaches them to storage instead of writing
// through them.
bool QAssignVariable(QVariable* target, const QValue* src, bool binding) {
  QValue& t = target->value;
  if (src->type != t.type) QFail("type mismatch");
  switch (t.modifier) {
    case Q_MOD_PLAIN:
      if (src->modifier == Q_MOD_POINTER) return false;
      if (QIsText(t.type)) {
        const char* text = src->pszValue != nullptr ? src->pszValue : "";
        size_t n = std::strlen(text);
        if (t.type == Q_TYPE_DATE && n > Q_DATE_SIZE - 1) n = Q_DATE_SIZE - 1;
        void* old = t.pszValue;
        QValueSetText(&t, text, n);
        (void)old;
      } else {
        // The types are equal, so copying the field of every numeric type sets the right one
        // without a switch.
        t.iValue = src->iValue;
        t.sValue = src->sValue;
        t.bValue = src->bValue;
        t.dValue = src->dValue;
      }
      return true;
    case Q_MOD_POINTER:
      if (src->modifier == Q_MOD_POINTER) {
        if (src->level != t.level) QFail("pointer differs in level of indirection");
        t.pvValue = src->pvValue;
        return true;
      }
      if (QIsText(src->type)) {
        // A text variable arrives as a reference cell carrying the address of its buffer, so the
        // pointer then reaches the variable's own text.
        t.pvValue = src->modifier == Q_MOD_REFERENCE ? src->pvValue : src->pszValue;
        return true;
      }
      return false;
    default:
      if (src->modifier == Q_MOD_POINTER) return false;
      if (binding) {
        // Only a cell that still knows its storage can be bound. Constants and computed values
        // have none and are refused.
        if (src->modifier != Q_MOD_REFERENCE) QFail("cant assign a constant to reference");
        t.pvValue = src->pvValue;
        return true;
      }
      QStoreReferenced(t.type, t.pvValue, src);
      return true;
  }
}
