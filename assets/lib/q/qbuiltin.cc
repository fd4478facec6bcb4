/*
 * Implements the built-in functions of Q and the PRINT and INPUT statements, and registers them as
 * shared keywords. A built-in takes its arguments off the interpreter's stack, last one first, and
 * pushes its result there. PRINT and INPUT instead drive the scanner through their own
 * parenthesised list and leave a void result. Blocks from MALLOC are recorded both in the
 * interpreter's own set and in the memory table; FREE, MEMCPY and MEMSET check pointers before
 * using them, and QFreeBlocks releases what a program left behind.
 */
#include "assets/lib/q/qbuiltin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "assets/lib/q/qaccess.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qexpr.h"
#include "assets/lib/q/qhost.h"
#include "assets/lib/q/qinterp.h"
#include "assets/lib/q/qmemory.h"
#include "assets/lib/q/qvalue.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

// Largest block MALLOC gives out.
const int32_t kMaxBlock = 16 << 20;
const int kResultText = 256;  // results of TOKEN, FORMATSTR, ALLTRIM, PADSTR
// Counts the newline and the terminator, so a line of up to 126 characters is read whole; what is
// left of a longer one goes to the next read.
const int kInputLine = 128;

// A cell used only for the length of one call; frees its text.
struct TempValue {
  QValue v{};
  ~TempValue() { QValueFree(&v); }
};

// The built-ins call this before their first pop and rely on QFail not returning, since a wrong
// count would make them pop values that are not theirs.
void arity(QCall* c, int n) {
  if (c->argc != n) QFail("error in parameter list");
}

