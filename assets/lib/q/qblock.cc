#include "assets/lib/q/qblock.h"

#include <memory>
#include <new>
#include <vector>

#include "assets/lib/q/qarith.h"
#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qfast.h"
#include "assets/lib/q/qstmt.h"

namespace {

enum Kind : uint8_t { kExpr, kIf, kElse, kEndif, kNext, kRepeat, kUntil };

// A target: a step of the block (>= 0), or the key of a statement outside
// it, as -(key + 1).
inline int32_t outside(int32_t key) { return -(key + 1); }

// An int form of a common shape (QFastShape), with its variables as
// numbers in the block's table.
struct Fast {
  uint8_t kind;  // kQShapeNone, kQShapeAssign, kQShapeCompare
  uint8_t copyFrom;
  uint16_t op;
  int16_t v;  // the variable assigned or compared
  int16_t w;  // the variable on the right, -1 for the constant
  int32_t constant;
};

struct Step {
  uint8_t kind;
  int32_t key;   // where the statement is
  int32_t next;  // where it goes on (IF: when true; NEXT: when the loop ends)
  int32_t alt;   // IF: when false; ELSE: past the ENDIF; UNTIL, NEXT: its loop
  int32_t form;  // the unit of its expression's or condition's form, -1 for none
  Fast fast;     // the form's shape
};

// What UNTIL and NEXT know of their loops.
struct Loop {
  int32_t after;  // the key after the statement, where its errors stand
  // UNTIL: the key it went back to last, and its target.
  int32_t backKey;
  int32_t backStep;
  // NEXT: the loop it was compiled for (the keys of its step, condition and
  // body), the forms of its step and condition, and the body's target;
  // another loop there takes the statement machinery's path.
  int32_t stepKey;
  int32_t condKey;
  int32_t body;
  int32_t bodyStep;
  int32_t stepForm;
  int32_t condForm;
  Fast stepFast;
  Fast condFast;
};

const size_t kStepsMax = 400;
enum : uint8_t { kInt = 1, kWritten = 2 };

}  // namespace

struct QBlock {
  std::vector<Step> steps;
  std::vector<Loop> loops;
  std::vector<uint32_t> names;  // units of the records of its names
  // By name: what the shaped forms take it for (kInt: a plain int,
  // kWritten: one they assign), and the variable found at the run's entry.
  std::vector<uint8_t> needs;
  std::vector<QVariable*> vars;
  int32_t cells = 0;  // most cells and nesting levels a shaped form would need
  int32_t nesting = 0;
};

// Every statement belongs to one block at most, which its compiled record
// names (QStmtRecord::block and step): a block that reaches a statement of
// another goes on there through the statement machinery.
struct QBlocks {
  uint64_t symbols = 0;  // g_qSymbolGeneration the blocks were compiled under
  std::vector<std::unique_ptr<QBlock>> all;
};

namespace {

// Compiles the block that starts at entry, statement by statement as far
// as the statements it holds reach.
class Compiler {
 public:
  Compiler(QInterpreter* q, QBlock* b, int32_t id, const QBlockBase& base)
      : q_(q), b_(b), id_(id), base_(base) {}

  void compile(int32_t entry) {
    target(entry);
    while (!work_.empty()) {
      int32_t i = work_.back();
      work_.pop_back();
      link(i);
    }
  }

 private:
  // The target for the statement at key: its step, compiled if it is one
  // the block holds, or the way out to it.
  int32_t target(int32_t key) {
    if (key < 0) return outside(0);
    QStmtRecord* r = record(key);
    if (r == nullptr) return outside(key);
    if (r->block != -2) return r->block == id_ ? r->step : outside(key);
    Step st{};
    bool holds = b_->steps.size() < kStepsMax && make(key, &st);
    r = record(key);  // compiling forms may have moved the records
    if (!holds) {
      r->block = -1;
      return outside(key);
    }
    int32_t t = static_cast<int32_t>(b_->steps.size());
    b_->steps.push_back(st);
    work_.push_back(t);
    r->block = id_;
    r->step = t;
    return t;
  }

  QStmtRecord* record(int32_t key) {
    QStatementRecordAt(q_, key);
    return QCompiledStatement(q_->compiled, key);
  }

  // The successors of step i, as targets.
  void link(int32_t i) {
    Step st = b_->steps[static_cast<size_t>(i)];
    int32_t next = st.next >= 0 ? target(st.next) : st.next;
    int32_t alt = st.alt;
    if (st.kind == kIf || st.kind == kElse) alt = st.alt >= 0 ? target(st.alt) : st.alt;
    b_->steps[static_cast<size_t>(i)].next = next;
    b_->steps[static_cast<size_t>(i)].alt = alt;
    if (st.kind == kNext) {
      int32_t body = b_->loops[static_cast<size_t>(st.alt)].body;
      if (body >= 0) {
        int32_t t = target(body);
        b_->loops[static_cast<size_t>(st.alt)].bodyStep = t;
      }
    }
  }

