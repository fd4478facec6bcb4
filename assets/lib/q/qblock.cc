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

// Makes room for n more entries, growing by a quarter (the tables of all
// blocks are kept for the run, so little is held beyond what they use).
template <typename T>
void room(std::vector<T>* v, size_t n) {
  if (v->size() + n <= v->capacity()) return;
  v->reserve(v->size() + n + v->size() / 4 + 4);
}

}  // namespace

// A block's steps, loops and names lie one after the other in the tables
// of QBlocks; its targets are indexes into the whole table of steps.
struct QBlock {
  int32_t names = 0;  // first name
  int32_t count = 0;  // names
  int32_t cells = 0;  // most cells and nesting levels a shaped form would need
  int32_t nesting = 0;
};

// Every statement belongs to one block at most, which its compiled record
// names (QStmtRecord::block and step): a block that reaches a statement of
// another goes on there through the statement machinery.
struct QBlocks {
  uint64_t symbols = 0;  // g_qSymbolGeneration the blocks were compiled under
  std::vector<QBlock> all;
  std::vector<Step> steps;
  std::vector<Loop> loops;
  std::vector<uint32_t> names;  // units of the records of the blocks' names
  // By name: what the block's forms need its variable to be (kQNeed...),
  // and the variable found at a run's entry.
  std::vector<uint8_t> needs;
  std::vector<QVariable*> vars;

  void clear() {
    all.clear();
    steps.clear();
    loops.clear();
    names.clear();
    needs.clear();
    vars.clear();
  }
};

namespace {

// Compiles the block that starts at entry, statement by statement as far
// as the statements it holds reach.
class Compiler {
 public:
  Compiler(QInterpreter* q, QBlocks* all, QBlock* b, int32_t id, const QBlockBase& base)
      : q_(q), all_(all), b_(b), id_(id), base_(base), firstStep_(all->steps.size()) {}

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
    QStmtRecord* r = QStatementRecordAt(q_, key);
    if (r->block != -2) return r->block == id_ ? r->step : outside(key);
    // A full block leaves the statement to a block of its own.
    if (all_->steps.size() - firstStep_ >= kStepsMax) return outside(key);
    Step st{};
    bool holds = make(key, &st);
    r = QStatementRecordAt(q_, key);  // compiling forms may have moved the records
    if (!holds) {
      r->block = -1;
      return outside(key);
    }
    int32_t t = static_cast<int32_t>(all_->steps.size());
    room(&all_->steps, 1);
    all_->steps.push_back(st);
    work_.push_back(t);
    r->block = id_;
    r->step = t;
    return t;
  }

  // The successors of step i, as targets.
  void link(int32_t i) {
    Step st = all_->steps[static_cast<size_t>(i)];
    int32_t next = st.kind == kElse ? st.next : target(st.next);
    int32_t alt = st.kind == kIf || st.kind == kElse ? target(st.alt) : st.alt;
    all_->steps[static_cast<size_t>(i)].next = next;
    all_->steps[static_cast<size_t>(i)].alt = alt;
    if (st.kind == kNext) {
      int32_t body = all_->loops[static_cast<size_t>(st.alt)].body;
      if (body >= 0) {
        int32_t t = target(body);
        all_->loops[static_cast<size_t>(st.alt)].bodyStep = t;
      }
    }
  }

  // The form of the expression at key; its names join the block's.
  int32_t form(int32_t key) {
    if (key < 0) return -1;
    size_t first = static_cast<size_t>(b_->names);
    std::vector<uint32_t> names(all_->names.begin() + b_->names, all_->names.end());
    std::vector<uint8_t> needs(all_->needs.begin() + b_->names, all_->needs.end());
    int32_t unit = QFastFormAt(q_, key, &names, &needs);
    all_->names.resize(first);
    room(&all_->names, names.size());
    all_->names.insert(all_->names.end(), names.begin(), names.end());
    all_->needs.resize(first);
    room(&all_->needs, needs.size());
    all_->needs.insert(all_->needs.end(), needs.begin(), needs.end());
    b_->count = static_cast<int32_t>(names.size());
    return unit;
  }

  // The number of a name of the block, noting what a shaped form takes it for.
  int16_t number(uint32_t rec, uint8_t need) {
    for (int32_t i = 0; i < b_->count; ++i) {
      size_t at = static_cast<size_t>(b_->names + i);
      if (all_->names[at] != rec) continue;
      all_->needs[at] |= need;
      return static_cast<int16_t>(i);
    }
    return -1;  // QFastFormAt has added every name of the form
  }

