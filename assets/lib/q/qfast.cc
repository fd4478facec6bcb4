#include "assets/lib/q/qfast.h"

#include <cstring>

#include "assets/lib/q/qarith.h"
#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qmemory.h"
#include "assets/lib/q/qops.h"
#include "assets/lib/q/qstackform.h"
#include "assets/lib/q/qvalue.h"

namespace {

enum OpCode : uint8_t {
  kPushConst,   // value
  kPushVar,     // rec: an int variable
  kPushElem,    // rec: an int array; pops the index
  kPushConstD,  // value: index of the double among those after the operations
  kPushVarD,    // rec: a double variable
  kAddD,
  kSubD,
  kMulD,
  kDivD,
  kCompareD,  // arg: the comparison token
  kNegD,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod,
  kCompare,  // arg: the comparison token
  kBitwise,  // arg: & | ^ >> <<
  kNeg,
  kNot,
  kBitNot,
  kLogic,  // arg: && or ||
  // A push of a variable or constant fused with the operator after it
  // (the variable or constant is its right operand).
  kAddV,
  kSubV,
  kMulV,
  kCompareV,
  kAddC,
  kSubC,
  kMulC,
  kCompareC,
  kAddVD,
  kSubVD,
  kMulVD,
  kCompareVD,
  kAddCD,
  kSubCD,
  kMulCD,
  kCompareCD,
  kElemV,  // rec: an int array; value: the record of the int variable that indexes it
};

// The code of a push fused with the operator after it, or 0 when they do
// not fuse.
uint8_t fused(uint8_t push, uint8_t op) {
  static const uint8_t kInts[] = {kAdd, kSub, kMul, kCompare};
  static const uint8_t kDoubles[] = {kAddD, kSubD, kMulD, kCompareD};
  for (int i = 0; i < 4; ++i) {
    if (push == kPushVar && op == kInts[i]) return static_cast<uint8_t>(kAddV + i);
    if (push == kPushConst && op == kInts[i]) return static_cast<uint8_t>(kAddC + i);
    if (push == kPushVarD && op == kDoubles[i]) return static_cast<uint8_t>(kAddVD + i);
    if (push == kPushConstD && op == kDoubles[i]) return static_cast<uint8_t>(kAddCD + i);
  }
  return 0;
}

// Operations that name a variable.
bool namesVariable(uint8_t code) {
  return code == kPushVar || code == kPushElem || code == kPushVarD || code == kElemV ||
         (code >= kAddV && code <= kCompareV) || (code >= kAddVD && code <= kCompareVD);
}

// What the expression leaves on the stack.
enum Result : uint8_t {
  kValue,       // the plain int computed
  kVarRef,      // the one variable, as a reference cell
  kAssign,      // assigns to rec (arg: the operator), then its reference cell
  kAssignElem,  // assigns to an element of rec, then its value
};

struct Op {
  uint8_t code;
  uint8_t arg;
  int32_t value;
  uint32_t rec;  // unit of a name record
};

// Types of values in a form: every operation's operands have one type
// known when it is compiled, as the variables' types were then; running
// it checks each variable still has it.
enum ValueType : uint8_t { kInt, kDouble };

struct Header {
  uint16_t count;   // operations after the header
  uint16_t endKey;  // where the terminator is scanned from
  uint32_t target;  // kAssign, kAssignElem: unit of the target's record
  uint8_t result;
  uint8_t op;        // the assignment operator
  uint8_t cells;     // most values the parser keeps on the stack
  uint8_t nesting;   // most nesting levels the parser reaches
  uint8_t compares;  // 1 when it holds a comparison (the flag ends cleared)
  uint8_t copyFrom;  // '=' from one variable: its fields are copied too
  uint8_t shape;     // a common form run without the operation loop (Shape)
  uint8_t logic;     // 1 when it holds && or ||: parsed so only with a clear comparison flag
  uint8_t type;      // ValueType of the value (of the target, for an assignment)
  uint8_t doubles;   // double constants, kept after the operations
  uint8_t form;      // 1: a stack form (qstackform.h) follows instead of operations
};

// The commonest forms, which run() computes directly.
enum Shape : uint8_t {
  kShapeGeneral,
  kShapeStep,          // v++, v--
  kShapeAssignConst,   // v = c, v += c, ...
  kShapeAssignVar,     // v = w, v += w, ...
  kShapeCompareConst,  // v < c, ...
  kShapeCompareVar,    // v < w, ...
};

uint8_t shapeOf(const Header& h, const Op* ops) {
  if (h.type != kInt) return kShapeGeneral;
  if (h.result == kAssign) {
    if (h.count == 0) return kShapeStep;
    if (h.count == 1 && ops[0].code == kPushConst) return kShapeAssignConst;
    if (h.count == 1 && ops[0].code == kPushVar) return kShapeAssignVar;
  } else if (h.result == kValue && h.count == 3 && ops[0].code == kPushVar &&
             ops[2].code == kCompare) {
    if (ops[1].code == kPushConst) return kShapeCompareConst;
    if (ops[1].code == kPushVar) return kShapeCompareVar;
  }
  return kShapeGeneral;
}

// Units are 8 bytes. The 12-byte header rounds up to 2 units, so the operations begin 16 bytes
// after it.
const uint32_t kHeaderUnits = (sizeof(Header) + 7) / 8;
const int kOpsMax = 48;
const int kCellsMax = 24;

// The range test relies on the compound assignment tokens having adjacent codes from
// kQTokAddAssign to kQTokShlAssign.
bool isAssignment(int t) {
  return t == kQTokAssign || (t >= kQTokAddAssign && t <= kQTokShlAssign) || t == kQTokInc ||
         t == kQTokDec;
}

// Reads the cached tokens of an expression into operations, by the same
// grammar as the parser; false for anything outside the fast subset.
class Compiler {
 public:
  explicit Compiler(QScanner* s) : s_(s) {}