  int32_t form(int32_t key) { return key < 0 ? -1 : QFastFormAt(q_, key, &b_->names); }

  int16_t number(uint32_t rec, uint8_t need) {
    for (size_t i = 0; i < b_->names.size(); ++i) {
      if (b_->names[i] != rec) continue;
      if (b_->needs.size() < b_->names.size()) b_->needs.resize(b_->names.size(), 0);
      b_->needs[i] |= need;
      return static_cast<int16_t>(i);
    }
    return -1;  // QFastFormAt has added every name of the form
  }

  // The shape of the form at unit, as the block runs it; none for the
  // others, which run as forms.
  Fast shape(int32_t unit, int kind) {
    QFastShape sh;
    if (unit < 0 || !QFastShapeAt(q_, static_cast<uint32_t>(unit), &sh) || sh.kind != kind ||
        b_->names.size() > 0x7fff)
      return Fast{};
    Fast f{};
    f.kind = static_cast<uint8_t>(sh.kind);
    f.copyFrom = sh.copyFrom ? 1 : 0;
    f.op = static_cast<uint16_t>(sh.op);
    f.v = number(sh.target, static_cast<uint8_t>(kInt | (kind == kQShapeAssign ? kWritten : 0)));
    f.w = sh.fromVariable ? number(sh.source, kInt) : -1;
    f.constant = sh.constant;
    if (f.v < 0 || (sh.fromVariable && f.w < 0)) return Fast{};
    if (sh.cells > b_->cells) b_->cells = sh.cells;
    if (sh.nesting > b_->nesting) b_->nesting = sh.nesting;
    return f;
  }

  // A statement's expression or condition at key, its shape of kind.
  bool expression(int32_t key, int kind, Step* st) {
    st->form = form(key);
    st->fast = shape(st->form, kind);
    return st->form >= 0;
  }

  int32_t newLoop(int32_t after) {
    Loop l{after, -1, -1, -1, -1, -1, -1, -1, -1, Fast{}, Fast{}};
    b_->loops.push_back(l);
    return static_cast<int32_t>(b_->loops.size() - 1);
  }

  // The step of the statement at key (its targets still keys); false for
  // a statement the block does not hold.
  bool make(int32_t key, Step* st) {
    const QStmtRecord* found = QStatementRecordAt(q_, key);
    if (found == nullptr) return false;
    const QStmtRecord r = *found;
    *st = Step{0, key, -1, -1, -1, Fast{}};
    switch (r.kind) {
      case kQStmtExpr:
        st->kind = kExpr;
        st->next = r.next;
        return expression(key, kQShapeAssign, st);
      case kQStmtIf:
        st->kind = kIf;
        st->next = r.next;
        st->alt = r.b;
        return expression(r.a, kQShapeCompare, st);
      case kQStmtElse:
        st->kind = kElse;
        st->alt = r.b;
        return true;
      case kQStmtEndif:
        st->kind = kEndif;
        st->next = r.next;
        return true;
      case kQStmtRepeat:
        st->kind = kRepeat;
        st->next = r.next;
        st->alt = r.next;  // the key its loop goes back to
        return true;
      case kQStmtUntil:
        st->kind = kUntil;
        st->next = r.next;
        if (!expression(r.a, kQShapeCompare, st)) return false;
        st->alt = newLoop(r.next);
        return true;
      case kQStmtNext:
        st->kind = kNext;
        st->next = r.next;
        st->alt = newLoop(r.next);
        loop(key, &b_->loops.back());
        return true;
      default:
        return false;
    }
  }

  // The FOR loop open now whose NEXT is at key: its step and condition.
  void loop(int32_t key, Loop* l) {
    for (int32_t d = q_->forDepth - 1; d >= base_.forDepth; --d) {
      if (QMatchingNext(q_, q_->forBody[d]) != key) continue;
      Loop found = *l;
      found.stepKey = q_->forStep[d];
      found.condKey = q_->forCond[d];
      found.body = q_->forBody[d];
      found.stepForm = form(found.stepKey);
      found.condForm = form(found.condKey);
      found.stepFast = shape(found.stepForm, kQShapeAssign);
      found.condFast = shape(found.condForm, kQShapeCompare);
      *l = found;
      return;
    }
  }