// Drops the fraction and holds the result in the int range. The tests are negated so that a NaN,
// which fails every comparison, leaves at the first one with INT32_MIN and never reaches the cast,
// which would be undefined for it.
int32_t clampInt(double d) {
  if (!(d > -2147483649.0)) return INT32_MIN;
  if (!(d < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(d);
}

// Reads leading digits and ignores the rest: "12abc" gives 12, a text without digits 0. Because
// strtoll itself stops at the long long limits, even a very long number ends up at the int limit
// of its sign.
int32_t parseInt(const char* t) {
  long long v = std::strtoll(t, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Day, month and two-digit year of a YYYYMMDD text.
void dateText(const char* date, char* out, size_t size) {
  // For "20240315" the result is "15.03.24". The zeroed array matters for short input: with fewer
  // than seven characters d[6] is still NUL, so the result reads as an empty text.
  char d[9] = {0};
  StrCopyN(d, date, sizeof d);
  snprintf(out, size, "%c%c.%c%c.%c%c", d[6], d[7], d[4], d[5], d[2], d[3]);
}

void localNow(struct tm* out) {
  time_t now = std::time(nullptr);
  localtime_r(&now, out);
}

// ---- PRINT and INPUT ---------------------------------------------------------

void printValue(const QValue* v) {
  char text[64];
  // Tested before the type, because the value of a pointer is the address in pvValue, whatever
  // type it carries.
  if (v->modifier == Q_MOD_POINTER) {
    std::printf("%ld", static_cast<long>(reinterpret_cast<intptr_t>(v->pvValue)));
    return;
  }
  // Changes only how TIME and SHORT print: a TIME of 930 prints as 09:30, but as 930 through a
  // reference.
  bool ref = v->modifier == Q_MOD_REFERENCE;
  switch (v->type) {
    case Q_TYPE_INT:
      std::printf("%d", v->iValue);
      return;
    case Q_TYPE_CHAR:
      std::fputs(v->pszValue != nullptr ? v->pszValue : "", stdout);
      return;
    case Q_TYPE_DOUBLE:
      std::printf("%f", v->dValue);
      return;
    case Q_TYPE_DATE:
      dateText(v->pszValue, text, sizeof text);
      std::fputs(text, stdout);
      return;
    case Q_TYPE_TIME:
      if (ref) std::printf("%ld", static_cast<long>(v->iValue));
      else std::printf("%02d:%02d", v->iValue / 100, v->iValue % 100);
      return;
    case Q_TYPE_SHORT:
      if (ref) std::printf("%ld", static_cast<long>(v->sValue));
      else std::printf("%hd", v->sValue);
      return;
    case Q_TYPE_BYTE:
      // Written as one raw character, not as a number: 65 prints A.
      std::fputc(v->bValue, stdout);
      return;
    default:
      QFail("print format error");
  }
}

// Prints each value as soon as it is evaluated, with nothing between them, so values before a
// failing expression have already been written. The list needs at least one expression.
void printStatement(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  do {
    printValue(QExpressionValue(q));
  } while (QScanAccept(s, kQTokComma));
  QScanExpect(s, kQTokRParen);
  std::fputc('\n', stdout);
  QStackVoid(q);
}

void readLine(char* line) {
  // The prompt has no newline and could otherwise stay in the buffer while the program waits for
  // input.
  std::fflush(stdout);
  // End of input counts as an empty line, so a numeric variable then becomes 0.
  if (std::fgets(line, kInputLine, stdin) == nullptr) line[0] = '\0';
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

void inputVariable(QVariable* v) {
  QValue& val = v->value;
  // These kinds are passed over before anything is read, so they use up no input line and keep
  // their value.
  if (val.type == Q_TYPE_SHORT || val.type == Q_TYPE_BYTE || val.modifier == Q_MOD_POINTER) return;
  char line[kInputLine];
  readLine(line);
  // Built with the variable's own type and handed to QAssignVariable like any other value; its
  // text is freed on leaving the function, also when the assignment throws.
  TempValue tmp;
  tmp.v.type = val.type;
  switch (val.type) {
    case Q_TYPE_INT:
      tmp.v.iValue = parseInt(line);
      break;
    case Q_TYPE_TIME:
      tmp.v.iValue = QTimeFromText(line);
      break;
    case Q_TYPE_DOUBLE:
      tmp.v.dValue = std::strtod(line, nullptr);
      break;
    case Q_TYPE_CHAR:
      QValueSetText(&tmp.v, line, std::strlen(line));
      break;
    case Q_TYPE_DATE: {
      char date[9];
      QDateFromText(line, date);
      QValueSetText(&tmp.v, date, 8);
      break;
    }
    default:
      return;
  }
  QAssignVariable(v, &tmp.v, false);
}

void inputStatement(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  QValue* prompt = QExpressionValue(q);
  if (prompt->type != Q_TYPE_CHAR || prompt->modifier == Q_MOD_POINTER) QFail("type mismatch");
  std::printf("%s ", prompt->pszValue);
  while (QScanAccept(s, kQTokComma)) {
    // The scanner must still be on the name here: s->variable belongs to the current token, so
    // QScanNext comes only after the assignment. Variables earlier in the list keep their new
    // values if a later one is refused.
    if (s->token != kQTokVariable) QFail("input missing identifier");
    QVariable* v = s->variable;
    if (v->value.type == Q_TYPE_NONE) QFail("undefined identifier");
    if (v->kind == Q_KIND_CONSTANT) QFail("illegal constant assignment");
    inputVariable(v);
    QScanNext(s);
  }
  QScanExpect(s, kQTokRParen);
  QStackVoid(q);
}

// ---- built-ins --------------------------------------------------------------------

void bDtoc(QCall* c) {
  arity(c, 1);
  char out[16];
  dateText(QPopString(c->self, Q_HOST_DATE), out, sizeof out);
  QPushString(c->self, out, Q_HOST_CHAR);
}

void bTtoc(QCall* c) {
  arity(c, 1);
  // A time is hours * 100 + minutes, so 930 splits into 9 and 30 and gives "09:30".
  int32_t t = QPopInt(c->self, Q_HOST_TIME);
  char out[32];
  snprintf(out, sizeof out, "%02d:%02d", t / 100, t % 100);
  QPushString(c->self, out, Q_HOST_CHAR);
}

void bCtod(QCall* c) {
  arity(c, 1);
  char out[9];
  QDateFromText(QPopString(c->self, Q_HOST_CHAR), out);
  QPushString(c->self, out, Q_HOST_DATE);
}

void bCtot(QCall* c) {
  arity(c, 1);
  int32_t t = QTimeFromText(QPopString(c->self, Q_HOST_CHAR));
  QPushInt(c->self, t, Q_HOST_TIME);
}

void bFabs(QCall* c) {
  arity(c, 1);
  QPushDouble(c->self, std::fabs(QPopDouble(c->self)));
}

void bItof(QCall* c) {
  arity(c, 1);
  QPushDouble(c->self, QPopInt(c->self, Q_HOST_INT));
}

void bFtoi(QCall* c) {
  arity(c, 1);
  // Adding 0.5 before the fraction is dropped rounds values from zero up: 2.4 gives 2, 2.5 gives
  // 3.
  QPushInt(c->self, clampInt(QPopDouble(c->self) + 0.5), Q_HOST_INT);
}

void bFtos(QCall* c) {
  arity(c, 1);
  QPushShort(c->self, static_cast<int16_t>(clampInt(QPopDouble(c->self) + 0.5)));
}

void bItoa(QCall* c) {
  arity(c, 1);
  char out[16];
  snprintf(out, sizeof out, "%d", QPopInt(c->self, Q_HOST_INT));
  QPushString(c->self, out, Q_HOST_CHAR);
}

void bItos(QCall* c) {
  arity(c, 1);
  QPushShort(c->self, static_cast<int16_t>(QPopInt(c->self, Q_HOST_INT)));
}

void bAtoi(QCall* c) {
  arity(c, 1);
  QPushInt(c->self, parseInt(QPopString(c->self, Q_HOST_CHAR)), Q_HOST_INT);
}

void bStoi(QCall* c) {
  arity(c, 1);
  QPushInt(c->self, QPopShort(c->self), Q_HOST_INT);
}

void bStof(QCall* c) {
  arity(c, 1);
  QPushDouble(c->self, QPopShort(c->self));
}

void bFtoa(QCall* c) {
  QInterpreter* q = c->self;
  // Unlike the other built-ins, a wrong argument count is no error here but gives the text "0.00".
  if (c->argc < 1 || c->argc > 3) {
    QPushString(q, "0.00", Q_HOST_CHAR);
    return;
  }
  int32_t width = 0, precision = 2;
  // Width is the third argument and so comes off first, then precision, then the number. With
  // 3.14159, 2 and 8 the text is 3.14 with four spaces before it.
  if (c->argc == 3) width = QPopInt(q, Q_HOST_INT);
  if (c->argc >= 2) precision = QPopInt(q, Q_HOST_INT);
  double x = QPopDouble(q);
  // The text holds at most 63 characters: longer widths and precisions
  // are cut to that, the formatted text is cut to fit.
  if (precision > 63) precision = 63;
  if (width > 63) width = 63;
  // A negative width is valid in printf and aligns to the left, so it needs its own limit.
  if (width < -63) width = -63;
  char out[64];
  snprintf(out, sizeof out, "%*.*f", static_cast<int>(width), static_cast<int>(precision), x);
  QPushString(q, out, Q_HOST_CHAR);
}

void bAtof(QCall* c) {
  arity(c, 1);
  QPushDouble(c->self, std::strtod(QPopString(c->self, Q_HOST_CHAR), nullptr));
}

void bMin(QCall* c) {
  arity(c, 2);
  int32_t b = QPopInt(c->self, Q_HOST_INT), a = QPopInt(c->self, Q_HOST_INT);
  QPushInt(c->self, a < b ? a : b, Q_HOST_INT);
}

void bMax(QCall* c) {
  arity(c, 2);
  int32_t b = QPopInt(c->self, Q_HOST_INT), a = QPopInt(c->self, Q_HOST_INT);
  QPushInt(c->self, a > b ? a : b, Q_HOST_INT);
}

void bPow(QCall* c) {
  arity(c, 2);
  // The exponent is the last argument and comes off first; declarators in one declaration run from
  // left to right, so e and b must stay in this order.
  double e = QPopDouble(c->self), b = QPopDouble(c->self);
  QPushDouble(c->self, std::pow(b, e));
}

void bPowi(QCall* c) {
  arity(c, 2);
  int32_t e = QPopInt(c->self, Q_HOST_INT), b = QPopInt(c->self, Q_HOST_INT);
  // The 0.5 makes up for a pow result just below a whole number. POWI(2, 31) exceeds the int range
  // and gives 2147483647.
  QPushInt(c->self, clampInt(std::pow(b, e) + 0.5), Q_HOST_INT);
}

// Evaluates the text in a new interpreter that runs within what is left of the caller's bound. A
// failed evaluation gives 0, so EVAL("2*") + EVAL("3") is 3.
void bEval(QCall* c) {
  arity(c, 1);
  char expr[Q_TEXT_MAX + 1];
  StrCopyN(expr, QPopString(c->self, Q_HOST_CHAR), sizeof expr);
  int32_t r = 0;
  QInterpreter* child = QCreate();
  if (child != nullptr) {
    child->scanner.plain = c->self->scanner.plain;  // the reference path stays the reference
    bool room = QInheritBound(child, c->self);
    if (!room || !QEvaluate(child, expr, &r, 0)) r = 0;
    // Steps and stop reason must be read before the child is destroyed. They are charged to the
    // caller afterwards, so that a limit or stop request met inside EVAL also ends the calling
    // run.
    uint64_t steps = QGetSteps(child);
    int32_t reason = room ? QGetStopReason(child) : Q_STOP_STEPS;
    QDestroy(child);
    QChargeInherited(c->self, steps, reason);
  }
  QPushInt(c->self, r, Q_HOST_INT);
}

void bPause(QCall* c) {
  arity(c, 1);
  QPopInt(c->self, Q_HOST_INT);
  QPushVoid(c->self);
}

void bSetbreak(QCall* c) {
  arity(c, 1);
  c->self->breakValue = QPopInt(c->self, Q_HOST_INT);
  QPushVoid(c->self);
}

void bExit(QCall* c) {
  arity(c, 1);
  QInterpreter* q = c->self;
  // Code and flag are set before the throw, which unwinds the run; no result is pushed.
  q->exitCode = QPopInt(q, Q_HOST_INT);
  q->exited = 1;
  throw QExit{};
}

void bSysdate(QCall* c) {
  arity(c, 0);
  struct tm t;
  localNow(&t);
  char out[32];
  // tm_year counts from 1900 and tm_mon from 0. 5 March 2024 gives "20240305", the form dateText
  // takes apart.
  snprintf(out, sizeof out, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  QPushString(c->self, out, Q_HOST_DATE);
}

void bSystime(QCall* c) {
  arity(c, 0);
  struct tm t;
  localNow(&t);
  QPushInt(c->self, t.tm_hour * 100 + t.tm_min, Q_HOST_TIME);
}

void bLen(QCall* c) {
  arity(c, 1);
  QPushInt(c->self, static_cast<int32_t>(std::strlen(QPopString(c->self, Q_HOST_CHAR))),
           Q_HOST_INT);
}

void bToken(QCall* c) {
  arity(c, 3);
  QInterpreter* q = c->self;
  int32_t n = QPopInt(q, Q_HOST_INT);
  char sep[kResultText];
  // Copied before the next pop, so the separator does not depend on how long a popped text stays
  // valid.
  StrCopyN(sep, QPopString(q, Q_HOST_CHAR), sizeof sep);
  char out[kResultText];
  StrGetField(out, sizeof out, QPopString(q, Q_HOST_CHAR), sep, n);
  QPushString(q, out, Q_HOST_CHAR);
}

void bNumtoken(QCall* c) {
  arity(c, 2);
  QInterpreter* q = c->self;
  char sep[kResultText];
  StrCopyN(sep, QPopString(q, Q_HOST_CHAR), sizeof sep);
  QPushInt(q, StrCountFields(QPopString(q, Q_HOST_CHAR), sep), Q_HOST_INT);
}

void bFormatstr(QCall* c) {
  arity(c, 3);
  QInterpreter* q = c->self;
  char placeholders[kResultText], tmpl[kResultText], value[kResultText];
  // Called as value, template, placeholders, and popped in reverse; each is cut to 255 characters.
  // StrMaskFill is told no size, so out must hold whatever it makes from texts of that length.
  StrCopyN(placeholders, QPopString(q, Q_HOST_CHAR), sizeof placeholders);
  StrCopyN(tmpl, QPopString(q, Q_HOST_CHAR), sizeof tmpl);
  StrCopyN(value, QPopString(q, Q_HOST_CHAR), sizeof value);
  char out[kResultText];
  StrMaskFill(out, value, tmpl, placeholders);
  QPushString(q, out, Q_HOST_CHAR);
}

void bAlltrim(QCall* c) {
  arity(c, 1);
  char text[kResultText];
  StrCopyN(text, QPopString(c->self, Q_HOST_CHAR), sizeof text);
  StrTrim(text, text);
  QPushString(c->self, text, Q_HOST_CHAR);
}

void bPadstr(QCall* c) {
  arity(c, 4);
  QInterpreter* q = c->self;
  int32_t mode = QPopInt(q, Q_HOST_INT);
  int32_t fill = QPopInt(q, Q_HOST_INT);
  int32_t width = QPopInt(q, Q_HOST_INT);
  // Limits the padded text to 255 characters; the terminator set after StrPad keeps the result
  // within that whatever the mode did.
  if (width > kResultText - 1) width = kResultText - 1;
  char text[kResultText * 2];
  StrCopyN(text, QPopString(q, Q_HOST_CHAR), kResultText);
  StrPad(text, width, static_cast<char>(fill), mode);
  text[kResultText - 1] = '\0';
  QPushString(q, text, Q_HOST_CHAR);
}

void bMalloc(QCall* c) {
  arity(c, 1);
  QInterpreter* q = c->self;
  int32_t size = QPopInt(q, Q_HOST_INT);
  if (size < 0 || size > kMaxBlock) QFail("out of memory");
  // Programs get zeroed memory. Size 0 still allocates one byte, so the pointer is not null and
  // can be given to FREE, but the memory table records it with length 0.
  void* p = std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1);
  if (p == nullptr) QFail("out of memory");
  q->blocks->insert(p);
  QMemAdd(p, static_cast<size_t>(size), kQRegionMalloc);
  QPushPointer(q, p, Q_HOST_BYTE, 0);
}

void bFree(QCall* c) {
  arity(c, 1);
  QInterpreter* q = c->self;
  void* p = QPopPointer(q, 0, nullptr);
  if (p != nullptr) {
    // The block must be known to the memory table and also belong to this interpreter; erase
    // returns 0 for another interpreter's block, which is then refused.
    if (!QMemIsBlock(p, kQRegionMalloc) || q->blocks->erase(p) == 0) QFail("invalid pointer");
    // Taken out of the table before the free, since the allocator may hand out the same address
    // again at once.
    QMemRemove(p);
    std::free(p);
  }
  QPushVoid(q);
}

// Length 0 accepts any pointer, even null, as nothing will be touched; otherwise QNeed checks the
// whole range.
void* needRange(void* p, int32_t n) {
  if (n < 0) QFail("invalid length");
  if (n == 0) return p;
  return QNeed(p, static_cast<size_t>(n));
}

void bMemcpy(QCall* c) {
  arity(c, 3);
  QInterpreter* q = c->self;
  int32_t n = QPopInt(q, Q_HOST_INT);
  void* src = QPopPointer(q, Q_HOST_BYTE, nullptr);
  void* dst = QPopPointer(q, Q_HOST_BYTE, nullptr);
  needRange(src, n);
  needRange(dst, n);
  // Both ranges are checked before a byte moves, and memmove allows them to overlap.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  QPushPointer(q, dst, Q_HOST_BYTE, 0);
}

void bMemset(QCall* c) {
  arity(c, 3);
  QInterpreter* q = c->self;
  int32_t n = QPopInt(q, Q_HOST_INT);
  int32_t fill = QPopInt(q, Q_HOST_INT);
  void* p = QPopPointer(q, Q_HOST_BYTE, nullptr);
  needRange(p, n);
  // Only the low byte of the fill value counts: 321 fills with 65.
  if (n > 0) std::memset(p, fill & 0xff, static_cast<size_t>(n));
  QPushPointer(q, p, Q_HOST_BYTE, 0);
}

struct Builtin {
  const char* name;
  QBuiltinFunc fn;
};

// A new built-in needs a row here and its own argument count check, since the table holds no
// counts.
const Builtin kBuiltins[] = {
    {"DTOC", bDtoc},
    {"TTOC", bTtoc},
    {"CTOD", bCtod},
    {"CTOT", bCtot},
    {"FABS", bFabs},
    {"ITOF", bItof},
    {"FTOI", bFtoi},
    {"FTOS", bFtos},
    {"ITOA", bItoa},
    {"ITOS", bItos},
    {"ATOI", bAtoi},
    {"STOI", bStoi},
    {"STOF", bStof},
    {"FTOA", bFtoa},
    {"ATOF", bAtof},
    {"MIN", bMin},
    {"MAX", bMax},
    {"POW", bPow},
    {"POWI", bPowi},
    {"EVAL", bEval},
    {"PAUSE", bPause},
    {"SETBREAK", bSetbreak},
    {"EXIT", bExit},
    {"SYSDATE", bSysdate},
    {"SYSTIME", bSystime},
    {"LEN", bLen},
    {"TOKEN", bToken},
    {"NUMTOKEN", bNumtoken},
    {"FORMATSTR", bFormatstr},
    {"ALLTRIM", bAlltrim},
    {"PADSTR", bPadstr},
    {"MALLOC", bMalloc},
    {"FREE", bFree},
    {"MEMCPY", bMemcpy},
    {"MEMSET", bMemset},
};

}  // namespace

// The keyword code tells the caller which signature lies behind the cast pointer: kQCodeKFunc goes
// with functions taking the interpreter, kQCodeCFunc3 with those taking a QCall. A mismatch would
// call through the wrong type.
void QAddBuiltins() {
  QSharedKeyword("PRINT", kQCodeKFunc, reinterpret_cast<void (*)()>(printStatement), 0);
  QSharedKeyword("INPUT", kQCodeKFunc, reinterpret_cast<void (*)()>(inputStatement), 0);
  for (const Builtin& b : kBuiltins) {
    QSharedKeyword(b.name, kQCodeCFunc3, reinterpret_cast<void (*)()>(b.fn), 0);
  }
}

// Empties the set but keeps it, so the interpreter can allocate again and a second call does
// nothing.
void QFreeBlocks(QInterpreter* q) {
  if (q->blocks == nullptr) return;
  for (void* p : *q->blocks) {
    QMemRemove(p);
    std::free(p);
  }
  q->blocks->clear();
}
