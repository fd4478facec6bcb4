/*
 * Manages the text buffer a value cell owns and reads any cell as an int, a double, an address or
 * a truth value. Texts enter through QValueSetText, which gets its room from QValueReserve;
 * QValueCopy builds on both. Each buffer is entered in the memory register when allocated and
 * taken out just before it is freed, so the two calls must stay paired. The conversions look at
 * the pointer modifier before the type, because a pointer cell carries the type of its target.
 */
#include "assets/lib/q/qvalue.h"

#include <cstdlib>
#include <cstring>

#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qmemory.h"

bool QIsNumeric(int type) {
  return type == Q_TYPE_INT || type == Q_TYPE_SHORT || type == Q_TYPE_BYTE ||
         type == Q_TYPE_DOUBLE || type == Q_TYPE_TIME;
}

size_t QElementSize(int type, int level) {
  if (level > 0) return sizeof(void*);
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      return 4;
    case Q_TYPE_SHORT:
      return 2;
    case Q_TYPE_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

void QValueFree(QValue* v) {
  if (v->pszValue != nullptr) {
    QMemRemove(v->pszValue);
    std::free(v->pszValue);
  }
  std::memset(v, 0, sizeof *v);
}

// capacity leaves out the terminator, so the buffer is capacity + 1 bytes long: a size of 513 is
// stored as capacity 512.
void QValueReserve(QValue* v, size_t size) {
  if (v->pszValue != nullptr && static_cast<size_t>(v->capacity) + 1 >= size) return;
  // Keeps size - 1 within the int32_t capacity.
  if (size > 0x7ffffff0) QFail("out of memory");
  char* p = static_cast<char*>(std::calloc(size, 1));
  if (p == nullptr) QFail("out of memory");
  if (v->pszValue != nullptr) {
    // Copies the whole old buffer, not just up to the first null; calloc has already zeroed the
    // rest.
    std::memcpy(
        p, v->pszValue,
        static_cast<size_t>(v->capacity) + 1 < size ? static_cast<size_t>(v->capacity) + 1 : size);
    p[size - 1] = '\0';
    QMemRemove(v->pszValue);
    std::free(v->pszValue);
  }
  v->pszValue = p;
  v->capacity = static_cast<int32_t>(size - 1);
  QMemAdd(p, size, kQRegionText);
}

void QValueSetText(QValue* v, const char* pszText, size_t len) {
  size_t want = len + 1;
  // A first buffer gets at least 513 bytes, so a text of 5 characters can later grow to 512
  // without a new allocation.
  if (v->pszValue == nullptr && want < Q_TEXT_SIZE) want = Q_TEXT_SIZE;
  QValueReserve(v, want);
  std::memmove(v->pszValue, pszText, len);
  v->pszValue[len] = '\0';
}

void QValueCopy(QValue* dst, const QValue* src) {
  if (dst == src) return;
  dst->type = src->type;
  dst->modifier = src->modifier;
  dst->level = src->level;
  dst->iValue = src->iValue;
  dst->sValue = src->sValue;
  dst->bValue = src->bValue;
  dst->dValue = src->dValue;
  dst->pvValue = src->pvValue;
  // A pointer shares its address through pvValue; any other text cell gets its own copy, with a
  // null text becoming an empty one.
  if (QIsText(src->type) && src->modifier != Q_MOD_POINTER) {
    const char* t = src->pszValue != nullptr ? src->pszValue : "";
    QValueSetText(dst, t, std::strlen(t));
  }
}

int32_t QIntValue(const QValue* v) {
  if (v->modifier == Q_MOD_POINTER)
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(v->pvValue));
  switch (v->type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      return v->iValue;
    case Q_TYPE_SHORT:
      return v->sValue;
    case Q_TYPE_BYTE:
      return v->bValue;
    case Q_TYPE_DOUBLE: {
      double d = v->dValue;
      // Both tests are negated so that NaN fails the first and gives INT32_MIN. The open bounds
      // let -2147483648.5 through, which truncates to a valid int.
      if (!(d > -2147483649.0)) return INT32_MIN;
      if (!(d < 2147483648.0)) return INT32_MAX;
      return static_cast<int32_t>(d);
    }
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE:
      return 1;
    default:
      return 0;
  }
}

double QDoubleValue(const QValue* v) {
  if (v->modifier != Q_MOD_POINTER && v->type == Q_TYPE_DOUBLE) return v->dValue;
  return QIntValue(v);
}

intptr_t QAddrValue(const QValue* v) {
  if (v->modifier == Q_MOD_POINTER) return reinterpret_cast<intptr_t>(v->pvValue);
  if (QIsText(v->type)) {
    if (v->modifier == Q_MOD_REFERENCE) return reinterpret_cast<intptr_t>(v->pvValue);
    return reinterpret_cast<intptr_t>(v->pszValue);
  }
  return QIntValue(v);
}

bool QTruth(const QValue* v) {
  if (v->modifier == Q_MOD_POINTER) return v->pvValue != nullptr;
  if (QIsText(v->type)) return v->pszValue != nullptr && v->pszValue[0] != '\0';
  // Compared as a double, since 0.5 would become 0, and so false, through QIntValue.
  if (v->type == Q_TYPE_DOUBLE) return v->dValue != 0.0;
  return QIntValue(v) != 0;
}

const char* QTypeName(int type) {
  // The order must follow the type codes from Q_TYPE_VOID to Q_TYPE_BYTE, which index this table.
  static const char* const kNames[] = {"void", "int",  "char",  "double",
                                       "date", "time", "short", "byte"};
  if (type < Q_TYPE_VOID || type > Q_TYPE_BYTE) return "";
  return kNames[type - Q_TYPE_VOID];
}
