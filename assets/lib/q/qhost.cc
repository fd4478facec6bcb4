// Host calls, host registration and the value-access interface of host
// functions.
#include "assets/lib/q/qhost.h"

#include <cstring>
#include <new>

#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qexpr.h"
#include "assets/lib/q/qmemory.h"
#include "assets/lib/q/qvalue.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

const int kMaxHostArgs = 32;
const size_t kHostText = 516;
const size_t kHostNameMax = 127;

// Argument letters of the fixed signatures 1 to 15: result, then
// arguments.
const char* const kSignatures[] = {
    "iv", "ic",   "ii",    "iic",  "ici",  "iii", "icci", "fv",
    "fi", "ffff", "fciii", "iiii", "fiii", "fii", "fffi",
};

// Each type is named after its signature's letters, result first, with f meaning double. The
// registered user value always comes before the script's arguments: FCIII returns a double and
// takes the user value, a text and three ints.
typedef int32_t (*IV)(int32_t);
typedef int32_t (*IC)(int32_t, const char*);
typedef int32_t (*II)(int32_t, int32_t);
typedef int32_t (*IIC)(int32_t, int32_t, const char*);
typedef int32_t (*ICI)(int32_t, const char*, int32_t);
typedef int32_t (*III)(int32_t, int32_t, int32_t);
typedef int32_t (*ICCI)(int32_t, const char*, const char*, int32_t);
typedef double (*FV)(int32_t);
typedef double (*FI)(int32_t, int32_t);
typedef double (*FFFF)(int32_t, double, double, double);
typedef double (*FCIII)(int32_t, const char*, int32_t, int32_t, int32_t);
typedef int32_t (*IIII)(int32_t, int32_t, int32_t, int32_t);
typedef double (*FIII)(int32_t, int32_t, int32_t, int32_t);
typedef double (*FII)(int32_t, int32_t, int32_t);
typedef double (*FFFI)(int32_t, double, double, int32_t);

// A function must be called through the type it was defined with, so the cast has to match the
// signature it was registered under.
template <typename F>
F as(void (*p)()) {
  return reinterpret_cast<F>(p);
}

// Reads the arguments as the letters dictate, sorting them by kind into three arrays, and then
// calls through the matching type. For signature 5, "ici", the text goes to texts[0] and the int
// to ints[0], and the call puts them back in order after the user value.
void callFixed(QInterpreter* q, QKeyword* k) {
  QScanner* s = &q->scanner;
  int sig = k->code - kQCodeKFunc;
  const char* letters = kSignatures[sig - 1];
  // No signature takes more than three ints, three doubles or two texts, which these arrays must
  // hold; a new signature has to respect that.
  int32_t ints[4] = {0, 0, 0, 0};
  double doubles[4] = {0, 0, 0, 0};
  char texts[2][kHostText];
  int ni = 0, nd = 0, nt = 0;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  for (const char* a = letters + 1; *a != '\0' && *a != 'v'; ++a) {
    if (a != letters + 1) QScanExpect(s, kQTokComma);
    QValue* v = QExpressionValue(q);
    if (*a == 'i') {
      // Types must match exactly: a short or byte value is not widened to an int here.
      if (v->type != Q_TYPE_INT || v->modifier == Q_MOD_POINTER)
        QFail("%d type mismatch", Q_TYPE_INT);
      ints[ni++] = v->iValue;
    } else if (*a == 'f') {
      if (v->type != Q_TYPE_DOUBLE || v->modifier == Q_MOD_POINTER) QFail("'float' type mismatch");
      doubles[nd++] = v->dValue;
    } else {
      if (v->type != Q_TYPE_CHAR || v->modifier == Q_MOD_POINTER) QFail("type mismatch");
      // The value is already popped and its cell may be used again by the next argument, so the
      // text is copied at once.
      StrCopyN(texts[nt++], v->pszValue, kHostText);
    }
  }
  QScanExpect(s, kQTokRParen);
  int32_t u = k->user;
  void (*f)() = k->target;
  int32_t ir = 0;
  double fr = 0;
  // The cases must stay in step with kSignatures; the default is signature 15, "fffi".
  switch (sig) {
    case 1:
      ir = as<IV>(f)(u);
      break;
    case 2:
      ir = as<IC>(f)(u, texts[0]);
      break;
    case 3:
      ir = as<II>(f)(u, ints[0]);
      break;
    case 4:
      ir = as<IIC>(f)(u, ints[0], texts[0]);
      break;
    case 5:
      ir = as<ICI>(f)(u, texts[0], ints[0]);
      break;
    case 6:
      ir = as<III>(f)(u, ints[0], ints[1]);
      break;
    case 7:
      ir = as<ICCI>(f)(u, texts[0], texts[1], ints[0]);
      break;
    case 8:
      fr = as<FV>(f)(u);
      break;
    case 9:
      fr = as<FI>(f)(u, ints[0]);
      break;
    case 10:
      fr = as<FFFF>(f)(u, doubles[0], doubles[1], doubles[2]);
      break;
    case 11:
      fr = as<FCIII>(f)(u, texts[0], ints[0], ints[1], ints[2]);
      break;
    case 12:
      ir = as<IIII>(f)(u, ints[0], ints[1], ints[2]);
      break;
    case 13:
      fr = as<FIII>(f)(u, ints[0], ints[1], ints[2]);
      break;
    case 14:
      fr = as<FII>(f)(u, ints[0], ints[1]);
      break;
    default:
      fr = as<FFFI>(f)(u, doubles[0], doubles[1], ints[0]);
      break;
  }
  if (letters[0] == 'i') QStackInt(q, Q_TYPE_INT, ir);
  else QStackDouble(q, fr);
}