  // The shape of the form at unit, as the block runs it; none for the
  // others, which run as forms.
  Fast shape(int32_t unit, int kind) {
    QFastShape sh;
    if (unit < 0) return Fast{};
    QFastShapeAt(q_, static_cast<uint32_t>(unit), &sh);
    // Every form of the block runs without its own checks of room.
    if (sh.cells > b_->cells) b_->cells = sh.cells;
    if (sh.nesting > b_->nesting) b_->nesting = sh.nesting;
    if (sh.kind != kind || b_->count > 0x7fff) return Fast{};
    Fast f{};
    f.kind = static_cast<uint8_t>(sh.kind);
    f.copyFrom = sh.copyFrom ? 1 : 0;
    f.op = static_cast<uint16_t>(sh.op);
    f.v = number(sh.target,
                 static_cast<uint8_t>(kQNeedInt | (kind == kQShapeAssign ? kQNeedWritten : 0)));
    f.w = sh.fromVariable ? number(sh.source, kQNeedInt) : -1;
    f.constant = sh.constant;
    if (f.v < 0 || (sh.fromVariable && f.w < 0)) return Fast{};
    return f;
  }

  // Whether a form may be a condition here: a double one is the parser's
  // type error.
  bool condition(int32_t unit) {
    QFastShape sh;
    QFastShapeAt(q_, static_cast<uint32_t>(unit), &sh);
    return !sh.isDouble;
  }

  // A statement's expression or condition at key, its shape of kind.
  bool expression(int32_t key, int kind, Step* st) {
    st->form = form(key);
    if (st->form < 0 || (kind == kQShapeCompare && !condition(st->form))) return false;
    st->fast = shape(st->form, kind);
    return true;
  }

  int32_t newLoop(int32_t after) {
    Loop l{after, -1, -1, -1, -1, -1, -1, -1, -1, Fast{}, Fast{}};
    room(&all_->loops, 1);
    all_->loops.push_back(l);
    return static_cast<int32_t>(all_->loops.size() - 1);
  }

  // The step of the statement at key (its targets still keys); false for
  // a statement the block does not hold.
  bool make(int32_t key, Step* st) {
    const QStmtRecord r = *QStatementRecordAt(q_, key);
    // Every statement held goes on somewhere (ELSE only to its ENDIF).
    if ((r.kind != kQStmtElse && r.next < 0) ||
        ((r.kind == kQStmtIf || r.kind == kQStmtElse) && r.b < 0))
      return false;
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
        loop(key, static_cast<size_t>(st->alt));
        return true;
      default:
        return false;
    }
  }

  // The FOR loop open now whose NEXT is at key: its step and condition.
  void loop(int32_t key, size_t at) {
    for (int32_t d = q_->forDepth - 1; d >= base_.forDepth; --d) {
      if (QMatchingNext(q_, q_->forBody[d]) != key) continue;
      Loop found = all_->loops[at];
      found.stepKey = q_->forStep[d];
      found.condKey = q_->forCond[d];
      found.body = q_->forBody[d];
      found.stepForm = form(found.stepKey);
      found.condForm = form(found.condKey);
      if (found.condForm >= 0 && !condition(found.condForm)) found.condForm = -1;
      found.stepFast = shape(found.stepForm, kQShapeAssign);
      found.condFast = shape(found.condForm, kQShapeCompare);
      all_->loops[at] = found;
      return;
    }
  }

  QInterpreter* q_;
  QBlocks* all_;
  QBlock* b_;
  int32_t id_;
  QBlockBase base_;
  size_t firstStep_;
  std::vector<int32_t> work_;
};

// Takes the statements of the steps from first on out of any block.
void forget(QInterpreter* q, const std::vector<Step>& steps, size_t first) {
  for (size_t i = first; i < steps.size(); ++i) {
    QStmtRecord* s = QCompiledStatement(q->compiled, steps[i].key);
    if (s != nullptr) s->block = -1;
  }
}

