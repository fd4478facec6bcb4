// Generator of Q programs for differential testing: runs one text through
// two implementations and compares what they print, report and count.
//
// The same seed, or the same bytes, always give the same text, on every
// platform. The programs lean toward what a compiler of Q must get right:
// calls with several arguments (plain and by reference) and bounded
// recursion, locals declared part-way through a function or inside a
// branch, locals that hide globals (with another type), FOR bounds and
// counters changed in the loop body, REPEAT ... UNTIL, DOCASE, BREAK,
// RETURN from inside loops, IIF, EVAL of constant and of built texts,
// every scalar type, arrays, the operators without parentheses (Q's own
// precedence), and PRINT of results all along. Most programs run to their
// end; about one in five carries an error that is reached late (a division
// by zero, an element past the end of an array, a type mismatch, an
// undefined name, a declaration run twice, a call with an argument
// missing). Loops and recursion are bounded, so every program ends, or at
// worst meets a step bound (QSetRunLimit).
//
// ProgramFromBytes takes its choices from a fuzzer's bytes; when they run
// out every choice is the plainest one, so any input gives a small program.
#ifndef QUORVI_ASSETS_LIB_Q_QGEN_H_
#define QUORVI_ASSETS_LIB_Q_QGEN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qgen {

std::string GenerateProgram(uint32_t seed);
std::string ProgramFromBytes(const uint8_t* data, size_t size);

namespace detail {

// Where the choices come from: a seeded generator, or bytes that are used
// up one by one and give 0 once they are gone.
class Choices {
 public:
  explicit Choices(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size), bytes_(true) {}

  // A number from 0 to n - 1; 0 for n of 0 or 1.
  uint32_t Below(uint32_t n) {
    if (n <= 1) return 0;
    if (!bytes_) return Next() % n;
    uint32_t v = 0;
    uint64_t span = 1;
    while (span < n) {
      v = v * 256u + (pos_ < size_ ? data_[pos_++] : 0u);
      span *= 256u;
    }
    return v % n;
  }
  // True about percent times in 100; false once the bytes are gone.
  bool Chance(uint32_t percent) { return Below(100) >= 100 - percent; }
  // An index into weights, each chosen in proportion to its weight; the
  // first one once the bytes are gone.
  size_t Weighted(const std::vector<uint32_t>& weights) {
    uint32_t total = 0;
    for (uint32_t w : weights) total += w;
    uint32_t r = Below(total);
    for (size_t i = 0; i < weights.size(); ++i) {
      if (r < weights[i]) return i;
      r -= weights[i];
    }
    return 0;
  }

 private:
  // splitmix64: the same numbers on every platform.
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

  uint64_t state_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool bytes_ = false;
};

enum Type { kInt, kDouble, kString, kShort, kByte, kDate, kTime, kVoid, kTypes };

inline const char* TypeWord(Type t) {
  static const char* const kWords[] = {"INT",  "DOUBLE", "STRING", "SHORT",
                                       "CHAR", "DATE",   "TIME",   "VOID"};
  return kWords[t];
}

struct Var {
  std::string name;
  Type type;
  int32_t size;     // elements of an array; 0 for a scalar
  bool assignable;  // not a constant, a loop counter or the depth parameter
};

struct Func {
  std::string name;
  Type ret;
  std::vector<Var> params;  // params[0] is the depth d
  std::vector<bool> byRef;
};

class Generator {
 public:
  explicit Generator(Choices* ch) : ch_(*ch) {}

  std::string Program() {
    std::string out;
    if (ch_.Chance(15)) {
      out += "TYPEDEF INT COUNTER;\n";
      typedefCounter_ = true;
    }
    uint32_t nGlobals = ch_.Below(6);
    for (uint32_t i = 0; i < nGlobals; ++i) out += Global();
    uint32_t nFuncs = ch_.Below(5);
    for (uint32_t i = 0; i < nFuncs; ++i) funcs_.push_back(Signature(i));
    // Function texts in any order: a call may come before the text it calls.
    std::vector<std::string> texts;
    for (size_t i = 0; i < funcs_.size(); ++i) texts.push_back(FunctionText(i));
    texts.insert(texts.begin() + ch_.Below(static_cast<uint32_t>(texts.size()) + 1), MainText());
    for (size_t i = texts.size(); i > 1; --i) {
      if (ch_.Chance(30)) std::swap(texts[i - 1], texts[ch_.Below(static_cast<uint32_t>(i))]);
    }
    for (const std::string& t : texts) out += t;
    return out;
  }

 private:
  // What the statement being written may see and do.
  struct Ctx {
    const Func* fn = nullptr;  // none in main
    size_t fnIndex = 0;
    std::vector<Var> scope;    // globals, then parameters and locals in order
    int loops = 0;             // open FOR and REPEAT loops
    int breakable = 0;         // open loops and DOCASE blocks
    int blocks = 0;            // open IF, DOCASE and loop blocks
    int countersUsed = 0;      // loop levels whose counter cL and bound nL exist
    std::vector<bool> upLoop;  // per open loop level: a FOR that counts up
  };

  // ---- declarations ----------------------------------------------------

