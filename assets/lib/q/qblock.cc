#include "assets/lib/q/qblock.h"

#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qfast.h"
#include "assets/lib/q/qstmt.h"

namespace {

enum Kind : uint8_t { kExpr, kIf, kElse, kEndif, kNext, kRepeat, kUntil };

// A target: a step of the block (>= 0), or the key of a statement outside
// it, as -(key + 1).
inline int32_t outside(int32_t key) { return -(key + 1); }

struct Step {
  uint8_t kind;
  int32_t key;    // where the statement is
  int32_t next;   // where it goes on (IF: when true; NEXT: when the loop ends)
  int32_t alt;    // IF: when false; ELSE: past the ENDIF
  int32_t form;   // the unit of its expression's or condition's form, -1 for none
  int32_t after;  // the key after the statement (UNTIL, NEXT: for the errors there)
  // NEXT: the loop it was compiled for, and the forms of its step and
  // condition; another loop there takes the statement machinery's path.
  int32_t stepKey;
  int32_t condKey;
  int32_t stepForm;
  int32_t condForm;
  int32_t body;      // NEXT: the key of that loop's body
  int32_t bodyStep;  // and its target
  // UNTIL: the key its loop went back to last, and its target.
  int32_t backKey;
  int32_t backStep;
};

const size_t kStepsMax = 400;

}  // namespace

struct QBlock {
  std::vector<Step> steps;
  std::vector<uint32_t> names;  // units of the records of its names
};

// Every statement belongs to one block at most: a block that reaches a
// statement of another goes on there through the statement machinery.
struct QBlocks {
  uint64_t symbols = 0;  // g_qSymbolGeneration the blocks were compiled under
  std::vector<std::unique_ptr<QBlock>> all;
  struct Place {
    int32_t block;  // index in all; -1: no block holds the statement
    int32_t step;
  };
  std::unordered_map<int32_t, Place> at;  // by statement key
};

namespace {

// Compiles the block that starts at entry, statement by statement as far
// as the statements it holds reach.
class Compiler {
 public:
  Compiler(QInterpreter* q, QBlocks* all, QBlock* b, int32_t id, const QBlockBase& base)
      : q_(q), all_(all), b_(b), id_(id), base_(base) {}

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
    auto it = all_->at.find(key);
    if (it != all_->at.end()) return it->second.block == id_ ? it->second.step : outside(key);
    Step st{};
    if (b_->steps.size() >= kStepsMax || !make(key, &st)) {
      all_->at[key] = QBlocks::Place{-1, -1};
      return outside(key);
    }
    int32_t t = static_cast<int32_t>(b_->steps.size());
    b_->steps.push_back(st);
    work_.push_back(t);
    all_->at[key] = QBlocks::Place{id_, t};
    return t;
  }

  // The successors of step i, as targets.
  void link(int32_t i) {
    Step st = b_->steps[static_cast<size_t>(i)];
    int32_t next = st.next >= 0 ? target(st.next) : st.next;
    int32_t alt = st.alt >= 0 ? target(st.alt) : st.alt;
    b_->steps[static_cast<size_t>(i)].next = next;
    b_->steps[static_cast<size_t>(i)].alt = alt;
    if (st.body >= 0) b_->steps[static_cast<size_t>(i)].bodyStep = target(st.body);
  }

  int32_t copy(int32_t key) { return key < 0 ? -1 : QFastFormAt(q_, key, &b_->names); }

