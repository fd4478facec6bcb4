#include "assets/lib/q/qstackform.h"

#include <cstring>
#include <string>

#include "assets/lib/q/qarith.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qops.h"
#include "assets/lib/q/qstmt.h"
#include "assets/lib/q/qvalue.h"

namespace {

enum Code : uint8_t {
  kConst,         // arg, x: the constant
  kVar,           // slot, x: where the name is; arg 1: its place too
  kIndex,         // slot: the index popped (an int)
  kElem,          // slot: the element's place
  kPush,          // slot: the place's value pushed
  kConstCheck,    // slot: a constant cannot be assigned
  kAssign,        // slot, arg: the operator; pops the value (not for ++ --), pushes the place
  kAdd,           // arg: + or -
  kMul,           // arg: * / MOD
  kBit,           // arg: & | ^ >> <<
  kCompare,       // arg: the comparison; pushes its int
  kCompareKeep,   // arg: the comparison; keeps its truth aside for the && or || after it
  kCompareLogic,  // arg: && or ||; the truth kept and the value popped, as an int
  kLogic,         // arg: && or ||
  kPrefix,        // arg: - ~ NOT
  kMark,          // slot: the argument queue as it is now
  kPut,           // the value popped into the argument queue
  kPutVar,        // slot: the place's value straight into the argument queue
  kCall,          // slot: the mark; x: the call; pos: the position after ')'
  kFail,          // x: offset of the message among the texts
};

// One step. pos is the scanner position at which the parser would stop
// the run, should the step fail.
struct Step {
  uint8_t code;
  uint8_t slot;
  uint16_t arg;  // a token code; kConst: the type of an int-like constant, 0 for the table
  int32_t pos;
  int32_t x;  // kVar: where the name is; kConst: the value or the constant; kCall: the call
};

struct Constant {
  int32_t type;
  int32_t text;  // offset among the texts, -1 for none
  double dValue;
};

// A call: what it calls, and the parser's nesting levels around it.
struct Call {
  QKeyword* function;
  int32_t level;
  int32_t pad;
};

const int kSlotsMax = 32;

// Sizes rounded up to whole 8-byte units.
size_t aligned(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
const int kMarksMax = 16;
const int kKeepsMax = 16;
const int kStepsMax = 512;

// The expression could not be compiled into a form.
struct Unsupported {};
// Compiling ends at a step that always stops the run.
struct Stopped {};

class Compiler {
 public:
  explicit Compiler(QScanner* s) : s_(s) {}

  void compile(std::vector<uint64_t>* form) {
    head_.symbols = g_qSymbolGeneration;
    head_.endKey = -1;
    try {
      try {
        expression();
        head_.endKey = s_->start;
        head_.endPos = s_->position;
      } catch (const QError& e) {
        // What the parser meets here stops the run here.
        emit(kFail, 0, 0, s_->position).x = text(e.message);
      }
    } catch (const Stopped&) {
    }
    head_.count = static_cast<uint32_t>(steps_.size());
    head_.constants = static_cast<uint32_t>(constants_.size());
    head_.calls = static_cast<uint32_t>(calls_.size());
    head_.texts = static_cast<uint32_t>(texts_.size());
    head_.cells = static_cast<uint16_t>(maxDepth_);
    head_.nesting = static_cast<uint16_t>(maxLevel_);
    head_.logic = logic_ ? 1 : 0;
    head_.compares = compares_ ? 1 : 0;
    head_.finalFlag = flag_ ? 1 : 0;
    std::string bytes(reinterpret_cast<const char*>(&head_), sizeof head_);
    bytes.append(reinterpret_cast<const char*>(steps_.data()), steps_.size() * sizeof(Step));
    bytes.resize(aligned(bytes.size()));  // constants and calls hold doubles and pointers
    bytes.append(reinterpret_cast<const char*>(constants_.data()),
                 constants_.size() * sizeof(Constant));
    bytes.append(reinterpret_cast<const char*>(calls_.data()), calls_.size() * sizeof(Call));
    bytes.append(texts_);
    form->assign((bytes.size() + 7) / 8, 0);
    std::memcpy(form->data(), bytes.data(), bytes.size());
  }

 private:
  // Counts a level of the parser's nesting (QExpression, primary) while
  // it lives.
  class Level {
   public:
    explicit Level(Compiler* c) : c_(c) {
      if (++c_->level_ > c_->maxLevel_) c_->maxLevel_ = c_->level_;
    }
    ~Level() { --c_->level_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Compiler* c_;
  };

  void next() { QScanNext(s_); }

  Step& emit(uint8_t code, int arg, uint16_t slot, int32_t pos) {
    if (steps_.size() >= kStepsMax) throw Unsupported();
    steps_.push_back(Step{code, static_cast<uint8_t>(slot), static_cast<uint16_t>(arg), pos, 0});
    return steps_.back();
  }

  // The cells on the stack change by n.
  void cells(int n) {
    depth_ += n;
    if (depth_ > maxDepth_) maxDepth_ = depth_;
  }

  int32_t text(const std::string& t) {
    int32_t at = static_cast<int32_t>(texts_.size());
    texts_.append(t);
    texts_.push_back('\0');
    return at;
  }

  [[noreturn]] void fail(const char* message) {
    emit(kFail, 0, 0, s_->position).x = text(message);
    throw Stopped();
  }

  void expect(int code) {
    if (s_->token != code) QScanExpectFailed(s_, code);
    next();
  }

  // QExpression: terms joined by + and -, comparisons, bitwise and logical
  // operators, whose right sides are whole expressions again.
  void expression() {
    Level level(this);
    term();
    for (;;) {
      int t = s_->token;
      if (t == kQTokPlus || t == kQTokMinus) {
        next();
        term();
        emit(kAdd, t, 0, s_->position);
        cells(-1);
      } else if (QIsComparisonToken(t)) {
        next();
        flag_ = true;
        compares_ = true;
        expression();
        int u = s_->token;
        if (QIsLogicalToken(u)) {
          emit(kCompareKeep, t, 0, s_->position);
          cells(-2);
          if (++keeps_ > kKeepsMax) throw Unsupported();
          next();
          expression();
          emit(kCompareLogic, u, 0, s_->position);
        } else {
          emit(kCompare, t, 0, s_->position);
          cells(-1);
        }
        flag_ = false;
      } else if (QIsBitwiseToken(t)) {
        next();
        expression();
        emit(kBit, t, 0, s_->position);
        cells(-1);
      } else if (QIsLogicalToken(t)) {
        if (flag_) return;  // the comparison whose right side this ends takes it
        logic_ = true;
        next();
        expression();
        emit(kLogic, t, 0, s_->position);
        cells(-1);
        return;
      } else if (QIsTerminatorToken(t)) {
        return;
      } else {
        fail("illegal expression or not an left value");
      }
    }
  }

  void term() {
    factor();
    while (s_->token == kQTokStar || s_->token == kQTokSlash || s_->token == kQKeyMod) {
      int t = s_->token;
      next();
      factor();
      emit(kMul, t, 0, s_->position);
      cells(-1);
    }
  }

  void factor() {
    int t = s_->token;
    if (t == kQTokStar || t == kQKeyPointer || t == kQTokAmp) throw Unsupported();
    if (t != kQTokMinus && t != kQTokPlus && t != kQTokNot && t != kQTokTilde) {
      primary();
      return;
    }
    next();
    if (QIsPrefixToken(s_->token)) fail("Syntax error");
    primary();
    if (t != kQTokPlus) emit(kPrefix, t, 0, s_->position);
  }

  void primary() {
    Level level(this);
    switch (s_->token) {
      case kQTokLParen:
        next();
        if (s_->token >= Q_TYPE_VOID && s_->token <= Q_TYPE_BYTE) throw Unsupported();  // a cast
        expression();
        expect(kQTokRParen);
        return;
      case kQTokConstant:
        constant();
        next();
        return;
      case kQTokVariable:
        variable();
        return;
      case kQCodeQFunc:
        call();
        return;
      case kQTokSemicolon:
        fail("empty expression not allowed");
      case kQTokEnd:
        fail("unexpected end of source");
      case kQTokInc:
      case kQTokDec:
      case kQTokUnknown:
        throw Unsupported();
      default:
        if (s_->token == kQCodeKFunc ||
            (s_->token >= kQCodeFixedFirst && s_->token <= kQCodeFixedLast) ||
            s_->token == kQCodeCFunc2 || s_->token == kQCodeCFunc3) {
          throw Unsupported();
        }
        fail("Syntax error");
    }
  }

  void constant() {
    const QValue& c = s_->constant;
    cells(1);
    if (c.type == Q_TYPE_INT || c.type == Q_TYPE_TIME || c.type == Q_TYPE_SHORT) {
      emit(kConst, c.type, 0, s_->position).x = c.type == Q_TYPE_SHORT ? c.sValue : c.iValue;
      return;
    }
    Constant k{c.type, -1, c.dValue};
    if (QIsText(c.type)) k.text = text(c.pszValue);
    emit(kConst, 0, 0, s_->position).x = static_cast<int32_t>(constants_.size());
    constants_.push_back(k);
  }

  uint16_t newSlot() {
    if (slots_ >= kSlotsMax) throw Unsupported();
    return static_cast<uint16_t>(slots_++);
  }

  // A variable with an optional index, then an assignment operator, ++ or
  // --, or nothing; its place's value is pushed.
  void variable() {
    QNameRecord* r = QScanNameAt(s_, s_->start);
    if (r == nullptr || (r->kind != kQNameLocal && r->kind != kQNameGlobal)) throw Unsupported();
    uint16_t slot = newSlot();
    size_t var = steps_.size();
    emit(kVar, 1, slot, s_->position).x = s_->start;
    next();
    if (s_->token == kQTokLBracket) {
      steps_[var].arg = 0;
      next();
      expression();
      emit(kIndex, 0, slot, s_->position);
      cells(-1);
      expect(kQTokRBracket);
      emit(kElem, 0, slot, s_->position);
    }
    int op = s_->token;
    if (QIsAssignToken(op) || op == kQTokInc || op == kQTokDec) {
      emit(kConstCheck, 0, slot, s_->position);
      next();
      if (op != kQTokInc && op != kQTokDec) {
        expression();
        cells(-1);
      }
      emit(kAssign, op, slot, s_->position);
    } else {
      emit(kPush, 0, slot, s_->position);
    }
    cells(1);
  }

  // A call of a program function: its arguments into the queue, then the
  // body.
  void call() {
    QKeyword* k = s_->keyword;
    next();
    expect(kQTokLParen);
    if (marks_ >= kMarksMax) throw Unsupported();
    uint16_t mark = static_cast<uint16_t>(marks_++);
    emit(kMark, 0, mark, s_->position);
    if (s_->token != kQTokRParen) {
      for (;;) {
        size_t first = steps_.size();
        expression();
        cells(-1);
        // A variable alone goes into the queue as the cell it would push.
        if (steps_.size() == first + 2 && steps_[first].code == kVar && steps_[first].arg == 1 &&
            steps_[first + 1].code == kPush) {
          steps_[first + 1].code = kPutVar;
        } else {
          emit(kPut, 0, 0, s_->position);
        }
        if (s_->token != kQTokComma) break;
        next();
      }
    }
    if (s_->token != kQTokRParen) fail("missing ')'");
    emit(kCall, 0, mark, s_->position).x = static_cast<int32_t>(calls_.size());
    calls_.push_back(Call{k, level_, 0});
    cells(1);
    next();
  }

  QScanner* s_;
  QStackFormHead head_{};
  std::vector<Step> steps_;
  std::vector<Constant> constants_;
  std::vector<Call> calls_;
  std::string texts_;
  int depth_ = 0;
  int maxDepth_ = 0;
  int level_ = 0;
  int maxLevel_ = 0;
  int slots_ = 0;
  int marks_ = 0;
  int keeps_ = 0;
  bool flag_ = false;  // the parser's comparison flag at this point
  bool logic_ = false;
  bool compares_ = false;
};

// Raises the nesting count by the parser's levels around a call while the
// call runs.
class CallLevels {
 public:
  CallLevels(QInterpreter* q, int32_t levels) : q_(q), levels_(levels) { q->nesting += levels; }
  ~CallLevels() { q_->nesting -= levels_; }
  CallLevels(const CallLevels&) = delete;
  CallLevels& operator=(const CallLevels&) = delete;

 private:
  QInterpreter* q_;
  int32_t levels_;
};

// The variable a name stands for now: the record's, or what scanning the
// name again gives.
QVariable* resolve(QInterpreter* q, const Step& st) {
  QScanner* s = &q->scanner;
  QNameRecord* r = QScanNameAt(s, st.x);
  QVariable* v = r != nullptr ? QScanKnownVariable(s, r) : nullptr;
  if (v != nullptr) return v;
  QScanSeek(s, st.x);
  if (s->token != kQTokVariable) QFail("undefined identifier or function call");
  return s->variable;
}

// Pushes the value of a place as QOpPushPlace does; a plain int or double
// variable's reference cell is made here.
inline void pushPlace(QInterpreter* q, const QPlace& p) {
  QStackBlock* st = q->stack;
  const QVariable* var = p.var;
  if (p.kind != kQPlaceVar || st->count >= Q_STACK_CELLS ||
      (var->value.type != Q_TYPE_INT && var->value.type != Q_TYPE_DOUBLE)) {
    QOpPushPlace(q, p);
    return;
  }
  const QValue& v = var->value;
  QValue* c = &st->cells[st->count++];
  c->type = v.type;
  c->modifier = Q_MOD_REFERENCE;
  c->level = v.level;
  c->iValue = v.iValue;
  c->sValue = v.sValue;
  c->bValue = v.bValue;
  c->dValue = v.dValue;
  c->pvValue = p.addr;
  c->pszValue[0] = '\0';
}

// When the two top cells are ints (no pointers), pops them into *x and *y.
inline bool topInts(QInterpreter* q, int32_t* x, int32_t* y) {
  QStackBlock* st = q->stack;
  if (st->count < q->stackFloor + 2) return false;
  const QValue& a = st->cells[st->count - 2];
  const QValue& b = st->cells[st->count - 1];
  if (a.type != Q_TYPE_INT || b.type != Q_TYPE_INT || a.modifier == Q_MOD_POINTER ||
      b.modifier == Q_MOD_POINTER)
    return false;
  *x = a.iValue;
  *y = b.iValue;
  st->count -= 2;
  return true;
}

// Puts the value of a place into the argument queue as the cell pushing it
// gives: a plain variable's cell is made in the queue itself.
void putVariable(QInterpreter* q, const QPlace& p) {
  QStackBlock* st = q->stack;
  if (p.kind != kQPlaceVar || st->queueCount >= Q_QUEUE_CELLS) {
    QOpPushPlace(q, p);
    QQueuePut(q, QStackPop(q));
    return;
  }
  QValue* c = &st->queue[st->queueWrite];
  QValueCopy(c, &p.var->value);
  c->modifier = Q_MOD_REFERENCE;
  c->pvValue = p.addr;
  st->queueWrite = (st->queueWrite + 1) % Q_QUEUE_CELLS;
  ++st->queueCount;
}

}  // namespace

bool QStackFormCompile(QScanner* s, std::vector<uint64_t>* form) {
  try {
    Compiler c(s);
    c.compile(form);
    // A variable or constant alone, with no call, the parser reads as fast.
    const QStackFormHead* h = reinterpret_cast<const QStackFormHead*>(form->data());
    return h->calls > 0 || h->count > 3;
  } catch (const Unsupported&) {
    return false;
  }
}

namespace {

// The parts of a form kept at a unit of the token cache; found again after
// every call, which may grow the cache and move it.
struct Parts {
  const QStackFormHead* head;
  const Step* steps;
  const Constant* constants;
  const Call* calls;
  const char* texts;
};

Parts locate(const QInterpreter* q, uint32_t unit) {
  Parts p{};
  const uint64_t* form = static_cast<const uint64_t*>(QScanCacheUnit(q->scanner.cache, unit));
  p.head = reinterpret_cast<const QStackFormHead*>(form);
  p.steps = reinterpret_cast<const Step*>(reinterpret_cast<const char*>(form) + sizeof *p.head);
  p.constants = reinterpret_cast<const Constant*>(
      reinterpret_cast<const char*>(form) + aligned(sizeof *p.head + p.head->count * sizeof(Step)));
  p.calls = reinterpret_cast<const Call*>(p.constants + p.head->constants);
  p.texts = reinterpret_cast<const char*>(p.calls + p.head->calls);
  return p;
}

}  // namespace

void QStackFormRun(QInterpreter* q, uint32_t unit) {
  Parts f = locate(q, unit);
  const uint32_t count = f.head->count;
  QScanner* s = &q->scanner;
  QVariable* vars[kSlotsMax];
  QPlace places[kSlotsMax];
  int32_t index[kSlotsMax];
  QQueueMark marks[kMarksMax];
  bool keep[kKeepsMax];
  int keeps = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Step& st = f.steps[i];
    s->position = st.pos;
    switch (st.code) {
      case kConst: {
        if (st.arg == Q_TYPE_SHORT) {
          QStackShort(q, static_cast<int16_t>(st.x));
        } else if (st.arg != 0) {
          QStackInt(q, st.arg, st.x);
        } else {
          const Constant& k = f.constants[st.x];
          QValue c{};
          c.type = k.type;
          c.dValue = k.dValue;
          c.pszValue = const_cast<char*>(k.text >= 0 ? f.texts + k.text : "");
          QOpPushConstant(q, c);
        }
        break;
      }
      case kVar: {
        QVariable* v = resolve(q, st);
        s->position = st.pos;
        if (v->value.type == Q_TYPE_NONE) QFail("undefined identifier '%s'\n", v->pszName);
        vars[st.slot] = v;
        if (st.arg != 0) places[st.slot] = QOpVariablePlace(v);
        break;
      }
      case kIndex: {
        QValue* c = QStackPop(q);
        if (c->type != Q_TYPE_INT || c->modifier == Q_MOD_POINTER)
          QFail("%d type mismatch", Q_TYPE_INT);
        index[st.slot] = c->iValue;
        break;
      }
      case kElem:
        places[st.slot] = QOpElementPlace(vars[st.slot], index[st.slot]);
        break;
      case kPush:
        pushPlace(q, places[st.slot]);
        break;
      case kConstCheck:
        if (vars[st.slot]->kind == Q_KIND_CONSTANT) QFail("illegal constant assignment");
        break;
      case kAssign: {
        bool step = st.arg == kQTokInc || st.arg == kQTokDec;
        const QValue* src = step ? nullptr : QStackPop(q);
        QOpAssign(vars[st.slot], &places[st.slot], st.arg, src);
        QOpPushPlace(q, places[st.slot]);
        break;
      }
      case kAdd: {
        int32_t x, y;
        if (topInts(q, &x, &y)) {
          QStackInt(q, Q_TYPE_INT, st.arg == kQTokPlus ? QWrapAdd(x, y) : QWrapSub(x, y));
          break;
        }
        QOpAdditive(q, st.arg);
        break;
      }
      case kMul:
        QOpMultiplicative(q, st.arg);
        break;
      case kBit:
        QOpBitwise(q, st.arg);
        break;
      case kCompare: {
        int32_t x, y;
        if (topInts(q, &x, &y)) {
          QStackInt(q, Q_TYPE_INT, QCompareInts(st.arg, x, y) ? 1 : 0);
          break;
        }
        QValue* b = QStackPop(q);
        QValue* a = QStackPop(q);
        QStackInt(q, Q_TYPE_INT, QOpCompare(st.arg, a, b) ? 1 : 0);
        break;
      }
      case kCompareKeep: {
        QValue* b = QStackPop(q);
        QValue* a = QStackPop(q);
        keep[keeps++] = QOpCompare(st.arg, a, b);
        break;
      }
      case kCompareLogic: {
        bool further = QOpTruth(QStackPop(q));
        bool first = keep[--keeps];
        bool r = st.arg == kQTokAndAnd ? (first && further) : (first || further);
        QStackInt(q, Q_TYPE_INT, r ? 1 : 0);
        break;
      }
      case kLogic: {
        QValue* b = QStackPop(q);
        QValue* a = QStackPop(q);
        bool x = QOpTruth(a);
        bool y = QOpTruth(b);
        QStackInt(q, Q_TYPE_INT, (st.arg == kQTokAndAnd ? (x && y) : (x || y)) ? 1 : 0);
        break;
      }
      case kPrefix:
        QOpPrefix(q, st.arg);
        break;
      case kMark:
        marks[st.slot] = QQueueMarkNow(q);
        break;
      case kPut:
        QQueuePut(q, QStackPop(q));
        break;
      case kPutVar:
        putVariable(q, places[st.slot]);
        break;
      case kCall: {
        {
          const Call& c = f.calls[st.x];
          CallLevels levels(q, c.level);
          QCallBody(q, c.function, marks[st.slot], st.pos);
        }
        f = locate(q, unit);
        break;
      }
      default:
        QFail("%s", f.texts + st.x);
    }
  }
}