  std::string Global() {
    Var v{"g" + std::to_string(globals_.size()), ScalarType(), 0, true};
    std::string text;
    if ((v.type == kInt || v.type == kDouble) && ch_.Chance(25)) {
      v.size = 2 + static_cast<int32_t>(ch_.Below(7));
      text = std::string(TypeWord(v.type)) + " " + v.name + "[" + std::to_string(v.size) + "];\n";
    } else if (ch_.Chance(15)) {
      v.assignable = false;
      text =
          std::string("CONST ") + TypeWord(v.type) + " " + v.name + " = " + Literal(v.type) + ";\n";
    } else {
      const char* word =
          v.type == kInt && typedefCounter_ && ch_.Chance(50) ? "COUNTER" : TypeWord(v.type);
      text = std::string(word) + " " + v.name + " = " + Literal(v.type) + ";\n";
    }
    globals_.push_back(v);
    return text;
  }

  Func Signature(uint32_t index) {
    Func f;
    f.name = "f" + std::to_string(index);
    f.ret = ch_.Chance(25) ? kVoid : ScalarType();
    f.params.push_back(Var{"d", kInt, 0, false});
    f.byRef.push_back(false);
    uint32_t n = ch_.Below(4);
    for (uint32_t i = 0; i < n; ++i) {
      Type t = ScalarType();
      bool ref = (t == kInt || t == kDouble || t == kString) && ch_.Chance(20);
      f.params.push_back(Var{"p" + std::to_string(i), t, 0, true});
      f.byRef.push_back(ref);
    }
    return f;
  }

  std::string FunctionText(size_t index) {
    const Func& f = funcs_[index];
    Ctx c;
    c.fn = &f;
    c.fnIndex = index;
    c.scope = globals_;
    std::string head = std::string("FUNCTION ") + TypeWord(f.ret) + " " + f.name + "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
      if (i > 0) head += ", ";
      head +=
          std::string(TypeWord(f.params[i].type)) + (f.byRef[i] ? " &" : " ") + f.params[i].name;
      c.scope.push_back(f.params[i]);
    }
    head += ")\n";
    // The way out of the recursion calls nothing.
    noCalls_ = true;
    std::string body = "  IF (d <= 0)\n    " + Return(&c) + "  ENDIF;\n";
    noCalls_ = false;
    body += Statements(&c, 1 + ch_.Below(6), 1);
    if (f.ret != kVoid || ch_.Chance(30)) body += "  " + Return(&c);
    return head + Counters(c) + body + "ENDFUNCTION;\n\n";
  }

  std::string MainText() {
    Ctx c;
    c.scope = globals_;
    std::string body;
    uint32_t n = 1 + ch_.Below(10);
    // An error, when there is one, comes after most of the output.
    uint32_t errorAt = ch_.Chance(20) ? n / 2 + ch_.Below(n - n / 2 + 1) : n + 1;
    for (uint32_t i = 0; i <= n; ++i) {
      if (i == errorAt) body += LateError(&c, 1);
      if (i < n) body += Statement(&c, 1);
    }
    // The globals at the end, so that any change to them shows.
    for (size_t i = 0; i < globals_.size(); ++i) {
      const Var& g = globals_[i];
      if (g.size == 0 && !Hidden(c, i)) body += "  PRINT(\"" + g.name + "=\", " + g.name + ");\n";
    }
    return "FUNCTION VOID main(VOID)\n" + Counters(c) + body + "ENDFUNCTION;\n\n";
  }

  // The declaration of the loop counters and bounds the body used.
  static std::string Counters(const Ctx& c) {
    if (c.countersUsed == 0) return "";
    std::string s = "  INT ";
    for (int i = 0; i < c.countersUsed; ++i) {
      if (i > 0) s += ", ";
      s += "c" + std::to_string(i) + " = 0, n" + std::to_string(i) + " = 0";
    }
    return s + ";\n";
  }

  std::string Return(Ctx* c) {
    if (c->fn->ret == kVoid) return "RETURN;\n";
    return "RETURN " + Top(c, c->fn->ret, 2) + ";\n";
  }

  // ---- statements ------------------------------------------------------

  std::string Statements(Ctx* c, uint32_t n, int indent) {
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += Statement(c, indent);
    return s;
  }

  // A block: its own statements, and locals declared in it not used after.
  std::string Block(Ctx* c, int indent) {
    size_t keep = c->scope.size();
    ++c->blocks;
    std::string s = Statements(c, 1 + ch_.Below(3), indent);
    --c->blocks;
    c->scope.resize(keep);
    return s;
  }