  bool compile(Header* h, Op* ops) {
    int32_t startKey = s_->start;
    if (!assignment(h)) {
      QScanSeek(s_, startKey);
      count_ = 0;
      cells_ = 0;
      tokens_ = 0;
      compares_ = false;
      flag_ = false;
      logic_ = false;
      tsp_ = 0;
      dcount_ = 0;
      h->result = kValue;
      h->copyFrom = 0;
      if (!expression() || tsp_ != 1) return false;
      h->type = types_[0];
      if (count_ == 1 && (ops_[0].code == kPushVar || ops_[0].code == kPushVarD))
        h->result = kVarRef;
    }
    if (!QIsTerminatorToken(s_->token) || s_->start > 0xffff) return false;
    h->count = static_cast<uint16_t>(count_);
    h->endKey = static_cast<uint16_t>(s_->start);
    h->cells = static_cast<uint8_t>(cells_ + 1);
    if (tokens_ * 2 + 4 > 255) return false;  // more nesting than the header can say
    h->nesting = static_cast<uint8_t>(tokens_ * 2 + 4);
    h->compares = compares_ ? 1 : 0;
    h->logic = logic_ ? 1 : 0;
    std::memcpy(ops, ops_, sizeof(Op) * static_cast<size_t>(count_));
    h->shape = shapeOf(*h, ops);
    h->doubles = static_cast<uint8_t>(dcount_);
    if (h->shape == kShapeGeneral) h->count = static_cast<uint16_t>(fuse(ops, count_));
    return true;
  }

  // Fuses each push of a variable or constant with the operator after it;
  // gives the operations left.
  static int fuse(Op* ops, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
      if (i + 1 < count && ops[i].code == kPushVar && ops[i + 1].code == kPushElem) {
        Op o = ops[i + 1];
        o.code = kElemV;
        o.value = static_cast<int32_t>(ops[i].rec);
        ops[n++] = o;
        ++i;
        continue;
      }
      uint8_t f = i + 1 < count ? fused(ops[i].code, ops[i + 1].code) : 0;
      if (f == 0) {
        ops[n++] = ops[i];
        continue;
      }
      Op o = ops[i];
      o.code = f;
      o.arg = ops[i + 1].arg;
      ops[n++] = o;
      ++i;
    }
    return n;
  }

  const double* doubles() const { return doubles_; }

  int count() const { return count_; }

 private:
  void next() {
    ++tokens_;
    QScanNext(s_);
  }

  // Unit of the record of the variable at the current token, or -1.
  int32_t record() {
    // Only names recorded as local or global variables qualify. The subtraction gives the record's
    // distance from the arena start in 8-byte units.
    if (s_->token != kQTokVariable) return -1;
    QNameRecord* r = QScanNameAt(s_, s_->start);
    if (r == nullptr || (r->kind != kQNameLocal && r->kind != kQNameGlobal)) return -1;
    return static_cast<int32_t>(reinterpret_cast<uint64_t*>(r) - s_->cache->arena);
  }

  bool emit(uint8_t code, uint8_t arg, int32_t rec, int32_t value) {
    if (count_ >= kOpsMax) return false;
    ops_[count_++] = Op{code, arg, value, static_cast<uint32_t>(rec < 0 ? 0 : rec)};
    return true;
  }

  bool push(uint8_t t) {
    if (tsp_ >= kOpsMax) return false;
    types_[tsp_++] = t;
    return true;
  }
  // The operands of a binary operator: their type, or false when they
  // differ (the parser's type error).
  bool binary(uint8_t* t) {
    if (tsp_ < 2) return false;
    uint8_t b = types_[--tsp_], a = types_[--tsp_];
    *t = a;
    return a == b;
  }
  // Both operands int; the int result pushed.
  bool intBinary() {
    uint8_t t;
    return binary(&t) && t == kInt && push(kInt);
  }

  // The type of the plain int or double variable at the current token.
  bool variableType(uint8_t* t) {
    const QVariable* v = s_->variable;
    if (v == nullptr || v->value.modifier != Q_MOD_PLAIN) return false;
    if (v->value.type == Q_TYPE_INT) *t = kInt;
    else if (v->value.type == Q_TYPE_DOUBLE) *t = kDouble;
    else return false;
    return true;
  }

  // The whole expression an assignment, ++ or -- to a variable or element.
  bool assignment(Header* h) {
    int32_t target = record();
    if (target < 0) return false;
    uint8_t type = kInt;
    bool plain = variableType(&type);
    next();
    bool element = false;
    if (s_->token == kQTokLBracket) {
      next();
      if (!expression() || s_->token != kQTokRBracket || tsp_ != 1 || types_[0] != kInt)
        return false;
      next();
      element = true;
      type = kInt;  // the element of an int array, or no fast form at all
    } else if (!plain) {
      return false;
    }
    int op = s_->token;
    if (!isAssignment(op)) return false;
    if (type == kDouble && op != kQTokAssign && op != kQTokInc && op != kQTokDec &&
        op != kQTokAddAssign && op != kQTokSubAssign && op != kQTokMulAssign &&
        op != kQTokDivAssign) {
      return false;
    }
    next();
    h->copyFrom = 0;
    if (op != kQTokInc && op != kQTokDec) {
      int before = count_;
      int depth = tsp_;
      if (!expression() || tsp_ != depth + 1 || types_[depth] != type) return false;
      uint8_t first = ops_[before].code;
      if (op == kQTokAssign && !element && count_ == before + 1 &&
          (first == kPushVar || first == kPushVarD))
        h->copyFrom = 1;
    }
    h->type = type;
    h->result = element ? kAssignElem : kAssign;
    h->op = static_cast<uint8_t>(op);
    h->target = static_cast<uint32_t>(target);
    ++cells_;
    return true;
  }