  // The step of the statement at key (its targets still keys); false for
  // a statement the block does not hold.
  bool make(int32_t key, Step* st) {
    const QStmtRecord* found = QStatementRecordAt(q_, key);
    if (found == nullptr) return false;
    const QStmtRecord r = *found;
    *st = Step{0, key, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    switch (r.kind) {
      case kQStmtExpr:
        st->kind = kExpr;
        st->next = r.next;
        st->form = copy(key);
        return st->form >= 0;
      case kQStmtIf:
        st->kind = kIf;
        st->next = r.next;
        st->alt = r.b;
        st->form = copy(r.a);
        return st->form >= 0;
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
        st->after = r.next;
        return true;
      case kQStmtUntil:
        st->kind = kUntil;
        st->next = r.next;
        st->after = r.next;
        st->form = copy(r.a);
        return st->form >= 0;
      case kQStmtNext:
        st->kind = kNext;
        st->next = r.next;
        st->after = r.next;
        loop(key, st);
        return true;
      default:
        return false;
    }
  }

  // The FOR loop open now whose NEXT is at key: its step and condition.
  void loop(int32_t key, Step* st) {
    for (int32_t d = q_->forDepth - 1; d >= base_.forDepth; --d) {
      if (QMatchingNext(q_, q_->forBody[d]) != key) continue;
      st->stepKey = q_->forStep[d];
      st->condKey = q_->forCond[d];
      st->stepForm = copy(st->stepKey);
      st->condForm = copy(st->condKey);
      st->body = q_->forBody[d];
      return;
    }
  }

  QInterpreter* q_;
  QBlocks* all_;
  QBlock* b_;
  int32_t id_;
  QBlockBase base_;
  std::vector<int32_t> work_;
};

// The block holding the statement at key, compiling one from there on
// first reach, and the step of the statement in it; none when no block
// holds it.
QBlocks::Place placeOf(QInterpreter* q, QBlocks* blocks, int32_t key, const QBlockBase& base) {
  if (blocks->symbols != g_qSymbolGeneration) {
    blocks->at.clear();
    blocks->all.clear();
    blocks->symbols = g_qSymbolGeneration;
  }
  auto it = blocks->at.find(key);
  if (it != blocks->at.end()) return it->second;
  std::unique_ptr<QBlock> b(new QBlock());
  int32_t id = static_cast<int32_t>(blocks->all.size());
  try {
    Compiler(q, blocks, b.get(), id, base).compile(key);
  } catch (const QError&) {
    b->steps.clear();  // the statement machinery meets the same error in its turn
  }
  if (!b->steps.empty()) {
    blocks->all.push_back(std::move(b));
  } else {
    for (auto& e : blocks->at) {
      if (e.second.block == id) e.second = QBlocks::Place{-1, -1};
    }
  }
  it = blocks->at.find(key);
  return it != blocks->at.end() ? it->second : QBlocks::Place{-1, -1};
}

// The place of the statement at key, kept in its compiled record once
// known.
QBlocks::Place placeAt(QInterpreter* q, QBlocks* blocks, int32_t key, const QBlockBase& base) {
  QStmtRecord* r = QCompiledStatement(q->compiled, key);
  if (r != nullptr && r->symbols == g_qSymbolGeneration && r->block != -2 &&
      blocks->symbols == g_qSymbolGeneration)
    return QBlocks::Place{r->block, r->step};
  QBlocks::Place p = placeOf(q, blocks, key, base);
  r = QCompiledStatement(q->compiled, key);  // compiling may have moved the records
  if (r != nullptr && r->symbols == g_qSymbolGeneration) {
    r->block = p.block;
    r->step = p.step;
  }
  return p;
}

// Finds the variables of the block's names; false when one is not a
// variable now.
bool findVariables(QInterpreter* q, const QBlock* b) {
  QScanner* s = &q->scanner;
  for (uint32_t unit : b->names) {
    if (QScanKnownVariable(s, static_cast<QNameRecord*>(QScanCacheUnit(s->cache, unit))) == nullptr)
      return false;
  }
  return true;
}

// Where a jump to the statement at key goes: its step, or out.
int32_t jump(const QBlocks* blocks, int32_t id, int32_t key) {
  auto it = blocks->at.find(key);
  return it != blocks->at.end() && it->second.block == id ? it->second.step : outside(key);
}

// The end of a pass of the loop of a NEXT step, as NEXT makes it: its step
// expression and its condition from the copies when the loop at depth d is
// the one they were made for and they can run, as the statements do
// otherwise.
bool again(QInterpreter* q, const QBlock* b, const Step& st, int d, bool* pLost) {
  bool mine = q->forStep[d] == st.stepKey && q->forCond[d] == st.condKey;
  if (q->forFirst[d]) {
    q->forFirst[d] = 0;
  } else if (!mine || st.stepForm < 0 ||
             !QFastRunForm(q, static_cast<uint32_t>(st.stepForm), kQFastDiscard, nullptr)) {
    QForStep(q, q->forStep[d]);
    *pLost = true;
  }
  // The statements' path may have called functions, whose names have
  // their own variables: the block's are found again.
  if (*pLost && !findVariables(q, b)) return QForCondition(q, q->forCond[d]);
  bool truth = false;
  if (mine && st.condForm >= 0 &&
      QFastRunForm(q, static_cast<uint32_t>(st.condForm), kQFastTruth, &truth))
    return truth;
  *pLost = true;
  return QForCondition(q, q->forCond[d]);
}

}  // namespace