// The block holding the statement at key, compiled from there on first
// reach, and the step of the statement in it: false when none holds it.
bool placeOf(QInterpreter* q, QBlocks** pBlocks, int32_t key, const QBlockBase& base,
             int32_t* pBlock, int32_t* pStep) {
  QBlocks* blocks = *pBlocks;
  if (blocks != nullptr && blocks->symbols != g_qSymbolGeneration) {
    blocks->clear();  // the records that named them are compiled again too
    blocks->symbols = g_qSymbolGeneration;
  }
  QStmtRecord* r = QCompiledStatement(q->compiled, key);
  if (r == nullptr || r->symbols != g_qSymbolGeneration || r->block == -2) {
    // The tables are made when the first block has steps.
    QBlocks fresh;
    fresh.symbols = g_qSymbolGeneration;
    if (blocks == nullptr) blocks = &fresh;
    QBlock b;
    b.names = static_cast<int32_t>(blocks->names.size());
    int32_t id = static_cast<int32_t>(blocks->all.size());
    size_t steps = blocks->steps.size(), loops = blocks->loops.size();
    bool whole = true;
    try {
      Compiler(q, blocks, &b, id, base).compile(key);
    } catch (const QError&) {
      whole = false;  // the statement machinery meets the same error in its turn
    }
    // A block saves its entry's checks only by running statements again
    // and again: one without a loop is left to the statement machinery.
    bool loop = false;
    for (size_t i = steps; i < blocks->steps.size(); ++i) {
      uint8_t kind = blocks->steps[i].kind;
      loop = loop || kind == kNext || kind == kUntil;
    }
    if (whole && loop && blocks->steps.size() > steps + 1) {
      room(&blocks->all, 1);
      blocks->all.push_back(b);
      if (blocks == &fresh) {
        QBlocks* made = new (std::nothrow) QBlocks();
        if (made == nullptr) {
          forget(q, fresh.steps, 0);  // out of memory: no statement of it is in a block
          return false;
        }
        *made = std::move(fresh);
        blocks = made;
        *pBlocks = made;
      }
    } else {
      forget(q, blocks->steps, steps);  // none of its statements is in a block
      blocks->steps.resize(steps);
      blocks->loops.resize(loops);
      blocks->names.resize(static_cast<size_t>(b.names));
      blocks->needs.resize(static_cast<size_t>(b.names));
    }
    r = QCompiledStatement(q->compiled, key);
    QScanSeek(&q->scanner, key);  // where the statement machinery had the scanner
    if (r == nullptr) return false;
    if (r->block == -2) r->block = -1;
  }
  if (r->block < 0 || *pBlocks == nullptr ||
      static_cast<size_t>(r->block) >= (*pBlocks)->all.size())
    return false;
  *pBlock = r->block;
  *pStep = r->step;
  return true;
}

// Finds the variables of the block's names and checks them against what
// its shaped forms take them for; false when one does not fit now.
bool findVariables(QInterpreter* q, QBlocks* blocks, const QBlock& b) {
  QScanner* s = &q->scanner;
  if (blocks->vars.size() < blocks->names.size()) {
    room(&blocks->vars, blocks->names.size() - blocks->vars.size());
    blocks->vars.resize(blocks->names.size());
  }
  for (int32_t i = 0; i < b.count; ++i) {
    size_t at = static_cast<size_t>(b.names + i);
    QVariable* v = QScanKnownVariable(
        s, static_cast<QNameRecord*>(QScanCacheUnit(s->cache, blocks->names[at])));
    if (v == nullptr) return false;
    uint8_t need = blocks->needs[at];
    const QValue& x = v->value;
    if ((need & kQNeedInt) != 0 && (x.type != Q_TYPE_INT || x.modifier != Q_MOD_PLAIN))
      return false;
    if ((need & kQNeedDouble) != 0 && (x.type != Q_TYPE_DOUBLE || x.modifier != Q_MOD_PLAIN))
      return false;
    if ((need & kQNeedArray) != 0 &&
        (x.type != Q_TYPE_INT || x.modifier != Q_MOD_POINTER || x.level != 0))
      return false;
    if ((need & kQNeedWritten) != 0 && v->kind == Q_KIND_CONSTANT) return false;
    blocks->vars[at] = v;
  }
  return true;
}

// Runs a shaped form as its form would; false when the form must run
// instead (no shape, or a zero divisor, whose error the parser gives).
[[gnu::always_inline]] inline bool runFast(const Fast& f, QVariable* const* vars, bool* pTruth) {
  if (f.kind == kQShapeNone) return false;
  QValue* v = &vars[f.v]->value;
  const QValue* w = f.w >= 0 ? &vars[f.w]->value : nullptr;
  int32_t n = w != nullptr ? w->iValue : f.constant;
  if (f.kind == kQShapeCompare) {
    *pTruth = QCompareInts(f.op, v->iValue, n);
    return true;
  }
  switch (f.op) {
    case kQTokAddAssign:
    case kQTokInc:
      v->iValue = QWrapAdd(v->iValue, n);
      return true;
    case kQTokSubAssign:
    case kQTokDec:
      v->iValue = QWrapSub(v->iValue, n);
      return true;
    case kQTokDivAssign:
      if (n == 0) return false;
      break;
    default:
      break;
  }
  QStoreInt(v, f.op, n, f.copyFrom ? w : nullptr);
  return true;
}