  bool expression() {
    if (!term()) return false;
    for (;;) {
      int t = s_->token;
      if (t == kQTokPlus || t == kQTokMinus) {
        next();
        uint8_t type;
        if (!term() || !binary(&type) || !push(type)) return false;
        uint8_t code =
            type == kDouble ? (t == kQTokPlus ? kAddD : kSubD) : (t == kQTokPlus ? kAdd : kSub);
        if (!emit(code, 0, -1, 0)) return false;
      } else if (t >= kQTokLess && t <= kQTokGe) {
        // As the parser: the right side stops at && or ||, which then join
        // the comparison with all the rest of the expression.
        next();
        compares_ = true;
        flag_ = true;
        uint8_t type;
        if (!expression() || !binary(&type) || !push(kInt)) return false;
        if (!emit(type == kDouble ? kCompareD : kCompare, static_cast<uint8_t>(t), -1, 0))
          return false;
        int u = s_->token;
        if (u == kQTokAndAnd || u == kQTokOrOr) {
          next();
          logic_ = true;
          if (!expression() || !intBinary() || !emit(kLogic, static_cast<uint8_t>(u), -1, 0))
            return false;
        }
        flag_ = false;
      } else if (t == kQTokAndAnd || t == kQTokOrOr) {
        if (flag_) return true;  // the comparison whose right side this ends takes it
        next();
        logic_ = true;
        return expression() && intBinary() && emit(kLogic, static_cast<uint8_t>(t), -1, 0);
      } else if (t == kQTokAmp || t == kQTokBar || t == kQTokCaret || t == kQTokShr ||
                 t == kQTokShl) {
        // As the parser: the right side is all the rest of the expression.
        next();
        if (!expression() || !intBinary() || !emit(kBitwise, static_cast<uint8_t>(t), -1, 0))
          return false;
      } else {
        return QIsTerminatorToken(t);
      }
    }
  }

  bool term() {
    if (!factor()) return false;
    for (;;) {
      int t = s_->token;
      if (t != kQTokStar && t != kQTokSlash && t != kQKeyMod) return true;
      next();
      uint8_t type;
      if (!factor() || !binary(&type) || !push(type)) return false;
      if (type == kDouble && t == kQKeyMod) return false;  // the parser's error
      uint8_t code = type == kDouble ? (t == kQTokStar ? kMulD : kDivD)
                                     : (t == kQTokStar    ? kMul
                                        : t == kQTokSlash ? kDiv
                                                          : kMod);
      if (!emit(code, 0, -1, 0)) return false;
    }
  }

  // A prefix - + ~ or NOT before a primary; a second prefix is the
  // parser's syntax error, * and & work on addresses.
  bool factor() {
    int t = s_->token;
    if (t != kQTokMinus && t != kQTokPlus && t != kQTokNot && t != kQTokTilde) return primary();
    next();
    int u = s_->token;
    if (u == kQTokMinus || u == kQTokPlus || u == kQTokNot || u == kQTokTilde || u == kQTokStar ||
        u == kQKeyPointer || u == kQTokAmp) {
      return false;
    }
    if (!primary()) return false;
    if (t == kQTokPlus) return true;  // the operand as it is, a variable's cell too
    if (types_[tsp_ - 1] == kDouble) return t == kQTokMinus && emit(kNegD, 0, -1, 0);
    return emit(t == kQTokMinus ? kNeg : t == kQTokNot ? kNot : kBitNot, 0, -1, 0);
  }

  bool primary() {
    if (++cells_ > kCellsMax) return false;
    if (s_->token == kQTokLParen) {
      next();
      if (s_->token >= Q_TYPE_VOID && s_->token <= Q_TYPE_BYTE) return false;  // a cast
      --cells_;  // the inner primaries count themselves
      if (!expression() || s_->token != kQTokRParen) return false;
      next();
      return true;
    }
    if (s_->token == kQTokConstant) {
      if (s_->constant.type == Q_TYPE_DOUBLE) {
        double d = s_->constant.dValue;
        next();
        if (dcount_ >= kOpsMax) return false;
        doubles_[dcount_] = d;
        return push(kDouble) && emit(kPushConstD, 0, -1, dcount_++);
      }
      if (s_->constant.type != Q_TYPE_INT) return false;
      int32_t v = s_->constant.iValue;
      next();
      return push(kInt) && emit(kPushConst, 0, -1, v);
    }
    int32_t rec = record();
    if (rec < 0) return false;
    uint8_t type = kInt;
    bool plain = variableType(&type);
    next();
    if (s_->token == kQTokLBracket) {
      next();
      if (!expression() || s_->token != kQTokRBracket || types_[tsp_ - 1] != kInt) return false;
      next();
      if (isAssignment(s_->token)) return false;
      return emit(kPushElem, 0, rec, 0);  // the index's place holds the element
    }
    if (isAssignment(s_->token) || !plain) return false;
    return push(type) && emit(type == kDouble ? kPushVarD : kPushVar, 0, rec, 0);
  }