// cfunc2 and cfunc3: the arguments stay on the stack; the function pops
// them and pushes one result. Pops cannot reach below the arguments, and
// the stack is left with exactly one result whatever the function did.
void callStackFunction(QInterpreter* q, QKeyword* k) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  // The arguments will occupy the cells from base to base + n - 1.
  int32_t base = q->stack->count;
  int n = 0;
  if (s->token != kQTokRParen) {
    for (;;) {
      // Checked before evaluating, so a 33rd argument is never pushed.
      if (n == kMaxHostArgs) QFail("missing ')'");
      QExpression(q);
      ++n;
      if (!QScanAccept(s, kQTokComma)) break;
    }
  }
  QScanExpect(s, kQTokRParen);
  // The previous floor is put back after the call, since this call may itself be running above a
  // raised floor.
  int32_t floor = q->stackFloor;
  q->stackFloor = base;
  q->call.argc = n;
  q->call.self = q;
  // A cfunc2 function receives only the argument count; a cfunc3 function receives the call
  // record, with the count and the interpreter in it.
  if (k->code == kQCodeCFunc2) reinterpret_cast<void (*)(int32_t)>(k->target)(n);
  else reinterpret_cast<QBuiltinFunc>(k->target)(&q->call);
  q->stackFloor = floor;
  QStackBlock* st = q->stack;
  // Nothing left above base becomes a void result. With extra cells the top one counts as the
  // result: with base 4 and count 7, cell 6 goes to cell 4 and the count becomes 5.
  if (st->count <= base) {
    st->count = base;
    QStackVoid(q);
  } else if (st->count > base + 1) {
    // The cells are swapped, not copied over, because a plain copy would leave two cells with the
    // same pszValue.
    QValue tmp = st->cells[base];
    st->cells[base] = st->cells[st->count - 1];
    st->cells[st->count - 1] = tmp;
    st->count = base + 1;
  }
}

// out needs room for kHostNameMax + 1 bytes. The name is cut to that size before conversion, so
// the callers can use fixed buffers.
void upperName(const char* pszName, char* out) {
  char cut[kHostNameMax + 1];
  StrCopyN(cut, pszName, sizeof cut);
  StrToUpperDE(out, cut);
}

QValue* popChecked(QInterpreter* q) { return QStackPop(q); }

// Lets the accessors below return a neutral value, or do nothing, before they reach the stack or
// QFail.
bool running(QInterpreter* q) { return q != nullptr && q->running; }

}  // namespace

// Host types 1 to 7 index the table directly: 2 gives Q_TYPE_DOUBLE and 7 gives Q_TYPE_BYTE.
// Anything else counts as void.
int QTypeOfHost(int hostType) {
  static const int kCodes[] = {Q_TYPE_INT,  Q_TYPE_DOUBLE, Q_TYPE_TIME, Q_TYPE_DATE,
                               Q_TYPE_CHAR, Q_TYPE_SHORT,  Q_TYPE_BYTE};
  if (hostType < 1 || hostType > 7) return Q_TYPE_VOID;
  return kCodes[hostType - 1];
}

// Searches through QTypeOfHost, so the two directions cannot disagree when the table changes.
int QHostOfType(int type) {
  for (int h = 1; h <= 7; ++h) {
    if (QTypeOfHost(h) == type) return h;
  }
  return Q_HOST_VOID;
}