// Runs an expression or condition: its shape, else its form.
[[gnu::always_inline]] inline bool runStep(QInterpreter* q, const Fast& f, int32_t form,
                                           QVariable* const* vars, QFastUse use, bool* pTruth) {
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
bool again(QInterpreter* q, QBlocks* blocks, const QBlock& b, const Loop& l, int d, bool* pLost) {
  QVariable* const* vars = blocks->vars.data() + b.names;
  bool mine = q->forStep[d] == l.stepKey && q->forCond[d] == l.condKey;
  const Fast condFast = l.condFast;  // l may move while the statements run
  const int32_t condForm = l.condForm;
  if (q->forFirst[d]) {
    q->forFirst[d] = 0;
  } else if (!mine || !runStep(q, l.stepFast, l.stepForm, vars, kQFastDiscard, nullptr)) {
    QForStep(q, q->forStep[d]);
    *pLost = true;
    // The tables of the blocks may have grown meanwhile.
    if (!findVariables(q, blocks, b)) return QForCondition(q, q->forCond[d]);
    vars = blocks->vars.data() + b.names;
  }
  bool truth = false;
  if (mine && runStep(q, condFast, condForm, vars, kQFastTruth, &truth)) return truth;
  *pLost = true;
  return QForCondition(q, q->forCond[d]);
}

}  // namespace

void QBlocksFree(QBlocks* b) { delete b; }

size_t QBlocksBytes(const QBlocks* b) {
  if (b == nullptr) return 0;
  return sizeof *b + b->all.capacity() * sizeof(QBlock) + b->steps.capacity() * sizeof(Step) +
         b->loops.capacity() * sizeof(Loop) + b->names.capacity() * sizeof(uint32_t) +
         b->needs.capacity() + b->vars.capacity() * sizeof(QVariable*);
}

int32_t QBlockRun(QInterpreter* q, QBlocks** pBlocks, int32_t key, const QBlockBase& base,
                  int32_t* pNext) {
  int32_t id = -1, at = -1;
  if (q->compareFlag != 0 || !placeOf(q, pBlocks, key, base, &id, &at)) return 0;
  QBlocks* blocks = *pBlocks;
  const QBlock b = blocks->all[static_cast<size_t>(id)];
  // The shaped forms run without the forms' own checks of room.
  if (q->stack->count + b.cells > Q_STACK_CELLS || QNestingDepth(q) + b.nesting > Q_NESTING_MAX ||
      !findVariables(q, blocks, b))
    return 0;
  QVariable* const* vars = blocks->vars.data() + b.names;
  QScanner* s = &q->scanner;
  int32_t ran = 0;
  const Step* st = &blocks->steps[static_cast<size_t>(at)];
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
        Loop& l = blocks->loops[static_cast<size_t>(st->alt)];  // no call since st was found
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
        const Loop& l = blocks->loops[static_cast<size_t>(st->alt)];
        const int d = q->forDepth - 1;
        bool lost = false;
        // The common pass: the loop the step was made for, its step and
        // condition shaped forms, the body in the block.
        if (!q->forFirst[d] && q->forStep[d] == l.stepKey && q->forCond[d] == l.condKey &&
            q->forBody[d] == l.body && l.bodyStep >= 0 && l.condFast.kind != kQShapeNone &&
            runFast(l.stepFast, vars, nullptr)) {
          runFast(l.condFast, vars, &truth);
          if (truth) {
            t = l.bodyStep;
            break;
          }
        } else {
          truth = again(q, blocks, b, l, d, &lost);
        }
        // What is needed after the loop's expressions, which may move l and st.
        const int32_t next = st->next, body = l.body, bodyStep = l.bodyStep, after = l.after;
        bool loops = truth;
        // Functions the statements ran may have compiled blocks of their own
        // (the tables moved) and left a name with another variable than the
        // block's forms take; then the block ends here.
        if (lost) {
          vars = blocks->vars.data() + b.names;
          st = nullptr;
        }
        if (loops) {
          t = q->forBody[d] == body ? bodyStep : jump(q, id, q->forBody[d]);
        } else {
          --q->forDepth;
          if (q->breakCount <= 0) {
            QScanSeek(s, after);
            QFail("error in break statement");
          }
          --q->breakCount;
          t = next;
        }
        if (lost && !findVariables(q, blocks, b))
          t = outside(t >= 0 ? blocks->steps[static_cast<size_t>(t)].key : -t - 1);
        break;
      }
    }
    if (!counted) --q->bound.budget;
    ++ran;
    if (t < 0) {
      *pNext = -t - 1;
      return ran;
    }
    st = &blocks->steps[static_cast<size_t>(t)];
  }
leave:
  *pNext = st->key;
  return ran;
}