QBlocks* QBlocksNew() { return new (std::nothrow) QBlocks(); }

void QBlocksFree(QBlocks* b) { delete b; }

size_t QBlocksBytes(const QBlocks* b) {
  if (b == nullptr) return 0;
  // An unordered_map node holds the pair and a link; its buckets a pointer each.
  size_t n = sizeof *b + b->all.capacity() * sizeof(void*) +
             b->at.size() * (sizeof(std::pair<const int32_t, QBlocks::Place>) + sizeof(void*)) +
             b->at.bucket_count() * sizeof(void*);
  for (const auto& k : b->all)
    n += sizeof *k + k->steps.capacity() * sizeof(Step) + k->names.capacity() * sizeof(uint32_t);
  return n;
}

int32_t QBlockRun(QInterpreter* q, QBlocks* blocks, int32_t key, const QBlockBase& base,
                  int32_t* pNext) {
  QBlocks::Place place = placeAt(q, blocks, key, base);
  if (place.block < 0 || q->compareFlag != 0) return 0;
  QBlock* b = blocks->all[static_cast<size_t>(place.block)].get();
  if (!findVariables(q, b)) return 0;
  QScanner* s = &q->scanner;
  int32_t ran = 0;
  Step* st = &b->steps[static_cast<size_t>(place.step)];
  for (;;) {
    // Each statement leaves the block before it changes anything when it
    // cannot run here (a missing block, a form that cannot run); the
    // statement machinery runs it then.
    if (q->bound.budget <= 0) {
      // The full check of the run's bound comes before this statement, as
      // the statement machinery makes it, with the scanner on it; the
      // statement is counted when it has run.
      QScanSeek(s, st->key);
      QCheckBound(q);
      ++q->bound.budget;
    }
    int32_t t;
    bool truth = false;
    bool counted = false;
    switch (st->kind) {
      case kExpr:
        if (!QFastRunForm(q, static_cast<uint32_t>(st->form), kQFastDiscard, nullptr)) goto leave;
        t = st->next;
        break;
      case kIf:
        if (!QFastRunForm(q, static_cast<uint32_t>(st->form), kQFastTruth, &truth)) goto leave;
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
        q->repeatPos[q->repeatDepth++] = st->after;
        t = st->next;
        break;
      case kUntil:
        if (q->repeatDepth <= base.repeatDepth ||
            !QFastRunForm(q, static_cast<uint32_t>(st->form), kQFastTruth, &truth))
          goto leave;
        if (truth) {
          int32_t back = q->repeatPos[q->repeatDepth - 1];
          if (back != st->backKey) {
            st->backKey = back;
            st->backStep = jump(blocks, place.block, back);
          }
          t = st->backStep;
          break;
        }
        --q->repeatDepth;
        if (q->breakCount <= 0) {
          QScanSeek(s, st->after);
          QFail("error in break statement");
        }
        --q->breakCount;
        t = st->next;
        break;
      default: {  // kNext
        if (q->forDepth <= base.forDepth) goto leave;
        // Counted first: the loop's expressions may call functions, whose
        // statements count after it.
        --q->bound.budget;
        counted = true;
        const int d = q->forDepth - 1;
        bool lost = false;
        if (again(q, b, *st, d, &lost)) {
          t = q->forBody[d] == st->body ? st->bodyStep : jump(blocks, place.block, q->forBody[d]);
        } else {
          --q->forDepth;
          if (q->breakCount <= 0) {
            QScanSeek(s, st->after);
            QFail("error in break statement");
          }
          --q->breakCount;
          t = st->next;
        }
        // A function the statements' path called may have left a name
        // that is no longer the variable the block's forms take.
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
