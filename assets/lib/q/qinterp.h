// The Q interpreter object and its runtime internals: value stack,
// argument queue, control state and the nesting guard, shared by the
// expression, statement and built-in units.
#ifndef QUORVI_ASSETS_LIB_Q_QINTERP_H_
#define QUORVI_ASSETS_LIB_Q_QINTERP_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qscan.h"
#include "assets/lib/q/qsymbol.h"
#include "assets/lib/q/qvalue.h"

#define Q_STACK_CELLS 50
#define Q_QUEUE_CELLS 50
#define Q_JUMP_MAX 19
// Nesting of expressions and calls that a run may reach; deeper programs
// stop before the machine stack runs out.
#define Q_NESTING_MAX 400

struct QStackBlock {
  QValue cells[Q_STACK_CELLS];
  int32_t count;
  QValue queue[Q_QUEUE_CELLS];
  int32_t queueCount;
  int32_t queueWrite;
  int32_t queueRead;
};

// The bound of a run (QSetRunLimit) and how far the run has got.
struct QRunBound {
  uint64_t maxSteps;   // 0: none
  uint32_t timeoutMs;  // 0: none
  int64_t deadline;    // monotonic nanoseconds; 0: none
  uint64_t done;       // steps counted at the last full check
  int32_t granted;     // steps granted at the last full check
  int32_t budget;      // of those, still to run
  int32_t reason;      // Q_STOP_*
  std::atomic<int32_t> stopRequest;
  QInterpreter* parent;  // the caller of EVAL, whose requests count too
};
static_assert(std::atomic<int32_t>::is_always_lock_free,
              "a stop request is set from signal handlers");

struct QInterpreter {
  QCall call;  // argument count and self: the call record of cfunc3 functions
  int32_t user;
  int32_t exitCode;
  QSymbolSpace* space;
  QOwnTables own;
  QScanner scanner;
  int32_t ifCount;
  int32_t caseMatched[Q_JUMP_MAX + 1];
  int32_t caseDepth;
  int32_t breakStack[Q_JUMP_MAX + 1];
  int32_t breakCount;
  int32_t repeatPos[Q_JUMP_MAX + 1];
  int32_t repeatDepth;
  int32_t forDepth;
  int32_t forBody[Q_JUMP_MAX + 1];
  int32_t forCond[Q_JUMP_MAX + 1];
  int32_t forStep[Q_JUMP_MAX + 1];
  int32_t forFirst[Q_JUMP_MAX + 1];
  int32_t compareFlag;
  QStackBlock* stack;
  int32_t unwinding;
  char error[256];
  int32_t breakValue;
  int32_t exited;
  int32_t stackFloor;       // pops of a host function stop at its arguments
  std::set<void*>* blocks;  // live MALLOC blocks of the run
  int32_t running;
  QRunBound bound;
  int32_t nesting;             // levels of expressions and calls (QNesting)
  int32_t errorPosition;       // scanner position of the last run's error report, -1: none
  int32_t textStart;           // where the run's own text starts in the scanned text
  int32_t textLength;          // and its length (QEvaluate: the expression)
  struct QCompiled* compiled;  // the compiled statements of the loaded text, or none
  size_t compiledBytes;        // what the token cache and compiled form held at the last run's end
};

// The full check of a run's bound: a stop request, the step bound, the
// deadline.
void QCheckBound(QInterpreter* q);
// Counts one step of the run; the full check runs once the steps granted
// at the last one are used up.
inline void QCountStep(QInterpreter* q) {
  if (--q->bound.budget < 0) QCheckBound(q);
}
// EVAL's interpreter runs inside its caller's bound: what is left of the
// steps, the same deadline, and its caller's stop requests. False when no
// step is left for it.
bool QInheritBound(QInterpreter* child, QInterpreter* parent);
// After such a run (the interpreter may be gone): its steps count for the
// caller, and a bound it reached (reason) stops the caller too.
void QChargeInherited(QInterpreter* parent, uint64_t steps, int32_t reason);