  QInterpreter* q_;
  QBlock* b_;
  int32_t id_;
  QBlockBase base_;
  std::vector<int32_t> work_;
};

// The block holding the statement at key, compiled from there on first
// reach, and the step of the statement in it: false when none holds it.
bool placeOf(QInterpreter* q, QBlocks* blocks, int32_t key, const QBlockBase& base, int32_t* pBlock,
             int32_t* pStep) {
  if (blocks->symbols != g_qSymbolGeneration) {
    blocks->all.clear();  // the records that named them are compiled again too
    blocks->symbols = g_qSymbolGeneration;
  }
  QStmtRecord* r = QCompiledStatement(q->compiled, key);
  if (r == nullptr || r->symbols != g_qSymbolGeneration || r->block == -2) {
    std::unique_ptr<QBlock> b(new QBlock());
    int32_t id = static_cast<int32_t>(blocks->all.size());
    bool whole = true;
    try {
      Compiler(q, b.get(), id, base).compile(key);
    } catch (const QError&) {
      whole = false;  // the statement machinery meets the same error in its turn
    }
    if (whole && !b->steps.empty()) {
      blocks->all.push_back(std::move(b));
    } else {
      // None of its statements is in a block.
      for (const Step& st : b->steps) {
        QStmtRecord* s = QCompiledStatement(q->compiled, st.key);
        if (s != nullptr) s->block = -1;
      }
    }
    r = QCompiledStatement(q->compiled, key);
    if (r == nullptr) return false;
    if (r->block == -2) r->block = -1;
  }
  if (r->block < 0 || static_cast<size_t>(r->block) >= blocks->all.size()) return false;
  *pBlock = r->block;
  *pStep = r->step;
  return true;
}

// Finds the variables of the block's names and checks them against what
// its shaped forms take them for; false when one does not fit now.
bool findVariables(QInterpreter* q, QBlock* b) {
  QScanner* s = &q->scanner;
  b->vars.resize(b->names.size());
  b->needs.resize(b->names.size(), 0);
  for (size_t i = 0; i < b->names.size(); ++i) {
    QVariable* v =
        QScanKnownVariable(s, static_cast<QNameRecord*>(QScanCacheUnit(s->cache, b->names[i])));
    if (v == nullptr) return false;
    uint8_t need = b->needs[i];
    if ((need & kInt) != 0 && (v->value.type != Q_TYPE_INT || v->value.modifier != Q_MOD_PLAIN))
      return false;
    if ((need & kWritten) != 0 && v->kind == Q_KIND_CONSTANT) return false;
    b->vars[i] = v;
  }
  return true;
}

// Runs a shaped form as its form would; false when the form must run
// instead (no shape, or a zero divisor, whose error the parser gives).
inline bool runFast(const Fast& f, QVariable* const* vars, bool* pTruth) {
  if (f.kind == kQShapeNone) return false;
  QValue* v = &vars[f.v]->value;
  const QValue* w = f.w >= 0 ? &vars[f.w]->value : nullptr;
  int32_t n = w != nullptr ? w->iValue : f.constant;
  if (f.kind == kQShapeCompare) {
    *pTruth = QCompareInts(f.op, v->iValue, n);
    return true;
  }
  if (f.op == kQTokDivAssign && n == 0) return false;
  QStoreInt(v, f.op, n, f.copyFrom ? w : nullptr);
  return true;
}

// Runs an expression or condition: its shape, else its form.
inline bool runStep(QInterpreter* q, const Fast& f, int32_t form, QVariable* const* vars,
                    QFastUse use, bool* pTruth) {
  return runFast(f, vars, pTruth) ||
         (form >= 0 && QFastRunForm(q, static_cast<uint32_t>(form), use, pTruth));
}

// Where a jump to the statement at key goes: its step in block id, or out.
int32_t jump(QInterpreter* q, int32_t id, int32_t key) {
  const QStmtRecord* r = QCompiledStatement(q->compiled, key);
  return r != nullptr && r->symbols == g_qSymbolGeneration && r->block == id ? r->step
                                                                             : outside(key);
}

// The end of a pass of a NEXT's loop at depth d, as NEXT makes it: its step
// and its condition as the block compiled them when the loop is the one
// they were made for, as the statements run them otherwise. *pLost is set
// when the statements ran one of them: a function called then may have
// left the names with other variables.
bool again(QInterpreter* q, QBlock* b, const Loop& l, int d, bool* pLost) {
  bool mine = q->forStep[d] == l.stepKey && q->forCond[d] == l.condKey;
  if (q->forFirst[d]) {
    q->forFirst[d] = 0;
  } else if (!mine || !runStep(q, l.stepFast, l.stepForm, b->vars.data(), kQFastDiscard, nullptr)) {
    QForStep(q, q->forStep[d]);
    *pLost = true;
    if (!findVariables(q, b)) return QForCondition(q, q->forCond[d]);
  }
  bool truth = false;
  if (mine && runStep(q, l.condFast, l.condForm, b->vars.data(), kQFastTruth, &truth)) return truth;
  *pLost = true;
  return QForCondition(q, q->forCond[d]);
}

}  // namespace

QBlocks* QBlocksNew() { return new (std::nothrow) QBlocks(); }