  QScanner* s_;
  Op ops_[kOpsMax];
  int count_ = 0;
  int cells_ = 0;
  int tokens_ = 0;
  bool compares_ = false;
  bool flag_ = false;  // the parser's comparison flag at this point
  bool logic_ = false;
  uint8_t types_[kOpsMax];  // of the values the operations so far leave
  int tsp_ = 0;
  double doubles_[kOpsMax];
  int dcount_ = 0;
};

// Saves what scanning the expression changes, and puts it back.
struct ScannerState {
  // The constant's text lives in a buffer behind pszValue, so copying the struct alone would not
  // save it; the characters are kept separately.
  explicit ScannerState(const QScanner* s)
      : position(s->position),
        token(s->token),
        start(s->start),
        variable(s->variable),
        keyword(s->keyword),
        constant(s->constant) {
    std::memcpy(text, s->constant.pszValue, sizeof text);
  }
  void restore(QScanner* s) const {
    s->position = position;
    s->token = token;
    s->start = start;
    s->variable = variable;
    s->keyword = keyword;
    // The scanner keeps its own buffer pointer; only the contents are put back.
    char* buffer = s->constant.pszValue;
    s->constant = constant;
    s->constant.pszValue = buffer;
    std::memcpy(buffer, text, sizeof text);
  }
  int32_t position, token, start;
  QVariable* variable;
  QKeyword* keyword;
  QValue constant;
  char text[Q_TEXT_SIZE];
};

// Compiles the expression at the current token; gives its note: 1 + the
// unit of its form, or Q_EXPR_SLOW.
uint32_t compile(QScanner* s) {
  ScannerState saved(s);
  Compiler c(s);
  Header h{};
  Op ops[kOpsMax];
  bool ok = false;
  try {
    ok = c.compile(&h, ops);
  } catch (const QError&) {
    ok = false;  // the parser meets the same error in its turn
  }
  saved.restore(s);
  std::vector<uint64_t> stack;
  if (!ok) {
    // The stack form covers what the operations do not.
    try {
      if (QStackFormCompile(s, &stack)) {
        ok = true;
        h = Header{};
        h.form = 1;
      }
    } catch (const QError&) {
      ok = false;
    }
    saved.restore(s);
  }
  int32_t at = -1;
  size_t opBytes = h.form ? stack.size() * 8 : sizeof(Op) * h.count;
  if (ok) at = QScanCacheTake(s->cache, kHeaderUnits * 8 + opBytes + sizeof(double) * h.doubles);
  if (at < 0) return Q_EXPR_SLOW;
  std::memcpy(QScanCacheUnit(s->cache, static_cast<uint32_t>(at)), &h, sizeof h);
  char* body =
      static_cast<char*>(QScanCacheUnit(s->cache, static_cast<uint32_t>(at) + kHeaderUnits));
  if (h.form) {
    std::memcpy(body, stack.data(), opBytes);
  } else {
    std::memcpy(body, ops, opBytes);
    std::memcpy(body + opBytes, c.doubles(), sizeof(double) * h.doubles);
  }
  return static_cast<uint32_t>(at) + 1u;
}

// Where the note of the expression at key is kept when its first token is
// not a name (a name keeps it): in the table of the compiled statements;
// none without one.
uint32_t* tableNote(QInterpreter* q, int32_t key) {
  if (q->compiled == nullptr || q->scanner.cache == nullptr || key < 0) return nullptr;
  return &q->compiled->notes[key];
}

inline uint32_t* noteAt(QInterpreter* q, int32_t key) {
  uint32_t* note = nullptr;
  if (QScanNameAt(&q->scanner, key, &note) != nullptr) return note;
  return tableNote(q, key);
}

// The note of the expression at key, compiled first when it has none and
// the scanner stands on it (or may be moved there: seek); null when none
// can be kept.
[[gnu::noinline]] uint32_t* compiledNote(QInterpreter* q, int32_t key, bool seek) {
  QScanner* s = &q->scanner;
  if (seek) QScanSeek(s, key);
  if (s->start != key || !QFastStart(s->token)) return nullptr;
  uint32_t compiled = compile(s);
  uint32_t* note = noteAt(q, key);  // compiling may have moved the cache
  *note = compiled;
  return note;
}

inline uint32_t* preparedNote(QInterpreter* q, int32_t key, bool seek) {
  uint32_t* note = noteAt(q, key);
  if (note == nullptr || *note != 0) return note;
  return compiledNote(q, key, seek);
}

// Runs a stack form when the run is where it was compiled for: room on
// the stack and in the nesting, the same symbol tables, a clear
// comparison flag where it holds && or ||.
[[gnu::noinline]] bool runStackForm(QInterpreter* q, uint32_t unit, QFastUse use, bool leaveScanner,
                                    bool* pTruth) {
  QScanner* s = &q->scanner;
  const QStackFormHead f = *static_cast<const QStackFormHead*>(QScanCacheUnit(s->cache, unit));
  if (f.symbols != g_qSymbolGeneration) return false;
  if (q->stack->count + f.cells > Q_STACK_CELLS || QNestingDepth(q) + f.nesting > Q_NESTING_MAX)
    return false;
  if (f.logic && q->compareFlag) return false;
  QStackFormRun(q, unit);
  if (use == kQFastDiscard) {
    QStackPop(q);
  } else if (use == kQFastTruth) {
    QValue* v = QStackPop(q);
    if (v->type != Q_TYPE_INT) {
      s->position = f.endPos;
      QFail("%d type mismatch", Q_TYPE_INT);
    }
    *pTruth = QTruth(v);
  }
  if (f.compares) q->compareFlag = f.finalFlag;
  if (leaveScanner) {
    s->position = f.endKey;
    QScanNext(s);
  }
  return true;
}

