// Loads and stores through pointers and references, each checked first.
#include "assets/lib/q/qaccess.h"

#include <cstdint>
#include <cstring>

#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qmemory.h"
#include "assets/lib/q/qvalue.h"

// Null is tested first so that it gets its own message. The code after each QFail relies on it not
// returning.
void* QNeed(const void* p, size_t n) {
  if (p == nullptr) QFail("null pointer");
  if (!QMemCheck(p, n)) QFail("invalid pointer");
  return const_cast<void*>(p);
}

void* QLoadPointer(const void* addr) {
  void* p;
  // The pointer is copied bytewise because addr can be any live address and need not be aligned
  // for a pointer.
  std::memcpy(&p, QNeed(addr, sizeof p), sizeof p);
  return p;
}

void QStorePointer(void* addr, void* p) { std::memcpy(QNeed(addr, sizeof p), &p, sizeof p); }

size_t QTextLength(const char* p) {
  QNeed(p, 1);
  // One live byte is demanded before the room is asked for. Without a terminator in that room,
  // strnlen returns the room itself.
  size_t avail = QMemTextRoom(p);
  return strnlen(p, avail);
}

void QStoreText(void* p, const char* text) {
  QNeed(p, 1);
  size_t avail = QMemTextRoom(p);
  size_t n = std::strlen(text);
  // One byte is kept for the terminator: a buffer of 4 bytes given "abcdef" ends up holding "abc".
  if (n > avail - 1) n = avail - 1;
  // The source may lie in the same buffer, so the copy must allow overlap.
  std::memmove(p, text, n);
  static_cast<char*>(p)[n] = '\0';
}

void QLoadScalar(int type, const void* addr, QValue* out) {
  out->modifier = Q_MOD_PLAIN;
  out->level = 0;
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      std::memcpy(&out->iValue, QNeed(addr, 4), 4);
      out->type = type;
      return;
    case Q_TYPE_SHORT:
      std::memcpy(&out->sValue, QNeed(addr, 2), 2);
      out->type = type;
      return;
    case Q_TYPE_DOUBLE:
      std::memcpy(&out->dValue, QNeed(addr, 8), 8);
      out->type = type;
      return;
    case Q_TYPE_BYTE:
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE:
      std::memcpy(&out->bValue, QNeed(addr, 1), 1);
      // The cell gets the byte type, not char or date, because only bValue was filled and no text
      // buffer was set.
      out->type = Q_TYPE_BYTE;
      return;
    case Q_TYPE_VOID:
      out->type = Q_TYPE_VOID;
      return;
    default:
      QFail("pointer datatype error");
  }
}

void QStoreScalar(int type, void* addr, const QValue* src) {
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME: {
      int32_t v = QIntValue(src);
      std::memcpy(QNeed(addr, 4), &v, 4);
      return;
    }
    case Q_TYPE_SHORT: {
      // Only the low 16 bits are kept, so 70000 is stored as 4464.
      int16_t v = static_cast<int16_t>(QIntValue(src));
      std::memcpy(QNeed(addr, 2), &v, 2);
      return;
    }
    case Q_TYPE_DOUBLE: {
      double v = QDoubleValue(src);
      std::memcpy(QNeed(addr, 8), &v, 8);
      return;
    }
    case Q_TYPE_BYTE:
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE: {
      uint8_t v = static_cast<uint8_t>(QIntValue(src));
      std::memcpy(QNeed(addr, 1), &v, 1);
      return;
    }
    default:
      QFail("pointer datatype error");
  }
}

void QLoadReferenced(int type, void* p, QValue* out) {
  if (p == nullptr) {
    // Every number field is cleared, so the null reference reads as 0 whichever field the type
    // uses.
    out->iValue = 0;
    out->sValue = 0;
    out->bValue = 0;
    out->dValue = 0;
    if (QIsText(type)) QValueSetText(out, "", 0);
    out->type = type;
    return;
  }
  if (QIsText(type)) {
    // Texts are copied whole here, since QLoadScalar would give just their first byte.
    const char* t = static_cast<const char*>(p);
    size_t n = QTextLength(t);
    QValueSetText(out, t, n);
    out->type = type;
  } else {
    QLoadScalar(type, p, out);
  }
}

void QStoreReferenced(int type, void* addr, const QValue* src) {
  if (QIsText(type)) {
    // A source cell without a text buffer stores the empty text.
    QStoreText(addr, src->pszValue != nullptr ? src->pszValue : "");
  } else {
    QStoreScalar(type, addr, src);
  }
}