  std::string Statement(Ctx* c, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    bool deep = indent > 4;
    enum {
      kPrint,
      kAssign,
      kDeclare,
      kIf,
      kFor,
      kRepeat,
      kDocase,
      kCall,
      kIif,
      kBreak,
      kReturn,
      kBound,
      kAlias,
      kMaybe
    };
    std::vector<uint32_t> w = {20,
                               22,
                               c->loops == 0 ? 12u : 0u,
                               deep ? 0u : 10u,
                               deep || c->loops >= 3 ? 0u : 9u,
                               deep || c->loops >= 3 ? 0u : 5u,
                               deep ? 0u : 4u,
                               funcs_.empty() ? 0u : 10u,
                               3u,
                               c->breakable > 0 ? 3u : 0u,
                               c->fn != nullptr && c->blocks > 0 ? 3u : 0u,
                               c->loops > 0 ? 6u : 0u,
                               c->loops == 0 && c->blocks == 0 ? 5u : 0u,
                               c->loops == 0 && c->blocks == 0 && !globals_.empty() ? 4u : 0u};
    switch (ch_.Weighted(w)) {
      case kPrint:
        return pad + Print(c) + ";\n";
      case kAssign:
        return pad + Assignment(c) + ";\n";
      case kDeclare:
        return pad + Declaration(c);
      case kIf: {
        std::string s = pad + "IF (" + Top(c, kInt, 3) + ")\n" + Block(c, indent + 1);
        if (ch_.Chance(40)) s += pad + "ELSE\n" + Block(c, indent + 1);
        return s + pad + "ENDIF;\n";
      }
      case kFor:
        return For(c, indent, nullptr);
      case kRepeat:
        return Repeat(c, indent);
      case kDocase: {
        ++c->breakable;
        std::string s = pad + "DOCASE (" + Top(c, kInt, 2) + ")\n" + Block(c, indent + 1);
        for (uint32_t i = ch_.Below(3); i > 0; --i) {
          s += pad + "CASE (" + Top(c, kInt, 2) + ")\n" + Block(c, indent + 1);
        }
        if (ch_.Chance(50)) s += pad + "OTHERWISE\n" + Block(c, indent + 1);
        --c->breakable;
        return s + pad + "ENDCASE;\n";
      }
      case kCall: {
        std::string call = Call(c, kTypes, 2);
        return call.empty() ? pad + Print(c) + ";\n" : pad + call + ";\n";
      }
      case kIif:
        return pad + "IIF(" + Top(c, kInt, 2) + "; " + Effect(c) + "; " + Effect(c) + ");\n";
      case kBreak:
        return pad + "IF (" + Top(c, kInt, 2) + ")\n" + pad + "  BREAK;\n" + pad + "ENDIF;\n";
      case kReturn:
        return pad + Return(c);
      case kBound:
        return pad + BoundChange(c) + ";\n";
      case kAlias:
        return Alias(c, pad);
      case kMaybe:
        return MaybeLocal(c, indent);
    }
    return "";
  }

  // A local declared in a branch that may not run: after it, its name is
  // the local or, when the branch did not run, the global of that name
  // and type. Now and then a new name instead, undefined when the branch
  // did not run.
  std::string MaybeLocal(Ctx* c, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    std::vector<size_t> can;
    for (size_t i = 0; i < globals_.size(); ++i) {
      if (globals_[i].size == 0 && globals_[i].assignable && !Hidden(*c, i)) can.push_back(i);
    }
    Var v{"v" + std::to_string(locals_++), kInt, 0, true};
    if (!can.empty() && !ch_.Chance(10)) {
      v = globals_[can[ch_.Below(static_cast<uint32_t>(can.size()))]];
    }
    std::string s = pad + "IF (" + Top(c, kInt, 2) + ")\n" + pad + "  " + TypeWord(v.type) + " " +
                    v.name + " = " + Top(c, v.type, 2) + ";\n" + pad + "ENDIF;\n" + pad + "PRINT(" +
                    v.name + ");\n";
    // Declared or not, the name stays one of this type; it is not declared
    // again in this function.
    c->scope.push_back(v);
    return s;
  }

  // A second name for storage: a pointer walked along an array, or a
  // reference to a variable that stays in use beside the variable.
  std::string Alias(Ctx* c, const std::string& pad) {
    std::vector<const Var*> arrays;
    for (size_t i = 0; i < c->scope.size(); ++i) {
      const Var& v = c->scope[i];
      if (v.size > 0 && !Hidden(*c, i)) arrays.push_back(&v);
    }
    std::string name = "v" + std::to_string(locals_++);
    if (!arrays.empty() && ch_.Chance(50)) {
      const Var& a = *arrays[ch_.Below(static_cast<uint32_t>(arrays.size()))];
      std::string at = std::to_string(ch_.Below(static_cast<uint32_t>(a.size - 1)));
      std::string next = std::to_string(std::stoi(at) + 1);
      return pad + TypeWord(a.type) + " *" + name + " = &" + a.name + "[" + at + "];\n" + pad +
             "*" + name + " = " + Top(c, a.type, 2) + ";\n" + pad + name + "++;\n" + pad + "*" +
             name + " += " + Top(c, kInt, 1) + ";\n" + pad + "PRINT(*" + name + ", \" \", " +
             a.name + "[" + at + "], \" \", " + a.name + "[" + next + "]);\n";
    }
    std::vector<const Var*> can;
    for (Type t : {kInt, kDouble, kString}) {
      const Var* v = PickVar(*c, t, true, false);
      if (v != nullptr) can.push_back(v);
    }
    if (can.empty()) return pad + Print(c) + ";\n";
    Var target = *can[ch_.Below(static_cast<uint32_t>(can.size()))];
    std::string s = pad + TypeWord(target.type) + " &" + name + " = " + target.name + ";\n";
    c->scope.push_back(Var{name, target.type, 0, true});
    return s;
  }