// The plain variable of that type a record still names, or none.
QVariable* plainVariable(const QScanner* s, uint32_t rec, int type) {
  QNameRecord* r = static_cast<QNameRecord*>(QScanCacheUnit(s->cache, rec));
  QVariable* v = QScanKnownVariable(s, r);
  if (v == nullptr || v->value.type != type || v->value.modifier != Q_MOD_PLAIN) return nullptr;
  return v;
}

QVariable* intVariable(const QScanner* s, uint32_t rec) {
  return plainVariable(s, rec, Q_TYPE_INT);
}
QVariable* doubleVariable(const QScanner* s, uint32_t rec) {
  return plainVariable(s, rec, Q_TYPE_DOUBLE);
}

// The int array a record still names, or none.
QVariable* intArray(const QScanner* s, uint32_t rec) {
  QNameRecord* r = static_cast<QNameRecord*>(QScanCacheUnit(s->cache, rec));
  QVariable* v = QScanKnownVariable(s, r);
  if (v == nullptr || v->value.type != Q_TYPE_INT || v->value.modifier != Q_MOD_POINTER ||
      v->value.level != 0) {
    return nullptr;
  }
  return v;
}

// Where the forms find their variables: through the name records kept in
// the token cache, checked on every use, or as a block of statements
// (qblock.h) found them when its run began.
struct TokenVars {
  const QScanner* s;
  QVariable* intVar(uint32_t rec) const { return intVariable(s, rec); }
  QVariable* doubleVar(uint32_t rec) const { return doubleVariable(s, rec); }
  QVariable* array(uint32_t rec) const { return intArray(s, rec); }
};

// The variables the name records were last found to be: QScanKnownVariable
// found each of them since the tables or the frame last changed, and each
// is what the forms need (QFastFormAt).
struct FoundVars {
  const QScanner* s;
  QVariable* found(uint32_t rec) const {
    return QScanRecordVariable(s, static_cast<QNameRecord*>(QScanCacheUnit(s->cache, rec)));
  }
  QVariable* intVar(uint32_t rec) const { return found(rec); }
  QVariable* doubleVar(uint32_t rec) const { return found(rec); }
  QVariable* array(uint32_t rec) const { return found(rec); }
};

// Address of element index of an int array, or none when the 4 bytes there
// are not alive.
int32_t* element(const QVariable* a, int32_t index) {
  // The address is computed in unsigned arithmetic, so a negative index steps back from the base
  // without signed overflow. If the base is the block's start and the capacity is 40, index 9 ends
  // at byte 40 and passes, while index 10 needs 44 and must satisfy QMemCheck instead.
  uintptr_t base = reinterpret_cast<uintptr_t>(a->value.pvValue);
  uintptr_t addr = base + static_cast<uintptr_t>(static_cast<int64_t>(index) * 4);
  uintptr_t block = reinterpret_cast<uintptr_t>(a->pBlock);
  bool inBlock = a->pBlock != nullptr && addr >= block &&
                 addr - block + 4 <= static_cast<uintptr_t>(a->value.capacity);
  if (!inBlock && (addr == 0 || !QMemCheck(reinterpret_cast<void*>(addr), 4))) return nullptr;
  return reinterpret_cast<int32_t*>(addr);
}

// Double constant i of a form, kept after its operations.
inline double constantD(const Header& h, const Op* ops, int32_t i) {
  double d;
  std::memcpy(&d, reinterpret_cast<const char*>(ops + h.count) + 8 * i, 8);
  return d;
}

// A fused int operation: + - * or a comparison (which), on x and y.
inline int32_t intOp(int which, int compare, int32_t x, int32_t y) {
  switch (which) {
    case 0:
      return QWrapAdd(x, y);
    case 1:
      return QWrapSub(x, y);
    case 2:
      return QWrapMul(x, y);
    default:
      return QCompareInts(compare, x, y) ? 1 : 0;
  }
}

bool compareDoubles(int op, double x, double y);

// A fused double operation on *x and y; a comparison leaves its int in *i.
inline void doubleOp(int which, int compare, int32_t* i, double* x, double y) {
  switch (which) {
    case 0:
      *x = QAddDouble(*x, y);
      return;
    case 1:
      *x = *x - y;
      return;
    case 2:
      *x = QMulDouble(*x, y);
      return;
    default:
      *i = compareDoubles(compare, *x, y) ? 1 : 0;
      return;
  }
}

// The reference cell the parser pushes for a plain int or double variable.
void pushReference(QInterpreter* q, QVariable* v) {
  bool d = v->value.type == Q_TYPE_DOUBLE;
  QValue* c = QStackReserve(q, d ? Q_TYPE_DOUBLE : Q_TYPE_INT, Q_MOD_PLAIN);
  QValueCopy(c, &v->value);
  c->modifier = Q_MOD_REFERENCE;
  c->pvValue = d ? static_cast<void*>(&v->value.dValue) : static_cast<void*>(&v->value.iValue);
}

// A comparison of doubles as the parser makes it: NaN is unequal to all.
bool compareDoubles(int op, double x, double y) {
  if (x != x || y != y) return op == kQTokNe;
  return QCompareInts(op, x < y ? -1 : x > y ? 1 : 0, 0);
}

// What every form does at its end: the value used as asked, the scanner
// left where the parser leaves it.
inline bool finish(QInterpreter* q, const Header& h, QFastUse use, bool leaveScanner, bool* pTruth,
                   int32_t result) {
  if (pTruth != nullptr) *pTruth = result != 0;
  if (h.compares) q->compareFlag = 0;
  if (leaveScanner) {
    q->scanner.position = h.endKey;
    QScanNext(&q->scanner);
  }
  (void)use;
  return true;
}

