// The interpreter object, its value stack and argument queue, the runs
// with their error report, and the shared symbol space calls.
#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qbuiltin.h"
#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qinterp.h"
#include "assets/lib/q/qstmt.h"
#include "assets/lib/q/qvalue.h"
#include "assets/lib/tesskit/xdebug.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

// One set of output callbacks for the whole process, read at the moment of each report, so a
// change shows in the runs of all interpreters on all threads.
QOutputs g_outputs{};
// The innermost run of this thread. run() saves the old value and puts it back at the end, so runs
// of different interpreters nest like a stack.
thread_local QInterpreter* g_current = nullptr;

// Bounds the whole program text that QEvaluate builds, with its head and tail, so the longest
// expression is somewhat shorter than this.
const size_t kEvaluateMax = 2048;
const size_t kErrorOutputMax = 511;
// Steps between two full checks of a run's bound: often enough that a
// stop request or a deadline is seen within well under a millisecond of
// ordinary statements.
const int32_t kCheckEvery = 256;

// The monotonic clock is not moved when the wall clock is set, so a deadline keeps its distance
// from the start of the run.
int64_t monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Ends the run because it reached a bound.
[[noreturn]] void stopRun(QInterpreter* q, int32_t reason) {
  QRunBound& b = q->bound;
  b.reason = reason;
  // Counts the used part of the current grant: with 256 granted and 100 left, 156 steps are added.
  // Zeroing both fields afterwards makes QGetSteps return exactly done.
  b.done += static_cast<uint64_t>(b.granted - b.budget);
  b.granted = 0;
  b.budget = 0;
  // The cases need no break because QFail throws and does not come back.
  switch (reason) {
    case Q_STOP_STEPS:
      QFail("run stopped: step limit of %llu reached", static_cast<unsigned long long>(b.maxSteps));
    case Q_STOP_TIME:
      QFail("run stopped: time limit of %u ms reached", static_cast<unsigned>(b.timeoutMs));
    default:
      QFail("run stopped on request");
  }
}