void QBlocksFree(QBlocks* b) { delete b; }

size_t QBlocksBytes(const QBlocks* b) {
  if (b == nullptr) return 0;
  size_t n = sizeof *b + b->all.capacity() * sizeof(void*);
  for (const auto& k : b->all) {
    n += sizeof *k + k->steps.capacity() * sizeof(Step) + k->loops.capacity() * sizeof(Loop) +
         k->names.capacity() * sizeof(uint32_t) + k->needs.capacity() +
         k->vars.capacity() * sizeof(QVariable*);
  }
  return n;
}

int32_t QBlockRun(QInterpreter* q, QBlocks* blocks, int32_t key, const QBlockBase& base,
                  int32_t* pNext) {
  int32_t id = -1, at = -1;
  if (q->compareFlag != 0 || !placeOf(q, blocks, key, base, &id, &at)) return 0;
  QBlock* b = blocks->all[static_cast<size_t>(id)].get();
  // The shaped forms run without the forms' own checks of room.
  if (q->stack->count + b->cells > Q_STACK_CELLS || QNestingDepth(q) + b->nesting > Q_NESTING_MAX ||
      !findVariables(q, b))
    return 0;
  QVariable* const* vars = b->vars.data();
  QScanner* s = &q->scanner;
  int32_t ran = 0;
  Step* st = &b->steps[static_cast<size_t>(at)];
  for (;;) {
    if (q->bound.budget <= 0) {
      // The full check of the run's bound comes before this statement, as
      // the statement machinery makes it, with the scanner on it; the
      // statement is counted when it has run.
      QScanSeek(s, st->key);
      QCheckBound(q);
      ++q->bound.budget;
    }
    // A statement that cannot run here (a missing block, a form that
    // cannot run) leaves the block before it changes anything, and the
    // statement machinery runs it.
    int32_t t;
    bool truth = false;
    bool counted = false;
    switch (st->kind) {
      case kExpr:
        if (!runStep(q, st->fast, st->form, vars, kQFastDiscard, nullptr)) goto leave;
        t = st->next;
        break;
      case kIf:
        if (!runStep(q, st->fast, st->form, vars, kQFastTruth, &truth)) goto leave;
        ++q->ifCount;
        t = truth ? st->next : st->alt;
        break;
      case kElse:
        if (q->ifCount <= base.ifCount) goto leave;
        t = st->alt;
        break;
      case kEndif:
        if (q->ifCount <= base.ifCount) goto leave;
        --q->ifCount;
        t = st->next;
        break;
      case kRepeat:
        if (q->repeatDepth >= Q_JUMP_MAX || q->breakCount >= Q_JUMP_MAX) goto leave;
        q->breakStack[q->breakCount++] = kQKeyRepeat;
        q->repeatPos[q->repeatDepth++] = st->alt;
        t = st->next;
        break;
      case kUntil: {
        if (q->repeatDepth <= base.repeatDepth ||
            !runStep(q, st->fast, st->form, vars, kQFastTruth, &truth))
          goto leave;
        Loop& l = b->loops[static_cast<size_t>(st->alt)];
        if (truth) {
          int32_t back = q->repeatPos[q->repeatDepth - 1];
          if (back != l.backKey) {
            l.backKey = back;
            l.backStep = jump(q, id, back);
          }
          t = l.backStep;
          break;
        }
        --q->repeatDepth;
        if (q->breakCount <= 0) {
          QScanSeek(s, l.after);
          QFail("error in break statement");
        }
        --q->breakCount;
        t = st->next;
        break;
      }
      default: {  // kNext
        if (q->forDepth <= base.forDepth) goto leave;
        // Counted first: the loop's expressions may call functions, whose
        // statements count after it.
        --q->bound.budget;
        counted = true;
        const Loop& l = b->loops[static_cast<size_t>(st->alt)];
        const int d = q->forDepth - 1;
        bool lost = false;
        if (again(q, b, l, d, &lost)) {
          t = q->forBody[d] == l.body ? l.bodyStep : jump(q, id, q->forBody[d]);
        } else {
          --q->forDepth;
          if (q->breakCount <= 0) {
            QScanSeek(s, l.after);
            QFail("error in break statement");
          }
          --q->breakCount;
          t = st->next;
        }
        // A function the statements ran may have left a name with another
        // variable than the block's forms take: the block ends here.
        if (lost && !findVariables(q, b))
          t = outside(t >= 0 ? b->steps[static_cast<size_t>(t)].key : -t - 1);
        break;
      }
    }
    if (!counted) --q->bound.budget;
    ++ran;
    if (t < 0) {
      *pNext = -t - 1;
      return ran;
    }
    st = &b->steps[static_cast<size_t>(t)];
  }
leave:
  *pNext = st->key;
  return ran;
}