// Stores n into the int variable v by the header's operator: '=' (copying
// the other fields of the one variable it comes from, if so) or a compound
// assignment, ++ or --.
void assignInt(const Header& h, QVariable* v, int32_t n, const QVariable* single) {
  QStoreInt(&v->value, h.op, n, h.copyFrom ? &single->value : nullptr);
}

// The shapes of shapeOf(), computed as the operation loop would.
template <typename Vars>
bool runShape(QInterpreter* q, const Header& h, const Op* ops, QFastUse use, bool leaveScanner,
              bool* pTruth, const Vars& vars) {
  bool push = use == kQFastPush;
  switch (h.shape) {
    case kShapeCompareConst:
    case kShapeCompareVar: {
      QVariable* a = vars.intVar(ops[0].rec);
      if (a == nullptr) return false;
      int32_t y = ops[1].value;
      if (h.shape == kShapeCompareVar) {
        QVariable* b = vars.intVar(ops[1].rec);
        if (b == nullptr) return false;
        y = b->value.iValue;
      }
      int32_t result = QCompareInts(ops[2].arg, a->value.iValue, y) ? 1 : 0;
      if (push) QStackInt(q, Q_TYPE_INT, result);
      return finish(q, h, use, leaveScanner, pTruth, result);
    }
    default: {
      QVariable* single = nullptr;
      int32_t n = 1;
      if (h.shape == kShapeAssignConst) {
        n = ops[0].value;
      } else if (h.shape == kShapeAssignVar) {
        single = vars.intVar(ops[0].rec);
        if (single == nullptr) return false;
        n = single->value.iValue;
      }
      QVariable* v = vars.intVar(h.target);
      if (v == nullptr || v->kind == Q_KIND_CONSTANT) return false;
      if (h.op == kQTokDivAssign && n == 0) return false;
      assignInt(h, v, n, single);
      if (push) pushReference(q, v);
      return finish(q, h, use, leaveScanner, pTruth, v->value.iValue);
    }
  }
}

// The end of a double form: its value pushed, or assigned to its target
// (as QAssignVariable and the compound operators do) and then the
// target's cell pushed.
template <typename Vars>
bool assignDouble(QInterpreter* q, const Header& h, QFastUse use, bool leaveScanner, double value,
                  QVariable* single, const Vars& vars) {
  bool push = use == kQFastPush;
  if (h.result == kValue) {
    if (push) QStackDouble(q, value);
  } else if (h.result == kVarRef) {
    if (push) pushReference(q, single);
  } else {
    QVariable* v = vars.doubleVar(h.target);
    if (v == nullptr || v->kind == Q_KIND_CONSTANT) return false;
    double& d = v->value.dValue;
    switch (h.op) {
      case kQTokAssign:
        v->value.iValue = h.copyFrom ? single->value.iValue : 0;
        v->value.sValue = h.copyFrom ? single->value.sValue : 0;
        v->value.bValue = h.copyFrom ? single->value.bValue : 0;
        d = value;
        break;
      case kQTokInc:
        d = QAddDouble(d, 1.0);
        break;
      case kQTokDec:
        d = d - 1.0;
        break;
      case kQTokAddAssign:
        d = QAddDouble(d, value);
        break;
      case kQTokSubAssign:
        d = d - value;
        break;
      case kQTokMulAssign:
        d = QMulDouble(d, value);
        break;
      default:
        if (value == 0.0) return false;  // the parser's "Division by zero"
        d = d / value;
        break;
    }
    if (push) pushReference(q, v);
  }
  return finish(q, h, use, leaveScanner, nullptr, 0);
}

template <typename Vars>
bool compute(QInterpreter* q, const Header& h, const Op* ops, QFastUse use, bool leaveScanner,
             bool* pTruth, const Vars& vars);

// Whether the parser would read the expression as the form has it here:
// room on the stack and in the nesting for what it keeps, a clear
// comparison flag for && and ||, and no double as a condition (its type
// error is the parser's).
bool fits(const QInterpreter* q, const Header& h, QFastUse use) {
  return q->stack->count + h.cells <= Q_STACK_CELLS &&
         QNestingDepth(q) + h.nesting <= Q_NESTING_MAX && !(h.logic && q->compareFlag) &&
         !(h.type == kDouble && use == kQFastTruth);
}

template <typename Vars>
bool run(QInterpreter* q, const Header& h, const Op* ops, QFastUse use, bool leaveScanner,
         bool* pTruth, const Vars& vars) {
  return fits(q, h, use) && compute(q, h, ops, use, leaveScanner, pTruth, vars);
}