// Value stack. Push reserves the next cell (its text buffer is kept) and
// returns it with type and modifier set.
[[noreturn]] void QStackOverflow();
[[noreturn]] void QStackEmpty();
inline QValue* QStackReserve(QInterpreter* q, int type, int modifier) {
  QStackBlock* st = q->stack;
  if (st->count >= Q_STACK_CELLS) QStackOverflow();
  QValue* c = &st->cells[st->count++];
  c->type = type;
  c->modifier = modifier;
  c->level = 0;
  c->iValue = 0;
  c->sValue = 0;
  c->bValue = 0;
  c->dValue = 0;
  c->pvValue = nullptr;
  c->pszValue[0] = '\0';
  return c;
}
void QStackInt(QInterpreter* q, int type, int32_t value);
void QStackShort(QInterpreter* q, int16_t value);
void QStackByte(QInterpreter* q, uint8_t value);
void QStackDouble(QInterpreter* q, double value);
void QStackText(QInterpreter* q, int type, const char* pszText, size_t len);
void QStackPointer(QInterpreter* q, void* address, int type, int level);
void QStackCopy(QInterpreter* q, const QValue* v);
void QStackVoid(QInterpreter* q);
inline QValue* QStackPop(QInterpreter* q) {
  QStackBlock* st = q->stack;
  if (st->count <= q->stackFloor) QStackEmpty();
  return &st->cells[--st->count];
}
QValue* QStackTop(QInterpreter* q);

// Argument queue. A call puts its arguments one by one as they are
// evaluated; a call inside the arguments puts its own behind them and
// gives the queue back before the outer call goes on, so every callee
// takes exactly the arguments of its own call.
[[noreturn]] void QQueueOverflow();
[[noreturn]] void QQueueEmpty();
inline void QQueuePut(QInterpreter* q, const QValue* v) {
  QStackBlock* st = q->stack;
  if (st->queueCount >= Q_QUEUE_CELLS) QQueueOverflow();
  QValueCopy(&st->queue[st->queueWrite], v);
  st->queueWrite = st->queueWrite == Q_QUEUE_CELLS - 1 ? 0 : st->queueWrite + 1;
  ++st->queueCount;
}
inline QValue* QQueueTake(QInterpreter* q) {
  QStackBlock* st = q->stack;
  if (st->queueCount <= 0) QQueueEmpty();
  QValue* c = &st->queue[st->queueRead];
  st->queueRead = st->queueRead == Q_QUEUE_CELLS - 1 ? 0 : st->queueRead + 1;
  --st->queueCount;
  return c;
}
struct QQueueMark {
  int32_t write;
  int32_t count;
};
QQueueMark QQueueMarkNow(const QInterpreter* q);
// Lets the callee take the arguments put since the mark, and no others.
void QQueueOpen(QInterpreter* q, const QQueueMark& mark);
// Drops what the callee left and restores the queue as it was at the mark.
void QQueueClose(QInterpreter* q, const QQueueMark& mark);

// Levels of expression and call nesting reached on this thread: a run
// begins with the level of the run that started it (EVAL, a host
// function), so nested runs share one limit.
inline int QNestingDepth(const QInterpreter* q) { return q->nesting; }
// Stops the run with "nesting too deep" (the level is given back first).
[[noreturn]] void QNestingTooDeep(QInterpreter* q);

// Counts one level of expression or call nesting for as long as it lives.
class QNesting {
 public:
  explicit QNesting(QInterpreter* q) : q_(q) {
    if (++q->nesting > Q_NESTING_MAX) QNestingTooDeep(q);
  }
  ~QNesting() { --q_->nesting; }
  QNesting(const QNesting&) = delete;
  QNesting& operator=(const QNesting&) = delete;

 private:
  QInterpreter* q_;
};

#endif  // QUORVI_ASSETS_LIB_Q_QINTERP_H_