// A stop request for this interpreter (used up) or for one whose EVAL it
// runs (left for that one to use up).
bool stopRequested(QInterpreter* q) {
  // The own flag is taken and cleared in one atomic step, so one request ends one run. The flags
  // of the parents are just read, because each level in between must see the request too. Relaxed
  // order is enough, as the flag guards no other data.
  if (q->bound.stopRequest.exchange(0, std::memory_order_relaxed) != 0) return true;
  for (QInterpreter* p = q->bound.parent; p != nullptr; p = p->bound.parent) {
    if (p->bound.stopRequest.load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

void errorOutput(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void errorOutput(const char* pszFormat, ...) {
  // A longer message is cut to 511 characters by vsnprintf, which still ends it with a zero byte.
  char text[kErrorOutputMax + 1];
  va_list args;
  va_start(args, pszFormat);
  vsnprintf(text, sizeof text, pszFormat, args);
  va_end(args);
  if (g_outputs.pfnError != nullptr) g_outputs.pfnError(text);
  else XDbgInfo("%s", text);
}

// The record has three fields parted by bars, such as "missing ';'|qmod1|3". It is cut when it
// does not fit into q->error.
void keepRecord(QInterpreter* q, const std::string& message, int32_t lineNo) {
  snprintf(q->error, sizeof q->error, "%s|%s|%d", message.c_str(), "qmod1", lineNo);
}

// Writes the line of the error position and the message, and keeps the
// error record.
void report(QInterpreter* q, const std::string& message) {
  const QScanner& s = q->scanner;
  // Needs the scanner's text, so it has to run before the clean-up in run() releases it. Without a
  // text the position counts as 0, and an empty line with line number 0 is reported.
  int32_t e = s.text != nullptr ? s.position : 0;
  char line[256] = "";
  int32_t lineNo = 0;
  if (e > 0) {
    // The position lies behind the last character read, so the character before it decides which
    // line is shown.
    int32_t at = e - 1;
    int32_t begin = at;
    while (begin > 0 && s.text[begin - 1] != '\n') --begin;
    int32_t end = at;
    while (s.text[end] != '\0' && s.text[end] != '\n') ++end;
    int32_t n = end - begin;
    // Leaves room for the zero byte in the 256-byte buffer.
    if (n > 255) n = 255;
    std::memcpy(line, s.text + begin, static_cast<size_t>(n));
    line[n] = '\0';
    lineNo = 1;
    for (int32_t i = 0; i < e; ++i) {
      if (s.text[i] == '\n') ++lineNo;
    }
  }
  errorOutput("%s", line);
  errorOutput("\n** %s ** in line %d\n", message.c_str(), lineNo);
  keepRecord(q, message, lineNo);
  q->errorPosition = e;
}

// Clears what belongs to a single run. The limits, a pending stop request and the last error
// record are left as they are, so a request made before the run ends it at its first check.
void resetRun(QInterpreter* q, int32_t user) {
  q->stack->count = 0;
  q->stack->queueCount = 0;
  q->stack->queueRead = 0;
  q->stack->queueWrite = 0;
  q->ifCount = 0;
  q->caseDepth = 0;
  std::memset(q->caseMatched, 0, sizeof q->caseMatched);
  q->breakCount = 0;
  q->repeatDepth = 0;
  q->forDepth = 0;
  q->compareFlag = 0;
  q->stackFloor = 0;
  q->user = user;
  q->exited = 0;
  QRunBound& b = q->bound;
  b.done = 0;
  b.granted = 0;
  b.budget = 0;  // the first step makes the first full check
  b.reason = Q_STOP_NONE;
  // Milliseconds become nanoseconds: a limit of 250 ms puts the deadline 250000000 ns from now. A
  // deadline of 0 means that there is none.
  b.deadline = b.timeoutMs != 0 ? monotonicNs() + static_cast<int64_t>(b.timeoutMs) * 1000000 : 0;
  QInterpreter* p = b.parent;
  // A nested run may not outlast the one that started it, so the earlier deadline wins. A 0 on
  // either side has to be tested first, or "no deadline" would compare as the earliest one.
  if (p != nullptr && p->bound.deadline != 0 &&
      (b.deadline == 0 || p->bound.deadline < b.deadline)) {
    b.deadline = p->bound.deadline;
  }
  // A negative position means no error so far, and QGetErrorPosition then returns 0.
  q->errorPosition = -1;
  q->textStart = 0;
  // A negative length stands for the whole text. QEvaluate sets its own start and length in its
  // body, which runs after this reset.
  q->textLength = -1;
}

// One run: set up, body, error catching and the clean-up of every run.
template <typename Body>
int run(QInterpreter* q, int32_t user, Body body) {
  // A host function may not start a run of the interpreter that calls it.
  if (q == nullptr || q->running) return 0;
  resetRun(q, user);
  QInterpreter* previous = g_current;
  // The depth goes on from the run that is active on this thread, so a chain of nested
  // interpreters shares one depth count instead of starting at zero each time.
  q->nesting = previous != nullptr ? previous->nesting : 0;
  g_current = q;
  q->running = 1;
  auto finish = [q, previous]() {
    q->running = 0;
    g_current = previous;
    QFreeOwnTables(&q->own);
    QFreeBlocks(q);
    // The sizes are read before the next lines free the cache and the compiled form they describe.
    q->compiledBytes = QScanCacheBytes(q->scanner.cache) + QCompiledBytes(q->compiled);
    QScanRelease(&q->scanner);
    QCompiledFree(q->compiled);
    q->compiled = nullptr;
  };
  // Stays 0 when the body returns false, which gives no report, and on each caught exception,
  // QExit included.
  int result = 0;
  try {
    result = body() ? 1 : 0;
  } catch (const QError& e) {
    // A bound reached inside EVAL is reported once, by the caller it stops.
    if (q->bound.parent != nullptr && q->bound.reason != Q_STOP_NONE) keepRecord(q, e.message, 0);
    else report(q, e.message);
  } catch (const QExit&) {
  } catch (const std::bad_alloc&) {
    report(q, "out of memory");
  } catch (abi::__forced_unwind&) {
    finish();  // a cancelled thread: the unwinding must go on
    throw;
  } catch (...) {
    // Anything else a host function threw: it ends the run, not the host.
    report(q, "error in host function");
  }
  // Comes after the handlers because report() still reads the program text that finish() releases.
  finish();
  return result;
}

// Also takes a half-built interpreter from QCreate, so the stack and the block set may still be
// null here.
void freeInterpreter(QInterpreter* q) {
  if (q->stack != nullptr) {
    for (QValue& c : q->stack->cells) QValueFree(&c);
    for (QValue& c : q->stack->queue) QValueFree(&c);
    delete q->stack;
  }
  QScanFree(&q->scanner);
  QCompiledFree(q->compiled);
  if (q->blocks != nullptr) {
    QFreeBlocks(q);
    delete q->blocks;
  }
  delete q;
}

}  // namespace

// ---- value stack and queue ----------------------------------------------------------

void QStackOverflow() { QFail("internal stack overflow error"); }
void QStackEmpty() { QFail("internal stack empty error"); }

void QStackInt(QInterpreter* q, int type, int32_t value) {
  QValue* c = QStackReserve(q, type, Q_MOD_PLAIN);
  c->iValue = value;
}

void QStackShort(QInterpreter* q, int16_t value) {
  // The value is stored a second time, widened with its sign, so code that reads iValue gets -5
  // for a short of -5.
  QValue* c = QStackReserve(q, Q_TYPE_SHORT, Q_MOD_PLAIN);
  c->sValue = value;
  c->iValue = value;
}

void QStackByte(QInterpreter* q, uint8_t value) {
  // The byte is widened without a sign, so 200 stays 200 in iValue.
  QValue* c = QStackReserve(q, Q_TYPE_BYTE, Q_MOD_PLAIN);
  c->bValue = value;
  c->iValue = value;
}

void QStackDouble(QInterpreter* q, double value) {
  QValue* c = QStackReserve(q, Q_TYPE_DOUBLE, Q_MOD_PLAIN);
  c->dValue = value;
}

void QStackText(QInterpreter* q, int type, const char* pszText, size_t len) {
  QStackBlock* st = q->stack;
  if (st->count < Q_STACK_CELLS) {
    // The text may live in the very cell that is reused (a popped value).
    const QValue& next = st->cells[st->count];
    // The addresses are compared as integers, because the order of pointers into unrelated objects
    // is not defined by the language.
    uintptr_t t = reinterpret_cast<uintptr_t>(pszText),
              b = reinterpret_cast<uintptr_t>(next.pszValue);
    if (t >= b && t <= b + static_cast<uintptr_t>(next.capacity)) {
      // The copy has to be taken before the cell is reserved and written, since the source would
      // otherwise be overwritten while it is read.
      std::string copy(pszText, len);
      QValue* c = QStackReserve(q, type, Q_MOD_PLAIN);
      QValueSetText(c, copy.data(), copy.size());
      return;
    }
  }
  QValue* c = QStackReserve(q, type, Q_MOD_PLAIN);
  QValueSetText(c, pszText, len);
}

void QStackPointer(QInterpreter* q, void* address, int type, int level) {
  QValue* c = QStackReserve(q, type, Q_MOD_POINTER);
  c->pvValue = address;
  c->level = level;
}

void QStackCopy(QInterpreter* q, const QValue* v) {
  QStackBlock* st = q->stack;
  if (st->count < Q_STACK_CELLS && v == &st->cells[st->count]) {
    ++st->count;  // the cell just popped: it already holds the value
    return;
  }
  QValue* c = QStackReserve(q, v->type, v->modifier);
  QValueCopy(c, v);
}

void QStackVoid(QInterpreter* q) { QStackReserve(q, Q_TYPE_VOID, Q_MOD_PLAIN); }

// Returns the cell itself and not a copy. Once the value is popped, a later push reuses the cell
// and changes what the pointer shows.
QValue* QStackTop(QInterpreter* q) {
  QStackBlock* st = q->stack;
  if (st->count <= 0) QFail("internal stack empty error");
  return &st->cells[st->count - 1];
}

void QQueueOverflow() { QFail("internal fifo overflow error"); }
void QQueueEmpty() { QFail("internal fifo empty error"); }

// Taken before a group of values is queued: it holds where the group will begin and how many older
// values are waiting.
QQueueMark QQueueMarkNow(const QInterpreter* q) {
  return QQueueMark{q->stack->queueWrite, q->stack->queueCount};
}

// Makes just the values queued since the mark readable. With a mark of write 5 and count 2, three
// more values bring the count to 5, and opening sets the read index to 5 and the count to 3.
void QQueueOpen(QInterpreter* q, const QQueueMark& mark) {
  QStackBlock* st = q->stack;
  st->queueRead = mark.write;
  st->queueCount -= mark.count;
}

void QQueueClose(QInterpreter* q, const QQueueMark& mark) {
  QStackBlock* st = q->stack;
  st->queueWrite = mark.write;
  st->queueCount = mark.count;
  // Finds the oldest waiting value again by stepping back from the write index. The added queue
  // size keeps the sum from going negative: write 1 with count 3 leads to the last but one cell of
  // the ring.
  st->queueRead = (mark.write - mark.count + Q_QUEUE_CELLS) % Q_QUEUE_CELLS;
}

void QNestingTooDeep(QInterpreter* q) {
  // The level is taken back before the throw, so the failed entry does not stay in the count.
  --q->nesting;
  QFail("nesting too deep");
}

// Refills the step budget after testing the bounds in a fixed order: stop request, steps, time.
// When two are reached at once, the earlier test names the reason.
void QCheckBound(QInterpreter* q) {
  QRunBound& b = q->bound;
  // The steps granted are used up; this one is not counted unless it may run.
  b.done += static_cast<uint64_t>(b.granted);
  // Both are zero during the tests, so stopRun adds nothing to done a second time.
  b.granted = 0;
  b.budget = 0;
  if (stopRequested(q)) stopRun(q, Q_STOP_REQUEST);
  if (b.maxSteps != 0 && b.done >= b.maxSteps) stopRun(q, Q_STOP_STEPS);
  if (b.deadline != 0 && monotonicNs() >= b.deadline) stopRun(q, Q_STOP_TIME);
  // Cannot wrap, because the test above has ended the run when done has reached maxSteps.
  uint64_t left = b.maxSteps != 0 ? b.maxSteps - b.done : static_cast<uint64_t>(kCheckEvery);
  // With a limit of 300 the grants are 256 and then 44, and the next check finds 300 steps done
  // and stops the run.
  b.granted = left < static_cast<uint64_t>(kCheckEvery) ? static_cast<int32_t>(left) : kCheckEvery;
  // The step that made this call is the first of the new grant, so it is taken off at once.
  b.budget = b.granted - 1;
}

// Gives the child the steps the parent has left: a limit of 1000 with 400 used leaves 600. False
// means that nothing is left; a limit of 0 could not say so, as it stands for no limit. The
// timeout is copied whole, and resetRun later cuts the deadline to the parent's.
bool QInheritBound(QInterpreter* child, QInterpreter* parent) {
  const QRunBound& p = parent->bound;
  QRunBound& c = child->bound;
  c.parent = parent;
  c.timeoutMs = p.timeoutMs;
  c.maxSteps = 0;
  if (p.maxSteps == 0) return true;
  uint64_t used = QGetSteps(parent);
  if (used >= p.maxSteps) return false;
  c.maxSteps = p.maxSteps - used;
  return true;
}

// Books the child's steps on the parent and, when a bound ended the child, ends the parent for the
// same reason. In that case it does not return, and the message names the parent's own limit, not
// the share the child had.
void QChargeInherited(QInterpreter* parent, uint64_t steps, int32_t reason) {
  parent->bound.done += steps;
  if (reason == Q_STOP_NONE) return;
  // stopRequested leaves a parent's flag standing for the child's sake, so it is used up here and
  // does not hit the parent's next run.
  if (reason == Q_STOP_REQUEST) parent->bound.stopRequest.store(0, std::memory_order_relaxed);
  stopRun(parent, reason);
}

// ---- host interface ---------------------------------------------------------------

int QSymbolsInit(void) {
  // Makes repeated calls harmless: a space that is set up is not filled again. QSharedSetUp is
  // reached just when all three fill steps went through.
  if (QSharedReady()) return 1;
  try {
    QAddLanguageKeywords();
    QAddBuiltins();
    QAddPredefined();
  } catch (const QError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  QSharedSetUp();
  return 1;
}

int QSymbolsFree(void) {
  QFreeSharedVariables();
  QFreeSharedKeywords();
  return 1;
}

QSymbolSpace* QSymbolsGet(void) { return QShared(); }

// Drops the shared variables and adds the predefined ones afresh, while keywords stay. There is no
// result, so a failure in adding them is not passed on.
void QGlobalsReset(void) {
  QFreeSharedVariables();
  try {
    QAddPredefined();
  } catch (const QError&) {
  } catch (const std::bad_alloc&) {
  }
}

// The result 1 says that a name was given, not that a variable of that name existed.
int QGlobalRemove(const char* pszName) {
  if (pszName == nullptr || *pszName == '\0') return 0;
  QRemoveVariable(QShared()->vars, pszName);
  return 1;
}

int QKeywordRemove(const char* pszName) {
  if (pszName == nullptr || *pszName == '\0') return 0;
  // The name is tried as written first and then in upper case, the form in which resolveName looks
  // up shared keywords. The result is 1 even if neither form was found.
  if (!QRemoveKeyword(QShared()->keys, pszName)) {
    char upper[128];
    StrCopyN(upper, pszName, sizeof upper);
    StrToUpperDE(upper, upper);
    QRemoveKeyword(QShared()->keys, upper);
  }
  return 1;
}

QInterpreter* QCreate(void) {
  if (!QSharedReady()) QSymbolsInit();
  QInterpreter* q = new (std::nothrow) QInterpreter();
  if (q == nullptr) return nullptr;
  q->call.self = q;
  q->unwinding = 1;
  q->errorPosition = -1;
  q->textLength = -1;
  q->space = QShared();
  q->stack = new (std::nothrow) QStackBlock();
  q->blocks = new (std::nothrow) std::set<void*>();
  bool ok = q->stack != nullptr && q->blocks != nullptr && QScanSetUp(&q->scanner, &q->own);
  // Each cell gets its text buffer now, so running out of memory here gives a null result instead
  // of an error inside a run.
  if (ok) {
    try {
      for (QValue& c : q->stack->cells) QValueReserve(&c, Q_TEXT_SIZE);
      for (QValue& c : q->stack->queue) QValueReserve(&c, Q_TEXT_SIZE);
    } catch (const QError&) {
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    freeInterpreter(q);
    return nullptr;
  }
  return q;
}

// Must not be called from within a run of q, because the clean-up at the end of run() still uses
// the object.
void QDestroy(QInterpreter* q) {
  if (q == nullptr) return;
  QFreeOwnTables(&q->own);
  QFreeLocalPool(&q->own);
  freeInterpreter(q);
}

// A text that the scanner refuses as too long gives 0 without a report, so the error record may
// still be that of an earlier run.
int QRunText(QInterpreter* q, const char* pszText, int32_t user) {
  if (pszText == nullptr) return 0;
  return run(q, user, [q, pszText]() {
    if (!QScanLoadText(&q->scanner, pszText)) return false;
    QRunProgram(q);
    return true;
  });
}

int QRunFile(QInterpreter* q, const char* pszPath, int32_t user) {
  if (pszPath == nullptr) return 0;
  return run(q, user, [q, pszPath]() {
    if (!QScanLoadFile(&q->scanner, pszPath)) return false;
    QRunProgram(q);
    return true;
  });
}

int QEvaluate(QInterpreter* q, const char* pszExpr, int32_t* pResult, int32_t user) {
  if (q == nullptr || pszExpr == nullptr) return 0;
  char name[64];
  // The address makes the result variable's name differ between interpreters that exist at the
  // same time.
  snprintf(name, sizeof name, "__RETVAL_%p", static_cast<void*>(q));
  const std::string head = std::string("function void main(void)") + name + "=";
  std::string program = head + pszExpr + ";endfunction;\n";
  return run(q, user, [&]() {
    // Set inside the body because resetRun has just put the defaults back. QGetErrorPosition uses
    // both values to count from the start of the expression instead of the generated head.
    q->textStart = static_cast<int32_t>(head.size());
    q->textLength = static_cast<int32_t>(std::strlen(pszExpr));
    if (program.size() >= kEvaluateMax) QFail("expression to long");
    // The variable has to exist before the program runs, so that the assignment in the generated
    // text finds it among the interpreter's own variables.
    QVariable* v = QNewVariable(q->own.vars, name);
    QInitVariable(v, Q_TYPE_INT, Q_MOD_PLAIN, 0, 0);
    if (!QScanLoadText(&q->scanner, program.c_str())) return false;
    QRunProgram(q);
    // Read here because the clean-up of the run frees the own tables, and v with them. On a
    // failure *pResult is left untouched.
    if (pResult != nullptr) *pResult = v->value.iValue;
    return true;
  });
}

// The interpreter is gone on return, and its error record with it, so the text of an error reaches
// the host just through the error output.
int QEvaluateOnce(const char* pszExpr, int32_t* pResult) {
  QInterpreter* q = QCreate();
  if (q == nullptr) return 0;
  int r = QEvaluate(q, pszExpr, pResult, 0);
  QDestroy(q);
  return r;
}

int QRunTextOnce(const char* pszText) {
  QInterpreter* q = QCreate();
  if (q == nullptr) return 0;
  int r = QRunText(q, pszText, 0);
  QDestroy(q);
  return r;
}

int QRunFileOnce(const char* pszPath) {
  QInterpreter* q = QCreate();
  if (q == nullptr) return 0;
  int r = QRunFile(q, pszPath, 0);
  QDestroy(q);
  return r;
}

int QSetOutput(const QOutputs* pOutputs) {
  if (pOutputs == nullptr) {
    g_outputs = QOutputs{};
    return 1;
  }
  g_outputs.pfnOutput = pOutputs->pfnOutput;
  g_outputs.pfnError = pOutputs->pfnError;
  g_outputs.user = pOutputs->user;
  // The trace callback is switched off and the caller's field is not read, so it need not be
  // filled in. QSetOutputEx takes it over.
  g_outputs.pfnTrace = nullptr;
  return 1;
}

int QSetOutputEx(const QOutputs* pOutputs) {
  if (pOutputs == nullptr) g_outputs = QOutputs{};
  else g_outputs = *pOutputs;
  return 1;
}

// A run that succeeds does not clear the record in resetRun, so look at the result of the run
// before using this text.
int QGetError(QInterpreter* q, char* pszBuffer, int size) {
  if (q == nullptr || pszBuffer == nullptr || size <= 0) return 0;
  StrCopyN(pszBuffer, q->error, size);
  return 1;
}

int QGetErrorPosition(QInterpreter* q, int32_t* pPosition) {
  if (q == nullptr || q->errorPosition < 0) return 0;
  // Turns a text position into one within the user's part and clamps it. With a start of 50 and a
  // length of 5, position 52 gives 2 and position 60 gives 5.
  int32_t at = q->errorPosition - q->textStart;
  if (at < 0) at = 0;
  if (q->textLength >= 0 && at > q->textLength) at = q->textLength;
  if (pPosition != nullptr) *pPosition = at;
  return 1;
}

// The code is written in either case, but it belongs to the last run just when the result is 1.
int QGetExitCode(QInterpreter* q, int32_t* pCode) {
  if (q == nullptr) return 0;
  if (pCode != nullptr) *pCode = q->exitCode;
  return q->exited ? 1 : 0;
}

// A 0 switches the limit off. The timeout becomes a deadline at the start of a run, so a change
// during a run counts from the next one, while maxSteps is read again at each full check.
int QSetRunLimit(QInterpreter* q, uint64_t maxSteps, uint32_t timeoutMs) {
  if (q == nullptr) return 0;
  q->bound.maxSteps = maxSteps;
  q->bound.timeoutMs = timeoutMs;
  return 1;
}

// The flag is atomic, so another thread may set it. It is seen at the next full check, at most 256
// steps later.
void QRequestStop(QInterpreter* q) {
  if (q != nullptr) q->bound.stopRequest.store(1, std::memory_order_relaxed);
}

int QGetStopReason(QInterpreter* q) { return q != nullptr ? q->bound.reason : Q_STOP_NONE; }

uint64_t QGetSteps(QInterpreter* q) {
  if (q == nullptr) return 0;
  const QRunBound& b = q->bound;
  // Adds the used part of the current grant to the finished ones: 256 done, 256 granted and 200
  // left give 312.
  return b.done + static_cast<uint64_t>(b.granted - b.budget);
}

int32_t QGetUserWord(QInterpreter* q) { return q != nullptr ? q->user : 0; }
int32_t QGetBreakValue(QInterpreter* q) { return q != nullptr ? q->breakValue : 0; }
QInterpreter* QCurrent(void) { return g_current; }
int QIsCode2001(int32_t code) { return code == 2001; }
void QDumpVariables(QVariable** table) { QDumpTable(table); }