// The form's value, its checks passed.
template <typename Vars>
bool compute(QInterpreter* q, const Header& h, const Op* ops, QFastUse use, bool leaveScanner,
             bool* pTruth, const Vars& vars) {
  if (h.shape != kShapeGeneral) return runShape(q, h, ops, use, leaveScanner, pTruth, vars);
  int32_t st[kCellsMax + 2];
  double dt[kCellsMax + 2];
  int sp = 0;
  QVariable* single = nullptr;
  for (uint16_t i = 0; i < h.count; ++i) {
    const Op& o = ops[i];
    switch (o.code) {
      case kPushConst:
        st[sp++] = o.value;
        break;
      case kPushVar: {
        QVariable* v = vars.intVar(o.rec);
        if (v == nullptr) return false;
        single = v;
        st[sp++] = v->value.iValue;
        break;
      }
      case kPushElem: {
        QVariable* a = vars.array(o.rec);
        if (a == nullptr) return false;
        int32_t* p = element(a, st[sp - 1]);
        if (p == nullptr) return false;
        std::memcpy(&st[sp - 1], p, 4);
        break;
      }
      case kElemV: {
        QVariable* x = vars.intVar(static_cast<uint32_t>(o.value));
        QVariable* a = vars.array(o.rec);
        if (x == nullptr || a == nullptr) return false;
        int32_t* p = element(a, x->value.iValue);
        if (p == nullptr) return false;
        std::memcpy(&st[sp++], p, 4);
        break;
      }
      case kCompare:
        --sp;
        st[sp - 1] = QCompareInts(o.arg, st[sp - 1], st[sp]) ? 1 : 0;
        break;
      case kBitwise: {
        --sp;
        int32_t x = st[sp - 1], y = st[sp];
        st[sp - 1] = o.arg == kQTokAmp     ? (x & y)
                     : o.arg == kQTokBar   ? (x | y)
                     : o.arg == kQTokCaret ? (x ^ y)
                     : o.arg == kQTokShr   ? QShiftRight(x, y, 32)
                                           : QShiftLeft(x, y, 32);
        break;
      }
      case kNeg:
        st[sp - 1] = QWrapSub(0, st[sp - 1]);
        break;
      case kNot:
        st[sp - 1] = st[sp - 1] == 0 ? 1 : 0;
        break;
      case kBitNot:
        st[sp - 1] = ~st[sp - 1];
        break;
      case kLogic: {
        --sp;
        bool x = st[sp - 1] != 0, y = st[sp] != 0;
        st[sp - 1] = (o.arg == kQTokAndAnd ? (x && y) : (x || y)) ? 1 : 0;
        break;
      }
      case kPushConstD:
        dt[sp++] = constantD(h, ops, o.value);
        break;
      case kAddV:
      case kSubV:
      case kMulV:
      case kCompareV: {
        QVariable* v = vars.intVar(o.rec);
        if (v == nullptr) return false;
        st[sp - 1] = intOp(o.code - kAddV, o.arg, st[sp - 1], v->value.iValue);
        break;
      }
      case kAddC:
      case kSubC:
      case kMulC:
      case kCompareC:
        st[sp - 1] = intOp(o.code - kAddC, o.arg, st[sp - 1], o.value);
        break;
      case kAddVD:
      case kSubVD:
      case kMulVD:
      case kCompareVD: {
        QVariable* v = vars.doubleVar(o.rec);
        if (v == nullptr) return false;
        doubleOp(o.code - kAddVD, o.arg, &st[sp - 1], &dt[sp - 1], v->value.dValue);
        break;
      }
      case kAddCD:
      case kSubCD:
      case kMulCD:
      case kCompareCD: {
        doubleOp(o.code - kAddCD, o.arg, &st[sp - 1], &dt[sp - 1], constantD(h, ops, o.value));
        break;
      }
      case kPushVarD: {
        QVariable* v = vars.doubleVar(o.rec);
        if (v == nullptr) return false;
        single = v;
        dt[sp++] = v->value.dValue;
        break;
      }
      case kAddD:
        --sp;
        dt[sp - 1] = QAddDouble(dt[sp - 1], dt[sp]);
        break;
      case kSubD:
        --sp;
        dt[sp - 1] = dt[sp - 1] - dt[sp];
        break;
      case kMulD:
        --sp;
        dt[sp - 1] = QMulDouble(dt[sp - 1], dt[sp]);
        break;
      case kDivD:
        --sp;
        if (dt[sp] == 0.0) return false;
        dt[sp - 1] = dt[sp - 1] / dt[sp];
        break;
      case kCompareD:
        --sp;
        st[sp - 1] = compareDoubles(o.arg, dt[sp - 1], dt[sp]) ? 1 : 0;
        break;
      case kNegD:
        dt[sp - 1] = -dt[sp - 1];
        break;
      default: {
        --sp;
        int32_t x = st[sp - 1], y = st[sp];
        if ((o.code == kDiv || o.code == kMod) && y == 0) return false;
        st[sp - 1] = o.code == kAdd   ? QWrapAdd(x, y)
                     : o.code == kSub ? QWrapSub(x, y)
                     : o.code == kMul ? QWrapMul(x, y)
                     : o.code == kDiv ? QSafeDiv(x, y)
                                      : QSafeMod(x, y);
        break;
      }
    }
  }
  bool push = use == kQFastPush;
  int32_t result = 0;
  if (h.type == kDouble) return assignDouble(q, h, use, leaveScanner, dt[0], single, vars);
  switch (h.result) {
    case kValue:
      result = st[0];
      if (push) QStackInt(q, Q_TYPE_INT, result);
      break;
    case kVarRef:
      result = single->value.iValue;
      if (push) pushReference(q, single);
      break;
    case kAssign: {
      QVariable* v = vars.intVar(h.target);
      if (v == nullptr || v->kind == Q_KIND_CONSTANT) return false;
      int32_t n = h.op == kQTokInc || h.op == kQTokDec ? 1 : st[0];
      if (h.op == kQTokDivAssign && n == 0) return false;
      assignInt(h, v, n, single);
      result = v->value.iValue;
      if (push) pushReference(q, v);
      break;
    }
    default: {
      QVariable* a = vars.array(h.target);
      if (a == nullptr || a->kind == Q_KIND_CONSTANT) return false;
      int32_t* p = element(a, st[0]);
      if (p == nullptr) return false;
      int32_t n = h.op == kQTokInc || h.op == kQTokDec ? 1 : st[1];
      if (h.op == kQTokDivAssign && n == 0) return false;
      int32_t v;
      if (h.op == kQTokAssign) {
        v = n;
      } else {
        std::memcpy(&v, p, 4);
        v = QApplyInt(h.op, Q_TYPE_INT, v, n);
      }
      std::memcpy(p, &v, 4);
      result = v;
      if (push) QStackInt(q, Q_TYPE_INT, v);
      break;
    }
  }
  return finish(q, h, use, leaveScanner, pTruth, result);
}

}  // namespace