// For the plain code the function gets only the interpreter and nothing is scanned beforehand, so
// reading any parentheses and arguments is up to that function. The other two paths read the
// argument list themselves.
void QCallHost(QInterpreter* q, QKeyword* k) {
  if (k->code == kQCodeKFunc) {
    reinterpret_cast<void (*)(QInterpreter*)>(k->target)(q);
  } else if (k->code >= kQCodeFixedFirst && k->code <= kQCodeFixedLast) {
    callFixed(q, k);
  } else {
    callStackFunction(q, k);
  }
}

// ---- registration -----------------------------------------------------------

int QRegisterVariableEx(const char* pszName, int32_t typeWord, void* pStorage, size_t size,
                        int bKeep) {
  if (pszName == nullptr || *pszName == '\0' || pStorage == nullptr) return 0;
  // The shared tables are created by whichever registration comes first.
  if (!QSharedReady()) QSymbolsInit();
  try {
    QVariable* v = QFindVariable(QShared()->vars, pszName);
    // With bKeep an existing variable stays exactly as it was and the call still reports success;
    // without it the variable is set up again on the new storage.
    if (v != nullptr && bKeep) return 1;
    if (v == nullptr) v = QNewVariable(QShared()->vars, pszName);
    int type = QTypeOfHost(typeWord & 0xff);
    // The variable is bound to the host's memory as a reference instead of holding a value of its
    // own, so pStorage has to outlive its use by scripts.
    QInitVariable(v, type, Q_MOD_REFERENCE, 0, 0);
    QBindReference(v, pStorage);
    v->kind = (typeWord & Q_HOST_CONSTANT) ? Q_KIND_CONSTANT : Q_KIND_GLOBAL;
    v->bHost = 1;
    if (type != Q_TYPE_VOID && size > 0) {
      QMemAdd(pStorage, size, kQRegionHost);
      v->pRegion = pStorage;
    }
    // Exceptions of both kinds become 0, so that neither an interpreter error nor a failed
    // allocation reaches the host.
    return 1;
  } catch (const QError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int QRegisterVariable(const char* pszName, int32_t typeWord, void* pStorage, int bKeep) {
  // Tested here as well because strlen below would read through the pointer.
  if (pStorage == nullptr) return 0;
  int type = QTypeOfHost(typeWord & 0xff);
  // A text's size is its present length plus the terminator: "abc" gives 4 bytes. A host whose
  // buffer is larger passes the real size to QRegisterVariableEx.
  size_t size =
      QIsText(type) ? std::strlen(static_cast<const char*>(pStorage)) + 1 : QElementSize(type, 0);
  return QRegisterVariableEx(pszName, typeWord, pStorage, size, bKeep);
}

int QRegisterBuiltin(const char* pszName, QBuiltinFunc pfn, int kind) {
  if (pszName == nullptr || *pszName == '\0' || pfn == nullptr || kind != Q_BUILTIN_KIND) return 0;
  if (!QSharedReady()) QSymbolsInit();
  char name[kHostNameMax + 1];
  upperName(pszName, name);
  // A name already in use is refused, while QRegisterFunction with bKeep reports success for it.
  if (QFindKeyword(QShared()->keys, name) != nullptr) return 0;
  try {
    // The pointer is stored under a general function type; the cfunc3 code is what tells
    // callStackFunction to cast it back to QBuiltinFunc.
    QSharedKeyword(name, kQCodeCFunc3, reinterpret_cast<void (*)()>(pfn), 0);
  } catch (const QError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int QRegisterFunction(const char* pszName, void (*pfn)(), int signature, int32_t user, int bKeep) {
  // The range matters later: callFixed uses the signature as an index into kSignatures.
  if (pszName == nullptr || *pszName == '\0' || pfn == nullptr || signature < 1 || signature > 15)
    return 0;
  if (!QSharedReady()) QSymbolsInit();
  char name[kHostNameMax + 1];
  upperName(pszName, name);
  if (bKeep && QFindKeyword(QShared()->keys, name) != nullptr) return 1;
  try {
    // The signature travels inside the keyword code, and callFixed gets it back by subtracting
    // kQCodeKFunc. That pfn really has that signature's type is the caller's duty.
    QSharedKeyword(name, kQCodeKFunc + signature, pfn, user);
  } catch (const QError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// ---- value access -------------------------------------------------------------
// These run inside host functions called by a run; outside a run they do
// nothing, so that no error can escape to the host.

int32_t QPopInt(QInterpreter* q, int hostType) {
  // The popped value must have exactly the type that hostType names and must not be a pointer;
  // otherwise the run fails with an error.
  if (!running(q)) return 0;
  QValue* v = popChecked(q);
  int code = QTypeOfHost(hostType);
  if (v->type != code || v->modifier == Q_MOD_POINTER) QFail("%d type mismatch", code);
  return QIntValue(v);
}

double QPopDouble(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = popChecked(q);
  if (v->type != Q_TYPE_DOUBLE || v->modifier == Q_MOD_POINTER) QFail("'float' type mismatch");
  return v->dValue;
}

int16_t QPopShort(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = popChecked(q);
  // An int on the stack is not narrowed to a short; the types must agree.
  if (v->type != Q_TYPE_SHORT || v->modifier == Q_MOD_POINTER) QFail("'short' type mismatch");
  return v->sValue;
}

uint8_t QPopByte(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = popChecked(q);
  if (v->type != Q_TYPE_BYTE || v->modifier == Q_MOD_POINTER) QFail("'char' type mismatch");
  return v->bValue;
}

const char* QPopString(QInterpreter* q, int hostType) {
  if (!running(q)) return "";
  QValue* v = popChecked(q);
  if (v->type != QTypeOfHost(hostType) || !QIsText(v->type) || v->modifier == Q_MOD_POINTER) {
    QFail("type mismatch");
  }
  // The text is not copied: the pointer comes from the popped cell, so use it before pushing
  // anything.
  return v->pszValue;
}

void* QPopPointer(QInterpreter* q, int hostType, int32_t* pLevel) {
  if (!running(q)) return nullptr;
  QValue* v = popChecked(q);
  if (v->modifier != Q_MOD_POINTER) QFail("paramter not a pointer");
  // A hostType of 0 accepts a pointer to any type.
  if (hostType != 0 && v->type != QTypeOfHost(hostType)) QFail("type mismatch in paramter");
  // The level counts from 0, so a pointer directly to a value reports 0.
  if (pLevel != nullptr) *pLevel = v->level;
  return v->pvValue;
}

void QPushInt(QInterpreter* q, int32_t value, int hostType) {
  if (!running(q)) return;
  int type = QTypeOfHost(hostType);
  // Short and byte results are narrowed by the casts, so 300 pushed as a byte becomes 44. Text and
  // void types cannot hold a number and fall back to a plain int.
  if (type == Q_TYPE_SHORT) QStackShort(q, static_cast<int16_t>(value));
  else if (type == Q_TYPE_BYTE) QStackByte(q, static_cast<uint8_t>(value));
  else if (type == Q_TYPE_DOUBLE) QStackDouble(q, value);
  else if (QIsText(type) || type == Q_TYPE_VOID) QStackInt(q, Q_TYPE_INT, value);
  else QStackInt(q, type, value);
}

void QPushString(QInterpreter* q, const char* pszText, int hostType) {
  if (!running(q)) return;
  int type = QTypeOfHost(hostType);
  // A type that is not text is treated as char, and a null text is pushed as an empty one.
  if (!QIsText(type)) type = Q_TYPE_CHAR;
  const char* t = pszText != nullptr ? pszText : "";
  // strnlen stops at Q_TEXT_MAX, so longer text is cut there and a terminator is needed only if
  // the text is shorter.
  QStackText(q, type, t, strnlen(t, Q_TEXT_MAX));
}

void QPushDouble(QInterpreter* q, double value) {
  if (running(q)) QStackDouble(q, value);
}
void QPushShort(QInterpreter* q, int16_t value) {
  if (running(q)) QStackShort(q, value);
}
void QPushByte(QInterpreter* q, uint8_t value) {
  if (running(q)) QStackByte(q, value);
}
void QPushVoid(QInterpreter* q) {
  if (running(q)) QStackVoid(q);
}

void QPushPointer(QInterpreter* q, void* p, int hostType, int32_t level) {
  if (!running(q)) return;
  // The level is forced into the range 0 to Q_MAX_LEVEL; a negative one becomes 0.
  if (level < 0) level = 0;
  if (level > Q_MAX_LEVEL) level = Q_MAX_LEVEL;
  QStackPointer(q, p, QTypeOfHost(hostType), level);
}

int QPeekType(QInterpreter* q, int32_t* pLevel) {
  // Looks without popping and needs no run in progress. Cells below the floor are hidden, so a
  // host function with no arguments left sees 0.
  if (q == nullptr || q->stack->count <= q->stackFloor) {
    if (pLevel != nullptr) *pLevel = 0;
    return 0;
  }
  const QValue* v = &q->stack->cells[q->stack->count - 1];
  // A plain value and a pointer of level 0 both report 0 here; the depth given by QPopValue tells
  // them apart.
  if (pLevel != nullptr) *pLevel = v->modifier == Q_MOD_POINTER ? v->level : 0;
  return QHostOfType(v->type);
}

void QPopValue(QInterpreter* q, QHostValue* pOut) {
  // Cleared first, so outside a run, and for a void value, the unused bytes are zero.
  std::memset(pOut, 0, sizeof *pOut);
  if (!running(q)) return;
  QValue* v = popChecked(q);
  pOut->type = QHostOfType(v->type);
  if (v->modifier == Q_MOD_POINTER) {
    // Depth is the level plus one, which leaves 0 to mean a plain value.
    pOut->depth = v->level + 1;
    std::memcpy(pOut->bytes, &v->pvValue, sizeof v->pvValue);
    return;
  }
  switch (v->type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      std::memcpy(pOut->bytes, &v->iValue, 4);
      break;
    case Q_TYPE_SHORT:
      std::memcpy(pOut->bytes, &v->sValue, 2);
      break;
    case Q_TYPE_BYTE:
      pOut->bytes[0] = v->bValue;
      break;
    case Q_TYPE_DOUBLE:
      std::memcpy(pOut->bytes, &v->dValue, 8);
      break;
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE:
      // Only the address of the text goes into bytes, so it has to be used while the popped cell's
      // text still stands.
      std::memcpy(pOut->bytes, &v->pszValue, sizeof v->pszValue);
      break;
    default:
      break;
  }
}

void QPushValue(QInterpreter* q, const QHostValue* pIn) {
  if (!running(q)) return;
  int type = QTypeOfHost(pIn->type);
  // The reverse of QPopValue: a positive depth means bytes holds an address, and depth 1 goes back
  // to level 0.
  if (pIn->depth > 0) {
    void* p;
    std::memcpy(&p, pIn->bytes, sizeof p);
    QPushPointer(q, p, pIn->type, pIn->depth - 1);
    return;
  }
  switch (type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME: {
      int32_t v;
      std::memcpy(&v, pIn->bytes, 4);
      QStackInt(q, type, v);
      return;
    }
    case Q_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, pIn->bytes, 2);
      QStackShort(q, v);
      return;
    }
    case Q_TYPE_BYTE:
      QStackByte(q, pIn->bytes[0]);
      return;
    case Q_TYPE_DOUBLE: {
      double v;
      std::memcpy(&v, pIn->bytes, 8);
      QStackDouble(q, v);
      return;
    }
    case Q_TYPE_CHAR:
    case Q_TYPE_DATE: {
      const char* t;
      // bytes holds the address of the text, not its characters; a null address ends up as an
      // empty text in QPushString.
      std::memcpy(&t, pIn->bytes, sizeof t);
      QPushString(q, t, pIn->type);
      return;
    }
    default:
      QStackVoid(q);
  }
}

// The QTake functions read from the queue instead of the stack, and typeCode is compared directly
// with the interpreter's own type codes, not translated from a host type as in QPopInt.
int32_t QTakeInt(QInterpreter* q, int typeCode) {
  if (!running(q)) return 0;
  QValue* v = QQueueTake(q);
  if (v->type != typeCode) QFail("parameter type mismatch (%d!=%d)", typeCode, v->type);
  return QIntValue(v);
}

const char* QTakeString(QInterpreter* q, int typeCode) {
  if (!running(q)) return "";
  QValue* v = QQueueTake(q);
  // Besides the matching code the type must be a text type, so asking for a numeric code here
  // always fails.
  if (v->type != typeCode || !QIsText(v->type) || v->modifier == Q_MOD_POINTER) {
    QFail("parameter type mismatch (%d!=%d)", typeCode, v->type);
  }
  return v->pszValue;
}

int16_t QTakeShort(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = QQueueTake(q);
  if (v->type != Q_TYPE_SHORT) QFail("'short' parameter type mismatch (%d)", v->type);
  return v->sValue;
}

uint8_t QTakeByte(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = QQueueTake(q);
  if (v->type != Q_TYPE_BYTE) QFail("'byte' parameter type mismatch (%d)", v->type);
  return v->bValue;
}

double QTakeDouble(QInterpreter* q) {
  if (!running(q)) return 0;
  QValue* v = QQueueTake(q);
  // As in the other typed QTake functions, the value is taken off the queue before its type is
  // checked, and a mismatch ends in an error rather than a conversion.
  if (v->type != Q_TYPE_DOUBLE) QFail("'float' parameter type mismatch (%d)", v->type);
  return v->dValue;
}