  std::string Print(Ctx* c) {
    std::string s = "PRINT(";
    uint32_t n = 1 + ch_.Below(3);
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) s += ", \" \", ";
      s += Top(c, ScalarType(), 3);
    }
    return s + ")";
  }

  // An expression run for its side effect: IIF's branches.
  std::string Effect(Ctx* c) {
    switch (ch_.Below(3)) {
      case 1: {
        std::string call = Call(c, kTypes, 2);
        if (!call.empty()) return call;
        break;
      }
      case 2:
        return Assignment(c);
    }
    return Print(c);
  }

  std::string Assignment(Ctx* c) {
    const Var* v = PickVar(*c, kTypes, true, true);
    if (v == nullptr) return Print(c);
    std::string target = v->name;
    if (v->size > 0) target += "[" + Index(c, v->size) + "]";
    bool numeric = v->type != kString && v->type != kDate && v->type != kTime;
    if (numeric && ch_.Chance(45)) {
      if (v->type == kDouble) {
        static const char* const kOps[] = {" += ", " -= ", " *= "};
        return target + kOps[ch_.Below(3)] + Top(c, kDouble, 2);
      }
      switch (ch_.Below(6)) {
        case 0:
          return target + "++";
        case 1:
          return "--" + target;
        case 2:
          return target + " /= " + std::to_string(1 + ch_.Below(5));
        default: {
          static const char* const kOps[] = {
              " += ", " -= ", " *= ", " &= ", " |= ", " ^= ", " <<= ", " >>= "};
          return target + kOps[ch_.Below(8)] + Top(c, v->type == kInt ? kInt : v->type, 2);
        }
      }
    }
    return target + " = " + Top(c, v->type, 3);
  }

  std::string Declaration(Ctx* c) {
    Var v{"v" + std::to_string(locals_++), ScalarType(), 0, true};
    // A local that hides a global, perhaps with another type.
    if (!globals_.empty() && c->blocks == 0 && ch_.Chance(25)) {
      const std::string& g = globals_[ch_.Below(static_cast<uint32_t>(globals_.size()))].name;
      bool declared = false;
      for (size_t i = globals_.size(); i < c->scope.size(); ++i) declared |= c->scope[i].name == g;
      if (!declared) v.name = g;
    }
    std::string s = std::string(TypeWord(v.type)) + " " + v.name;
    if ((v.type == kInt || v.type == kDouble) && ch_.Chance(20)) {
      v.size = 2 + static_cast<int32_t>(ch_.Below(7));
      s += "[" + std::to_string(v.size) + "]";
      c->scope.push_back(v);
    } else {
      // The new local exists, with its empty value, in its own initialiser.
      c->scope.push_back(v);
      if (ch_.Chance(85)) s += " = " + Top(c, v.type, 3);
    }
    return s + ";\n";
  }

  // A FOR loop on this level's counter; bad, when given, goes in its body
  // (a late error that needs a few passes to show).
  std::string For(Ctx* c, int indent, const std::string* bad) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    int level = c->loops;
    if (c->countersUsed <= level) c->countersUsed = level + 1;
    std::string cv = "c" + std::to_string(level), nv = "n" + std::to_string(level);
    std::string s = pad + nv + " = ";
    if (bad != nullptr) {
      s += "5";
    } else if (c->loops == 0 && ch_.Chance(5)) {
      s += "40";  // now and then enough passes for a loop to settle in
    } else if (ch_.Chance(30)) {
      s += "MIN(MAX(" + Top(c, kInt, 1) + ", 0), 6)";
    } else {
      s += std::to_string(ch_.Below(7));
    }
    s += ";\n";
    bool up = bad != nullptr || !ch_.Chance(20);
    if (up) {
      std::string step = cv + "++";
      if (bad == nullptr) {
        switch (ch_.Below(4)) {
          case 1:
            step = "++" + cv;
            break;
          case 2:
            step = cv + " += 2";
            break;
          case 3:
            step = cv + " = " + cv + " + 1";
            break;
        }
      }
      const char* test = bad == nullptr && ch_.Chance(30) ? " <= " : " < ";
      s += pad + "FOR (" + cv + " = 0; " + cv + test + nv + "; " + step + ")\n";
    } else {
      s += pad + "FOR (" + cv + " = " + nv + "; " + cv + " > 0; " + cv + "--)\n";
    }
    c->upLoop.push_back(up);
    ++c->loops;
    ++c->breakable;
    if (bad != nullptr) {
      s += pad + "  " + *bad;
    } else {
      s += Block(c, indent + 1);
    }
    --c->breakable;
    --c->loops;
    c->upLoop.pop_back();
    return s + pad + "NEXT;\n";
  }

  std::string Repeat(Ctx* c, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    int level = c->loops;
    if (c->countersUsed <= level) c->countersUsed = level + 1;
    std::string cv = "c" + std::to_string(level);
    // The counter moves first in every pass, so that the loop ends.
    std::string s = pad + cv + " = 0;\n" + pad + "REPEAT\n" + pad + "  " + cv + "++;\n";
    c->upLoop.push_back(false);
    ++c->loops;
    ++c->breakable;
    s += Block(c, indent + 1);
    --c->breakable;
    --c->loops;
    c->upLoop.pop_back();
    std::string cond = cv + " < " + std::to_string(1 + ch_.Below(5));
    if (ch_.Chance(30)) {
      bool saved = noLogic_;
      noLogic_ = true;  // what follows && of a comparison
      cond += " && " + Top(c, kInt, 1);
      noLogic_ = saved;
    }
    return s + pad + "UNTIL (" + cond + ");\n";
  }

  // The bound or the counter of an open FOR changed in its body; the loop
  // still ends.
  std::string BoundChange(Ctx* c) {
    int level = static_cast<int>(ch_.Below(static_cast<uint32_t>(c->loops)));
    std::string cv = "c" + std::to_string(level), nv = "n" + std::to_string(level);
    if (!c->upLoop[static_cast<size_t>(level)]) return Print(c);
    switch (ch_.Below(4)) {
      case 0:
        return nv + "--";
      case 1:
        return nv + " = " + nv + " - 2";
      case 2:
        return cv + "++";
    }
    // Raised once only: the counter passes 1 once.
    return "IIF(" + cv + " == 1; " + nv + " = " + nv + " + 2; " + nv + ")";
  }

  // ---- calls -------------------------------------------------------------

  // A call of a function that returns want (any function for kTypes), or
  // "" when none can be called here; its arguments nest less deep.
  std::string Call(Ctx* c, Type want, int depth) {
    std::vector<size_t> can;
    for (size_t i = 0; i < funcs_.size(); ++i) {
      const Func& f = funcs_[i];
      if (want != kTypes && f.ret != want) continue;
      if (want == kTypes && f.ret != kVoid && !ch_.Chance(50)) continue;
      // Down the list only, and a function itself with d - 1 outside loops.
      if (c->fn != nullptr && (i > c->fnIndex || (i == c->fnIndex && c->loops > 0))) continue;
      bool ok = true;
      for (size_t k = 1; k < f.params.size() && ok; ++k) {
        ok = !f.byRef[k] || PickVar(*c, f.params[k].type, true, false) != nullptr;
      }
      if (ok) can.push_back(i);
    }
    if (can.empty()) return "";
    size_t i = can[ch_.Below(static_cast<uint32_t>(can.size()))];
    const Func& f = funcs_[i];
    std::string s = f.name + "(";
    if (c->fn != nullptr && i == c->fnIndex) {
      s += "d - 1";
    } else {
      s += std::to_string(ch_.Below(c->loops > 0 ? 2 : 4));
    }
    for (size_t k = 1; k < f.params.size(); ++k) {
      s += ", ";
      s += f.byRef[k] ? PickVar(*c, f.params[k].type, true, false)->name
                      : Top(c, f.params[k].type, depth - 1);
    }
    return s + ")";
  }

  // ---- expressions -------------------------------------------------------
  // Every expression is written so that it can stand as an operand: a
  // name, a constant, a call, or in parentheses. Top() may also give a
  // chain of operators without parentheses, where its text ends at once.
  // noLogic_ is set inside the right operand of a comparison, where && and
  // || would end the operand within its parentheses.

  std::string Top(Ctx* c, Type t, int depth) {
    if (t == kInt && depth > 0 && ch_.Chance(25)) return Chain(c, depth);
    if ((t == kDouble || t == kString) && depth > 0 && ch_.Chance(15)) {
      return Expr(c, t, depth - 1) + " + " + Expr(c, t, depth - 1);
    }
    return Expr(c, t, depth);
  }

  std::string Chain(Ctx* c, int depth) {
    static const char* const kOps[] = {
        " + ", " - ", " * ",  " & ",  " | ",  " ^ ",  " << ", " >> ", " BAND ", " / ",   " MOD ",
        " < ", " > ", " <= ", " >= ", " == ", " != ", " <> ", " && ", " || ",   " AND ", " OR "};
    bool saved = noLogic_;
    const uint32_t ops = noLogic_ ? 18 : 22;
    std::string s = Expr(c, kInt, depth - 1);
    for (uint32_t n = 1 + ch_.Below(4); n > 0; --n) {
      uint32_t op = ch_.Below(ops);
      s += kOps[op];
      if (op == 9 || op == 10) {  // the divisor is the next factor: never 0
        s += std::to_string(1 + ch_.Below(9));
        continue;
      }
      if (op >= 11) noLogic_ = true;  // the rest is a comparison's right operand
      s += Expr(c, kInt, depth - 1);
    }
    noLogic_ = saved;
    return s;
  }

  // A comparison of two values of one type.
  std::string Compare(Ctx* c, int depth) {
    static const char* const kOps[] = {" < ", " > ", " <= ", " >= ", " == ", " != ", " <> "};
    Type t = ScalarType();
    std::string s = "(" + Expr(c, t, depth - 1) + kOps[ch_.Below(7)];
    bool saved = noLogic_;
    noLogic_ = true;
    s += Expr(c, t, depth - 1) + ")";
    noLogic_ = saved;
    return s;
  }

  std::string Expr(Ctx* c, Type t, int depth) {
    if (depth <= 0 || ch_.Chance(25)) return Leaf(c, t);
    switch (t) {
      case kInt:
        return IntExpr(c, depth);
      case kDouble:
        return DoubleExpr(c, depth);
      case kString:
        return StringExpr(c, depth);
      case kShort:
      case kByte: {
        switch (ch_.Below(4)) {
          case 0: {
            static const char* const kOps[] = {" + ", " - ", " * ", " & ", " | "};
            return "(" + Expr(c, t, depth - 1) + kOps[ch_.Below(5)] + Expr(c, t, depth - 1) + ")";
          }
          case 1:
            return t == kShort ? "ITOS(" + Expr(c, kInt, depth - 1) + ")"
                               : "(CHAR) " + Expr(c, kInt, depth - 1);
          case 2:
            return Callable(c, t, depth);
        }
        return Leaf(c, t);
      }
      case kDate:
        if (ch_.Chance(30)) return "CTOD(\"" + DateText(false) + "\")";
        return Callable(c, t, depth);
      case kTime:
        if (ch_.Chance(30))
          return "CTOT(\"" + std::to_string(ch_.Below(24)) + ":" + TwoDigits(ch_.Below(60)) + "\")";
        return Callable(c, t, depth);
      default:
        return Leaf(c, t);
    }
  }

  // A call of a function of type t when there is one, else a leaf.
  std::string Callable(Ctx* c, Type t, int depth) {
    if (depth > 0 && calls_ < 40 && !inEval_ && !noCalls_) {
      ++calls_;
      std::string call = Call(c, t, depth);
      if (!call.empty()) return call;
    }
    return Leaf(c, t);
  }

  std::string IntExpr(Ctx* c, int depth) {
    const int d = depth - 1;
    switch (ch_.Weighted({10, 12, 8, 6, 4, 3, 5, 4, 3, 3, 6, 3})) {
      case 0: {
        static const char* const kOps[] = {" + ", " - ",  " * ",  " & ",   " | ",
                                           " ^ ", " << ", " >> ", " BOR ", " BXOR "};
        return "(" + Expr(c, kInt, d) + kOps[ch_.Below(10)] + Expr(c, kInt, d) + ")";
      }
      case 1:
        return ch_.Chance(50) ? "(" + Chain(c, depth) + ")" : Compare(c, depth);
      case 2: {
        if (noLogic_) return Compare(c, depth);
        static const char* const kOps[] = {" && ", " || ", " AND ", " OR "};
        return "(" + Expr(c, kInt, d) + kOps[ch_.Below(4)] + Expr(c, kInt, d) + ")";
      }
      case 3: {
        static const char* const kOps[] = {"-", "!", "~", "NOT ", "BNOT "};
        return std::string(kOps[ch_.Below(5)]) + "(" + Expr(c, kInt, d) + ")";
      }
      case 4: {
        // Division by a value that is never 0: 1 to 8.
        return "(" + Expr(c, kInt, d) + (ch_.Chance(50) ? " / " : " MOD ") + "(1 + (" +
               Expr(c, kInt, d) + " & 7)))";
      }
      case 5: {
        static const Type kFrom[] = {kDouble, kShort, kByte, kTime};
        return "(INT) " + Expr(c, kFrom[ch_.Below(4)], d);
      }
      case 6: {
        switch (ch_.Below(9)) {
          case 0:
            return "LEN(" + Expr(c, kString, d) + ")";
          case 1:
            return "ATOI(" + Expr(c, kString, d) + ")";
          case 2:
            return "FTOI(" + Expr(c, kDouble, d) + ")";
          case 3:
            return "MIN(" + Expr(c, kInt, d) + ", " + Expr(c, kInt, d) + ")";
          case 4:
            return "MAX(" + Expr(c, kInt, d) + ", " + Expr(c, kInt, d) + ")";
          case 5:
            return "POWI(" + std::to_string(ch_.Below(5)) + ", " + std::to_string(ch_.Below(7)) +
                   ")";
          case 6:
            return "STOI(" + Expr(c, kShort, d) + ")";
          case 7:
            return "NUMTOKEN(" + Expr(c, kString, d) + ", \",\")";
          default:
            return ch_.Chance(50) ? "(" + Expr(c, kDate, d) + " - " + Expr(c, kDate, d) + ")"
                                  : "(" + Expr(c, kTime, d) + " - " + Expr(c, kTime, d) + ")";
        }
      }
      case 7:
        return inEval_ ? Leaf(c, kInt) : Eval(c, d);
      case 8: {  // an increment inside an expression
        const Var* v = PickVar(*c, kInt, true, false);
        if (v == nullptr) return Leaf(c, kInt);
        static const char* const kForms[] = {"++", "--"};
        return ch_.Chance(50) ? "(" + v->name + kForms[ch_.Below(2)] + ")"
                              : "(" + std::string(kForms[ch_.Below(2)]) + v->name + ")";
      }
      case 9: {  // an assignment inside an expression
        const Var* v = PickVar(*c, kInt, true, false);
        if (v == nullptr) return Leaf(c, kInt);
        return "(" + v->name + " = " + Expr(c, kInt, d) + ")";
      }
      case 10:
        return Callable(c, kInt, depth);
    }
    return Leaf(c, kInt);
  }

  std::string DoubleExpr(Ctx* c, int depth) {
    const int d = depth - 1;
    switch (ch_.Below(9)) {
      case 0: {
        static const char* const kOps[] = {" + ", " - ", " * "};
        return "(" + Expr(c, kDouble, d) + kOps[ch_.Below(3)] + Expr(c, kDouble, d) + ")";
      }
      case 1:
        return "(" + Expr(c, kDouble, d) + " / (FABS(" + Expr(c, kDouble, d) + ") + 0.5))";
      case 2:
        return "ITOF(" + Expr(c, kInt, d) + ")";
      case 3:
        return "(DOUBLE) " + Expr(c, kInt, d);
      case 4:
        return "FABS(" + Expr(c, kDouble, d) + ")";
      case 5:
        return "POW(" + Expr(c, kDouble, d) + ", 2.0)";
      case 6:
        return ch_.Chance(50) ? "ATOF(" + Expr(c, kString, d) + ")"
                              : "STOF(" + Expr(c, kShort, d) + ")";
      case 7:
        return "-(" + Expr(c, kDouble, d) + ")";
    }
    return Callable(c, kDouble, depth);
  }

  std::string StringExpr(Ctx* c, int depth) {
    const int d = depth - 1;
    switch (ch_.Below(10)) {
      case 0:
        return "(" + Expr(c, kString, d) + " + " + Expr(c, kString, d) + ")";
      case 1:
        return "ITOA(" + Expr(c, kInt, d) + ")";
      case 2: {
        std::string s = "FTOA(" + Expr(c, kDouble, d);
        if (ch_.Chance(50)) {
          s += ", " + std::to_string(ch_.Below(5));
          if (ch_.Chance(50)) s += ", " + std::to_string(ch_.Below(11));
        }
        return s + ")";
      }
      case 3:
        return "DTOC(" + Expr(c, kDate, d) + ")";
      case 4:
        return "TTOC(" + Expr(c, kTime, d) + ")";
      case 5:
        return "TOKEN(" + Expr(c, kString, d) + ", \",\", " + std::to_string(ch_.Below(4)) + ")";
      case 6:
        return "ALLTRIM(" + Expr(c, kString, d) + ")";
      case 7: {
        static const char* const kFill[] = {"32", "42", "48"};
        return "PADSTR(" + Expr(c, kString, d) + ", " + std::to_string(ch_.Below(12)) + ", " +
               kFill[ch_.Below(3)] + ", " + std::to_string(1 + ch_.Below(3)) + ")";
      }
      case 8:
        return "(STRING) " + Expr(c, kDate, d);
    }
    return Callable(c, kString, depth);
  }

  // EVAL of a constant text, or of one built from a value; now and then
  // one that fails (EVAL gives 0 and the program goes on).
  std::string Eval(Ctx* c, int depth) {
    switch (ch_.Below(6)) {
      case 0:
        return "EVAL(ITOA(" + Expr(c, kInt, depth) + ") + \"*" + std::to_string(ch_.Below(10)) +
               "\")";
      case 1:
        return "EVAL(\"" + std::to_string(ch_.Below(100)) + " " + (ch_.Chance(50) ? "+" : "*") +
               "\")";
    }
    bool saved = noLogic_;
    noLogic_ = false;
    inEval_ = true;
    Ctx none;  // an EVAL sees none of the program's variables, nor its functions
    std::string text = Chain(&none, 2);
    inEval_ = false;
    noLogic_ = saved;
    std::string quoted;
    for (char ch : text) {
      if (ch == '"' || ch == '\\') quoted += '\\';
      quoted += ch;
    }
    // A string constant holds at most 256 characters.
    if (quoted.size() > 200) quoted = "7 * 6";
    return "EVAL(\"" + quoted + "\")";
  }

  std::string Leaf(Ctx* c, Type t) {
    if (ch_.Chance(55)) {
      const Var* v = PickVar(*c, t, false, false);
      if (v != nullptr) return v->size > 0 ? v->name + "[" + Index(c, v->size) + "]" : v->name;
    }
    return Literal(t);
  }

  // An index that stays inside an array of size elements.
  std::string Index(Ctx* c, int32_t size) {
    if (c->countersUsed > 0 && c->loops > 0 && ch_.Chance(50)) {
      return "c" + std::to_string(ch_.Below(static_cast<uint32_t>(c->loops))) + " MOD " +
             std::to_string(size);
    }
    return std::to_string(ch_.Below(static_cast<uint32_t>(size)));
  }

  std::string Literal(Type t) {
    switch (t) {
      case kInt: {
        uint32_t v = ch_.Below(100);
        switch (ch_.Below(10)) {
          case 0:
            return "$" + Hex(v);
          case 1:
            return "%" + Binary(v);
          case 2:
            return "-" + std::to_string(v);
          case 3:
            return "2147483647";
          case 4:
            return "0" + Octal(v);
        }
        return std::to_string(v);
      }
      case kDouble: {
        static const char* const kValues[] = {"0.0", "1.5", ".25", "100.0", "2.75", "0.1", "3.0"};
        return kValues[ch_.Below(7)];
      }
      case kString: {
        static const char* const kValues[] = {
            "\"\"",       "\"a\"",       "\"ab c\"",          "\"x,y,,z\"",
            "\"12\"",     "\"  pad  \"", "\"\\x41\\t\\101\"", "\"3.5\"",
            "\"q\" \"r\""};
        return kValues[ch_.Below(9)];
      }
      case kShort: {
        return std::string("'") + static_cast<char>('a' + ch_.Below(26)) + "'";
      }
      case kByte:
        return "(CHAR) " + std::to_string(48 + ch_.Below(75));
      case kDate:
        return DateText(true);
      case kTime:
        return std::to_string(ch_.Below(24)) + ":" + TwoDigits(ch_.Below(60));
      default:
        return "0";
    }
  }

  // A valid date, written with a four-digit year (a two-digit one would
  // depend on the current century).
  std::string DateText(bool constant) {
    uint32_t day = 1 + ch_.Below(28), month = 1 + ch_.Below(12), year = 1990 + ch_.Below(40);
    return (constant ? TwoDigits(day) : std::to_string(day)) + "." + TwoDigits(month) + "." +
           std::to_string(year);
  }

  // ---- late errors -----------------------------------------------------

  std::string LateError(Ctx* c, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    switch (ch_.Below(7)) {
      case 0: {  // division by zero on the fourth pass
        std::string bad = "PRINT(100 / (3 - c" + std::to_string(c->loops) + "));\n";
        return For(c, indent, &bad);
      }
      case 1: {  // an element just past the end, on the last pass
        std::string name = "v" + std::to_string(locals_++);
        std::string s = pad + "INT " + name + "[3];\n";
        std::string bad = name + "[c" + std::to_string(c->loops) + "] = 1;\n";
        return s + For(c, indent, &bad);
      }
      case 2: {
        const Var* v = PickVar(*c, kInt, true, false);
        return pad + (v != nullptr ? v->name : std::string("zz")) + " = 1.5;\n";
      }
      case 3:
        return pad + "PRINT(zz" + std::to_string(ch_.Below(10)) + ");\n";
      case 4: {  // a declaration that runs twice
        std::string bad = "INT v" + std::to_string(locals_++) + " = 1;\n";
        return For(c, indent, &bad);
      }
      case 5:
        for (const Func& f : funcs_) {
          if (f.params.size() > 1) return pad + f.name + "(0);\n";
        }
        return pad + "PRINT(1 MOD 0);\n";
    }
    return pad + "PRINT(" + Literal(kDouble) + " / 0.0);\n";
  }

  // ---- helpers -----------------------------------------------------------

  // Whether scope entry i is hidden by a later one of the same name.
  static bool Hidden(const Ctx& c, size_t i) {
    for (size_t k = i + 1; k < c.scope.size(); ++k) {
      if (c.scope[k].name == c.scope[i].name) return true;
    }
    return false;
  }

  // A variable of type t (any type for kTypes) that is not hidden by a
  // later one of the same name; only assignable ones when asked, scalars
  // only unless arrays are allowed.
  const Var* PickVar(const Ctx& c, Type t, bool assignable, bool arrays) {
    std::vector<const Var*> can;
    for (size_t i = 0; i < c.scope.size(); ++i) {
      const Var& v = c.scope[i];
      if ((t != kTypes && v.type != t) || (assignable && !v.assignable)) continue;
      if (v.size > 0 && !arrays && assignable) continue;
      if (!Hidden(c, i)) can.push_back(&v);
    }
    if (can.empty()) return nullptr;
    if (t == kInt && !assignable && c.countersUsed > 0 && c.loops > 0 && ch_.Chance(20)) {
      counterRead_ = "c" + std::to_string(ch_.Below(static_cast<uint32_t>(c.loops)));
      counterVar_ = Var{counterRead_, kInt, 0, false};
      return &counterVar_;
    }
    return can[ch_.Below(static_cast<uint32_t>(can.size()))];
  }

  Type ScalarType() { return static_cast<Type>(ch_.Weighted({30, 15, 15, 8, 6, 6, 6})); }

  static std::string TwoDigits(uint32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }
  static std::string Hex(uint32_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
      s.insert(s.begin(), kDigits[v % 16]);
      v /= 16;
    } while (v != 0);
    return s;
  }
  static std::string Binary(uint32_t v) {
    std::string s;
    do {
      s.insert(s.begin(), static_cast<char>('0' + v % 2));
      v /= 2;
    } while (v != 0);
    return s;
  }
  static std::string Octal(uint32_t v) {
    std::string s;
    do {
      s.insert(s.begin(), static_cast<char>('0' + v % 8));
      v /= 8;
    } while (v != 0);
    return s;
  }

  Choices& ch_;
  std::vector<Var> globals_;
  std::vector<Func> funcs_;
  bool typedefCounter_ = false;
  bool noLogic_ = false;
  bool inEval_ = false;
  bool noCalls_ = false;
  uint32_t locals_ = 0;
  uint32_t calls_ = 0;
  std::string counterRead_;
  Var counterVar_;
};

}  // namespace detail

inline std::string GenerateProgram(uint32_t seed) {
  detail::Choices ch(seed);
  return detail::Generator(&ch).Program();
}

inline std::string ProgramFromBytes(const uint8_t* data, size_t size) {
  detail::Choices ch(data, size);
  return detail::Generator(&ch).Program();
}

}  // namespace qgen

#endif  // QUORVI_ASSETS_LIB_Q_QGEN_H_