bool QFastExpressionAt(QInterpreter* q, int32_t key, QFastUse use, bool leaveScanner,
                       bool* pTruth) {
  QScanner* s = &q->scanner;
  // Compiling reads the tokens from the expression's first one.
  uint32_t* note = preparedNote(q, key, false);
  if (note == nullptr || *note == Q_EXPR_SLOW) return false;
  uint32_t at = *note - 1u;
  const Header* h = static_cast<const Header*>(QScanCacheUnit(s->cache, at));
  if (h->form) return runStackForm(q, at + kHeaderUnits, use, leaveScanner, pTruth);
  return run(q, *h, static_cast<const Op*>(QScanCacheUnit(s->cache, at + kHeaderUnits)), use,
             leaveScanner, pTruth, TokenVars{s});
}

int32_t QFastPrepare(QInterpreter* q, int32_t key) {
  QScanner* s = &q->scanner;
  uint32_t* note = preparedNote(q, key, false);
  if (note == nullptr || *note == Q_EXPR_SLOW) return -1;
  const Header* h = static_cast<const Header*>(QScanCacheUnit(s->cache, *note - 1u));
  if (!h->form) return h->endKey;
  const QStackFormHead* f =
      static_cast<const QStackFormHead*>(QScanCacheUnit(s->cache, *note - 1u + kHeaderUnits));
  return f->endKey;
}

int32_t QFastFormAt(QInterpreter* q, int32_t key, std::vector<uint32_t>* names,
                    std::vector<uint8_t>* needs) {
  QScanner* s = &q->scanner;
  uint32_t* note = preparedNote(q, key, true);
  if (note == nullptr || *note == Q_EXPR_SLOW) return -1;
  uint32_t at = *note - 1u;
  const Header* h = static_cast<const Header*>(QScanCacheUnit(s->cache, at));
  if (h->form) return -1;
  const Op* ops = static_cast<const Op*>(QScanCacheUnit(s->cache, at + kHeaderUnits));
  needs->resize(names->size(), 0);
  auto add = [names, needs](uint32_t rec, uint8_t need) {
    for (size_t i = 0; i < names->size(); ++i) {
      if ((*names)[i] != rec) continue;
      (*needs)[i] |= need;
      return;
    }
    names->push_back(rec);
    needs->push_back(need);
  };
  if (h->result == kAssign)
    add(h->target, h->type == kDouble ? kQNeedDouble | kQNeedWritten : kQNeedInt | kQNeedWritten);
  if (h->result == kAssignElem) add(h->target, kQNeedArray | kQNeedWritten);
  for (uint16_t i = 0; i < h->count; ++i) {
    uint8_t code = ops[i].code;
    if (code == kPushElem || code == kElemV) add(ops[i].rec, kQNeedArray);
    else if (code == kPushVarD || (code >= kAddVD && code <= kCompareVD))
      add(ops[i].rec, kQNeedDouble);
    else if (namesVariable(code)) add(ops[i].rec, kQNeedInt);
    if (code == kElemV) add(static_cast<uint32_t>(ops[i].value), kQNeedInt);
  }
  return static_cast<int32_t>(at);
}

bool QFastRunForm(QInterpreter* q, uint32_t unit, QFastUse use, bool* pTruth) {
  QScanner* s = &q->scanner;
  const Header* h = static_cast<const Header*>(QScanCacheUnit(s->cache, unit));
  return compute(q, *h, static_cast<const Op*>(QScanCacheUnit(s->cache, unit + kHeaderUnits)), use,
                 false, pTruth, FoundVars{s});
}

void QFastShapeAt(QInterpreter* q, uint32_t unit, QFastShape* out) {
  QScanner* s = &q->scanner;
  const Header* h = static_cast<const Header*>(QScanCacheUnit(s->cache, unit));
  const Op* ops = static_cast<const Op*>(QScanCacheUnit(s->cache, unit + kHeaderUnits));
  *out = QFastShape{};
  out->cells = h->cells;
  out->nesting = h->nesting;
  out->logic = h->logic != 0;
  out->isDouble = h->type == kDouble;
  out->copyFrom = h->copyFrom != 0;
  switch (h->shape) {
    case kShapeStep:
      out->kind = kQShapeAssign;
      out->op = h->op;
      out->target = h->target;
      out->constant = 1;
      return;
    case kShapeAssignConst:
    case kShapeAssignVar:
      out->kind = kQShapeAssign;
      out->op = h->op;
      out->target = h->target;
      out->constant = ops[0].value;
      out->fromVariable = h->shape == kShapeAssignVar;
      out->source = ops[0].rec;
      return;
    case kShapeCompareConst:
    case kShapeCompareVar:
      out->kind = kQShapeCompare;
      out->op = ops[2].arg;
      out->target = ops[0].rec;
      out->constant = ops[1].value;
      out->fromVariable = h->shape == kShapeCompareVar;
      out->source = ops[1].rec;
      return;
    default:
      return;
  }
}
