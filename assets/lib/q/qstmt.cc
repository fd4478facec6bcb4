#include "assets/lib/q/qstmt.h"

#include <cstring>
#include <memory>
#include <utility>

#include "assets/lib/q/qblock.h"
#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qexpr.h"
#include "assets/lib/q/qfast.h"
#include "assets/lib/q/qvalue.h"

namespace {

// Control-stack depths on entry to a function: blocks opened by callers
// are not visible to its statements.
struct Depths {
  int32_t ifCount;
  int32_t caseDepth;
  int32_t breakCount;
  int32_t repeatDepth;
  int32_t forDepth;
};

Depths depthsOf(const QInterpreter* q) {
  return Depths{q->ifCount, q->caseDepth, q->breakCount, q->repeatDepth, q->forDepth};
}

// A RETURN inside open blocks leaves the counters raised, and this brings them back to the
// caller's values. The stack arrays need no clearing, because a new block overwrites its entry
// when it opens.
void restoreDepths(QInterpreter* q, const Depths& d) {
  q->ifCount = d.ifCount;
  q->caseDepth = d.caseDepth;
  q->breakCount = d.breakCount;
  q->repeatDepth = d.repeatDepth;
  q->forDepth = d.forDepth;
}

// The innermost open FOR, REPEAT or DOCASE is on top, which is how BREAK knows what to leave. IF
// pushes nothing, so a BREAK inside an IF acts on the block around it.
void pushBreak(QInterpreter* q, int32_t kind) {
  if (q->breakCount >= Q_JUMP_MAX) QFail("out of jump stack space");
  q->breakStack[q->breakCount++] = kind;
}

void popBreak(QInterpreter* q) {
  if (q->breakCount <= 0) QFail("error in break statement");
  --q->breakCount;
}

// ---- skipping ---------------------------------------------------------------
// A skip reads the tokens from the current one to its target; the compiled
// form keeps where each skip ended, and the same skip later jumps there.

template <typename Skip>
void memoSkip(QInterpreter* q, int32_t open, int32_t close, Skip skip) {
  QScanner* s = &q->scanner;
  QCompiled* c = q->compiled;
  if (c == nullptr) {
    skip();
    return;
  }
  uint64_t key = QSkipKey(open, close, s->start);
  auto it = c->skips.find(key);
  if (it != c->skips.end() && it->second.symbols == g_qSymbolGeneration) {
    QScanSeek(s, it->second.target);
    return;
  }
  skip();
  c->skips[key] = QSkipTarget{g_qSymbolGeneration, s->start};
}

// From the current token to the matching closer (the opener counted from
// 1); the closer becomes the current token.
void scanPair(QScanner* s, int open, int close, const char* message) {
  int depth = 1;
  for (;;) {
    int t = s->token;
    if (t == kQTokEnd) QFail("%s", message);
    if (t == open) {
      ++depth;
    } else if (t == close && --depth == 0) {
      return;
    }
    QScanNext(s);
  }
}

void scanTo(QScanner* s, int token, const char* message) {
  while (s->token != token) {
    if (s->token == kQTokEnd) QFail("%s", message);
    QScanNext(s);
  }
}

void skipPair(QInterpreter* q, int open, int close, const char* message) {
  memoSkip(q, open, close, [&]() { scanPair(&q->scanner, open, close, message); });
}

void skipTo(QInterpreter* q, int token, const char* message) {
  memoSkip(q, 0, token, [&]() { scanTo(&q->scanner, token, message); });
}

// To the ELSE or ENDIF of the current IF; returns which.
int scanToElse(QScanner* s) {
  int depth = 0;
  for (;;) {
    int t = s->token;
    if (t == kQTokEnd) QFail("IF without matching ELSE/ENDIF");
    if (t == kQKeyIf) {
      ++depth;
    } else if (t == kQKeyEndif) {
      if (depth == 0) return t;
      --depth;
    } else if (t == kQKeyElse && depth == 0) {
      return t;
    }
    QScanNext(s);
  }
}

// To the next CASE, OTHERWISE or ENDCASE of the current DOCASE.
void scanToCase(QScanner* s, const char* message) {
  int depth = 0;
  for (;;) {
    int t = s->token;
    if (t == kQTokEnd) QFail("%s", message);
    if (t == kQKeyDocase) {
      ++depth;
    } else if (t == kQKeyEndcase) {
      if (depth == 0) return;
      --depth;
    } else if ((t == kQKeyCase || t == kQKeyOtherwise) && depth == 0) {
      return;
    }
    QScanNext(s);
  }
}

int skipToElse(QInterpreter* q) {
  memoSkip(q, kQKeyIf, kQKeyElse, [q]() { scanToElse(&q->scanner); });
  return q->scanner.token;
}

void skipToCase(QInterpreter* q, const char* message) {
  memoSkip(q, kQKeyDocase, kQKeyCase, [q, message]() { scanToCase(&q->scanner, message); });
}

// ---- declarations -------------------------------------------------------------

bool isDeclarationStart(int t) {
  // VOID is left out, since it can be a return type or an empty parameter list but not the type of
  // a variable. A TYPEDEF name carries the code of its type and so starts a declaration too.
  return t == kQKeyDeclare || t == kQKeyConst || t == kQKeyExport ||
         (t > Q_TYPE_VOID && t <= Q_TYPE_BYTE);
}

struct TypeSpec {
  int type;
  int modifier;
  int level;
};

// A type keyword (52 to 58, TYPEDEF names included) and its modifiers.
TypeSpec readType(QScanner* s, const char* message) {
  TypeSpec t{s->token, 0, 0};
  if (t.type <= Q_TYPE_VOID || t.type > Q_TYPE_BYTE) QFail("%s", message);
  QScanNext(s);
  QReadModifiers(s, &t.modifier, &t.level);
  return t;
}

// Copies the name of a new variable at the current token: an unknown
// name, or inside a function a variable of an outer scope, which the new
// one hides.
void newName(QInterpreter* q, bool local, const char* notAName, char* name) {
  QScanner* s = &q->scanner;
  if (s->token == kQTokVariable) {
    QVariable* found = s->variable;
    // At the top level a variable that is already known is an error. In a function only one of the
    // same frame is, so a local may hide a global.
    if (!local || QInCurrentFrame(&q->own, found)) QFail("redeclaration error");
    std::strcpy(name, found->pszName);
  } else if (s->token == kQTokUnknown) {
    std::strcpy(name, s->constant.pszValue);
  } else {
    QFail("%s", notAName);
  }
}

// Expects the "=" to be passed already. The reference stores the address of the source's storage;
// when the source is itself a reference, its target address is taken over, so references do not
// form chains. Types must be equal, and pointers are refused.
void bindReference(QScanner* s, QVariable* v) {
  if (s->token != kQTokVariable) QFail("identifier expected");
  QVariable* src = s->variable;
  if (src->value.type != v->value.type || src->value.modifier == Q_MOD_POINTER)
    QFail("type mismatch");
  v->value.pvValue =
      src->value.modifier == Q_MOD_REFERENCE ? src->value.pvValue : QVariableStorage(src);
  QScanNext(s);
}

void declaration(QInterpreter* q, bool local) {
  QScanner* s = &q->scanner;
  int kind = Q_KIND_GLOBAL;
  bool exported = false;
  if (s->token == kQKeyDeclare) {
    QScanNext(s);
  } else if (s->token == kQKeyConst) {
    kind = Q_KIND_CONSTANT;
    QScanNext(s);
  } else if (s->token == kQKeyExport) {
    if (local) QFail("cant export local variable");
    exported = true;
    QScanNext(s);
  }
  TypeSpec typeDecl = readType(s, "data type expected");
  int type = typeDecl.type, modifier = typeDecl.modifier, level = typeDecl.level;
  // Each name of the list shares the type and modifiers read above, but has its own array size and
  // initial value.
  for (;;) {
    char name[Q_NAME_MAX + 1];
    newName(q, local, "error in declaration", name);
    QVariable* v = local ? QCreateLocal(&q->own, name) : QCreateGlobal(&q->own, name, exported);
    // The create functions return an existing variable unchanged, and a new one has no type yet,
    // so a type found here means a duplicate. Blocks open no scope of their own: a local
    // declaration reached again in a loop ends in a redeclaration error.
    if (v->value.type != Q_TYPE_NONE) QFail("redeclaration error");
    v->kind = kind;
    QScanNext(s);
    if (s->token == kQTokLBracket) {
      QScanNext(s);
      int32_t count = QExpressionInt(q);
      QScanExpect(s, kQTokRBracket);
      if (s->token == kQTokLBracket) QFail("more than one dimension not supported yet");
      // An array is stored as a pointer. Elements that are themselves pointers or text need one
      // more level: an INT array gets level 0, a STRING array level 1, an array of level 1
      // pointers level 2.
      int arrayLevel = (modifier == Q_MOD_POINTER || QIsText(type)) ? level + 1 : 0;
      QInitVariable(v, type, Q_MOD_POINTER, arrayLevel, count);
    } else {
      QInitVariable(v, type, modifier, level, 0);
    }
    if (QScanAccept(s, kQTokAssign)) {
      if (modifier == Q_MOD_REFERENCE && v->value.modifier == Q_MOD_REFERENCE) {
        bindReference(s, v);
      } else {
        QValue* src = QExpressionValue(q);
        if (!QAssignVariable(v, src, true)) QFail("error in initialization");
      }
    } else if (kind == Q_KIND_CONSTANT) {
      QFail("constant assignment missing");
    } else if (v->value.modifier == Q_MOD_REFERENCE) {
      QFail("reference assignment missing");
    }
    if (!QScanAccept(s, kQTokComma)) break;
  }
  QScanExpect(s, kQTokSemicolon);
}

void typeDefinition(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  int type = s->token;
  if (type <= Q_TYPE_VOID || type > Q_TYPE_BYTE) QFail("datatype expected");
  QScanNext(s);
  for (;;) {
    if (s->token != kQTokUnknown) QFail("redeclaration error in typedef");
    char name[Q_NAME_MAX + 1];
    std::strcpy(name, s->constant.pszValue);
    // Lookup is case-sensitive and the language's own type names are stored in capitals, so the
    // new name is too: "myint" is registered as "MYINT". Its code is the type itself, which lets
    // readType treat it like a built-in type.
    for (char* p = name; *p; ++p) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
    QAddOwnKeyword(&q->own, name, type, 0);
    QScanNext(s);
    if (!QScanAccept(s, kQTokComma)) break;
  }
  QScanExpect(s, kQTokSemicolon);
}

void registerFunction(QInterpreter* q) {
  QScanner* s = &q->scanner;
  int32_t target = s->position;
  QScanNext(s);
  if (!QIsTypeToken(s->token)) QFail("illegal function return type");
  QScanNext(s);
  if (s->token != kQTokUnknown) QFail("function redeclaration");
  QAddOwnKeyword(&q->own, s->constant.pszValue, kQCodeQFunc, target);
  QScanNext(s);
  skipTo(q, kQKeyEndfunction, "FUNCTION without ENDFUNCTION");
  QScanNext(s);
}

// ---- function bodies --------------------------------------------------------

bool condition(QInterpreter* q) {
  // The fast path is tried first. If it declines, the full evaluator starts from the current
  // token, which needs the scanner to be still at the start of the expression. A condition that is
  // not an INT is an error there.
  bool truth = false;
  if (QFastExpression(q, kQFastTruth, &truth)) return truth;
  QValue* v = QExpressionValue(q);
  if (v->type != Q_TYPE_INT) QFail("%d type mismatch", Q_TYPE_INT);
  return QTruth(v);
}

// Enters with the statement's keyword as the current token and leaves with the token behind the
// closing parenthesis.
bool parenCondition(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  bool c = condition(q);
  QScanExpect(s, kQTokRParen);
  return c;
}

void parameters(QInterpreter* q) {
  QScanner* s = &q->scanner;
  // VOID or at least one parameter: empty parentheses are no parameter list.
  if (QScanAccept(s, Q_TYPE_VOID)) return;
  for (;;) {
    int kind = Q_KIND_GLOBAL;
    if (s->token == kQKeyDeclare) {
      QScanNext(s);
    } else if (s->token == kQKeyConst) {
      kind = Q_KIND_CONSTANT;
      QScanNext(s);
    }
    TypeSpec typeDecl = readType(s, "parameter list error");
    char name[Q_NAME_MAX + 1];
    newName(q, true, "error in paramter list", name);
    QVariable* v = QCreateLocal(&q->own, name);
    QInitVariable(v, typeDecl.type, typeDecl.modifier, typeDecl.level, 0);
    v->kind = kind;
    // Arguments are taken in the order QCallFunction queued them, one for each declared parameter.
    QValue* arg = QQueueTake(q);
    if (!QAssignVariable(v, arg, true)) QFail("error in parameter list");
    QScanNext(s);
    if (!QScanAccept(s, kQTokComma)) break;
  }
}

void pushReturnValue(QInterpreter* q, int returnType) {
  QScanner* s = &q->scanner;
  // A VOID function still pushes an entry, so a finished body leaves a result on the stack
  // whatever its type, and QRunProgram can pop without asking.
  if (returnType == Q_TYPE_VOID) {
    QScanExpect(s, kQTokSemicolon);
    QStackVoid(q);
    return;
  }
  if (s->token == kQTokSemicolon) QFail("function should return a value");
  QValue* v = QExpressionValue(q);
  // There is no conversion: an INT result in a DOUBLE function is an error. The push happens while
  // the frame is still open, so locals used in the expression still have their storage.
  if (v->type != returnType) QFail("diffrent return type");
  QStackCopy(q, v);
  QValue* top = QStackTop(q);
  if (top->modifier == Q_MOD_REFERENCE) top->modifier = Q_MOD_PLAIN;
  QScanExpect(s, kQTokSemicolon);
}

void forStatement(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  QExpressionValue(q);
  QScanExpect(s, kQTokSemicolon);
  // Condition and step run only later, from their positions; an empty one
  // is refused here, before the body runs.
  if (s->token == kQTokSemicolon) QFail("empty expression not allowed");
  int32_t cond = s->start;
  skipTo(q, kQTokSemicolon, "FOR expression error");
  QScanNext(s);
  if (s->token == kQTokRParen) QFail("empty expression not allowed");
  int32_t step = s->start;
  skipPair(q, kQTokLParen, kQTokRParen, "FOR expression error");
  QScanNext(s);
  int32_t body = s->start;
  // The stacks are full only once the header has run and been passed over.
  pushBreak(q, kQKeyFor);
  if (q->forDepth >= Q_JUMP_MAX) QFail("out of jump stack space");
  int d = q->forDepth++;
  q->forCond[d] = cond;
  q->forStep[d] = step;
  q->forBody[d] = body;
  q->forFirst[d] = 1;
  skipPair(q, kQKeyFor, kQKeyNext, "FOR without matching NEXT");
}

// The end of a FOR whose condition is false, from the token that ends the
// condition: on after its NEXT ;.
void leaveFor(QInterpreter* q) {
  QScanner* s = &q->scanner;
  skipPair(q, kQKeyFor, kQKeyNext, "FOR without matching NEXT");
  QScanNext(s);
  QScanExpect(s, kQTokSemicolon);
  --q->forDepth;
  popBreak(q);
}

// The end of a pass of the FOR loop at depth d: its step (unless the FOR
// statement has only just begun the loop, forFirst) and then its condition.
// True when the loop goes round again.
bool forAgain(QInterpreter* q, int d) {
  if (q->forFirst[d]) {
    q->forFirst[d] = 0;
  } else {
    QForStep(q, q->forStep[d]);
  }
  return QForCondition(q, q->forCond[d]);
}

void nextStatement(QInterpreter* q, const Depths& base) {
  QScanner* s = &q->scanner;
  if (q->forDepth <= base.forDepth) QFail("NEXT without FOR error");
  QScanNext(s);
  QScanExpect(s, kQTokSemicolon);
  const int d = q->forDepth - 1;
  if (forAgain(q, d)) {
    QScanSeek(s, q->forBody[d]);
    return;
  }
  leaveFor(q);
}

void breakStatement(QInterpreter* q, const Depths& base) {
  QScanner* s = &q->scanner;
  if (q->breakCount <= base.breakCount) QFail("illegal break");
  QScanNext(s);
  QScanExpect(s, kQTokSemicolon);
  switch (q->breakStack[q->breakCount - 1]) {
    case kQKeyFor:
      skipPair(q, kQKeyFor, kQKeyNext, "FOR without NEXT. Cant break");
      QScanNext(s);
      QScanExpect(s, kQTokSemicolon);
      --q->forDepth;
      break;
    case kQKeyRepeat:
      skipPair(q, kQKeyRepeat, kQKeyUntil, "REPEAT without UNTIL. Cant break");
      QScanNext(s);
      skipTo(q, kQTokSemicolon, "';' missing after UNTIL");
      QScanNext(s);
      --q->repeatDepth;
      break;
    default:
      skipPair(q, kQKeyDocase, kQKeyEndcase, "DOCASE without ENDCASE. Cant break");
      QScanNext(s);
      QScanExpect(s, kQTokSemicolon);
      q->caseMatched[q->caseDepth] = 0;
      --q->caseDepth;
      break;
  }
  popBreak(q);
}

void iifStatement(QInterpreter* q) {
  QScanner* s = &q->scanner;
  QScanNext(s);
  QScanExpect(s, kQTokLParen);
  bool c = condition(q);
  QScanExpect(s, kQTokSemicolon);
  if (c) {
    QExpressionValue(q);
    skipPair(q, kQTokLParen, kQTokRParen, "')' expected in IIF() expression");
  } else {
    skipTo(q, kQTokSemicolon, "error in IIF() expression");
    QScanNext(s);
    QExpressionValue(q);
  }
  QScanExpect(s, kQTokRParen);
  QScanExpect(s, kQTokSemicolon);
}

void ifStatement(QInterpreter* q) {
  bool c = parenCondition(q);
  ++q->ifCount;
  if (!c && skipToElse(q) == kQKeyElse) QScanNext(&q->scanner);
}

// ELSE reached while running the IF branch: on after the matching ENDIF.
void elseStatement(QInterpreter* q, const Depths& base) {
  if (q->ifCount <= base.ifCount) QFail("ELSE without matching IF");
  QScanNext(&q->scanner);
  skipPair(q, kQKeyIf, kQKeyEndif, "IF without matching ENDIF");
}

void endifStatement(QInterpreter* q, const Depths& base) {
  if (q->ifCount <= base.ifCount) QFail("ENDIF without IF");
  --q->ifCount;
  QScanNext(&q->scanner);
  QScanExpect(&q->scanner, kQTokSemicolon);
}

void docaseStatement(QInterpreter* q) {
  // Depth first, then the condition, then the break entry: a block past
  // the limit stops at that push, after its condition ran. The depth
  // check only keeps the matched flags inside their array.
  ++q->caseDepth;
  bool c = parenCondition(q);
  pushBreak(q, kQKeyDocase);
  if (q->caseDepth > Q_JUMP_MAX) QFail("out of jump stack space");
  q->caseMatched[q->caseDepth] = c ? 1 : 0;
  if (!c) skipToCase(q, "DOCASE without ENDCASE");
}

void caseStatement(QInterpreter* q, const Depths& base) {
  if (q->caseDepth <= base.caseDepth) QFail("CASE with out DOCASE");
  if (parenCondition(q)) q->caseMatched[q->caseDepth] = 1;
  else skipToCase(q, "DOCASE without ENDCASE");
}

void otherwiseStatement(QInterpreter* q, const Depths& base) {
  if (q->caseDepth <= base.caseDepth) QFail("OTHERWISE with out DO");
  QScanNext(&q->scanner);
  if (q->caseMatched[q->caseDepth]) {
    skipPair(q, kQKeyDocase, kQKeyEndcase, "DOCASE without ENDCASE l");
  }
}

void endcaseStatement(QInterpreter* q, const Depths& base) {
  if (q->caseDepth <= base.caseDepth) QFail("ENDCASE with out DOCASE");
  q->caseMatched[q->caseDepth] = 0;
  --q->caseDepth;
  QScanNext(&q->scanner);
  QScanExpect(&q->scanner, kQTokSemicolon);
  popBreak(q);
}

void repeatStatement(QInterpreter* q) {
  if (q->repeatDepth >= Q_JUMP_MAX) QFail("out of jump stack space");
  pushBreak(q, kQKeyRepeat);
  // The position behind REPEAT is kept, so the jump back lands on the first token of the body.
  q->repeatPos[q->repeatDepth++] = q->scanner.position;
  QScanNext(&q->scanner);
}

void untilStatement(QInterpreter* q, const Depths& base) {
  if (q->repeatDepth <= base.repeatDepth) QFail("UNTIL witout REPEAT");
  bool c = parenCondition(q);
  QScanExpect(&q->scanner, kQTokSemicolon);
  // A true condition jumps back for another round and a false one ends the loop. The entry stays
  // on the stack while the loop repeats and is dropped together with its break entry.
  if (c) {
    QScanSeek(&q->scanner, q->repeatPos[q->repeatDepth - 1]);
  } else {
    --q->repeatDepth;
    popBreak(q);
  }
}

void returnStatement(QInterpreter* q, int returnType) {
  QScanNext(&q->scanner);
  pushReturnValue(q, returnType);
}

void endfunctionStatement(QInterpreter* q, int returnType) {
  // Only a VOID function may run into its end; any other must have left through RETURN before.
  if (returnType != Q_TYPE_VOID) QFail("function should return a value");
  QScanNext(&q->scanner);
  QScanExpect(&q->scanner, kQTokSemicolon);
  QStackVoid(q);
}

void expressionStatement(QInterpreter* q) {
  if (!QFastExpression(q, kQFastDiscard, nullptr)) QExpressionValue(q);
  QScanExpect(&q->scanner, kQTokSemicolon);
}

// ---- compiled statements ------------------------------------------------------
// The statements that loops run again and again are compiled on first
// reach: expression statements, IF, ELSE, ENDIF, FOR, NEXT, REPEAT, UNTIL,
// DOCASE, CASE, OTHERWISE, ENDCASE, BREAK, IIF, RETURN, ENDFUNCTION and
// declarations of plain locals, wherever their expressions have fast
// forms. Running one changes the interpreter's state exactly as the
// statement functions above do, without reading its tokens; the scanner is
// set again only when the interpreter takes over. Whatever a compiled
// statement cannot do (a fast form that fails before anything changed, a
// missing block, a full jump stack) it leaves before changing anything,
// and the statement function runs it instead, with all its errors. Once
// it has changed something, the parser takes a failing fast form on.

// The key of the token after the one at key, when the token there has the
// given code; -1 otherwise.
int32_t afterToken(QScanner* s, int32_t key, int32_t code) {
  QScanSeek(s, key);
  return s->token == code ? s->position : -1;
}

// A fast expression at key followed by the token code: its end (the key
// of that token), or -1.
int32_t fastUntil(QInterpreter* q, int32_t key, int32_t code) {
  QScanner* s = &q->scanner;
  QScanSeek(s, key);
  int32_t end = QFastPrepare(q, key);
  return end >= 0 && afterToken(s, end, code) >= 0 ? end : -1;
}

// A condition "( expression )" at key with a fast form: the key of the
// expression, and in *after the key after ')'; -1 when it has none.
int32_t fastCondition(QInterpreter* q, int32_t key, int32_t* after) {
  QScanner* s = &q->scanner;
  int32_t a = afterToken(s, key, kQTokLParen);
  if (a < 0) return -1;
  int32_t end = fastUntil(q, a, kQTokRParen);
  if (end < 0) return -1;
  *after = s->position;
  return a;
}

// Evaluates the expression at key for use, by its fast form, else by the
// parser (which leaves the scanner after it).
void evaluateAt(QInterpreter* q, int32_t key, QFastUse use) {
  if (QFastExpressionAt(q, key, use, false, nullptr)) return;
  QScanSeek(&q->scanner, key);
  QExpressionValue(q);
}

// ---- local declarations

// Reads a declaration of plain locals, the scanner on its first token:
// [DECLARE | CONST] type name [= expression] {, name [= expression]} ;
// false for any other form (a modifier, an array, an expression without a
// fast form, a name twice). Whether the names are free in the frame is
// found when it runs.
bool readLocalDecl(QInterpreter* q, QLocalDecl* d, int32_t* next) {
  QScanner* s = &q->scanner;
  d->kind = Q_KIND_GLOBAL;
  if (s->token == kQKeyDeclare) {
    QScanNext(s);
  } else if (s->token == kQKeyConst) {
    d->kind = Q_KIND_CONSTANT;
    QScanNext(s);
  }
  d->type = s->token;
  if (d->type <= Q_TYPE_VOID || d->type > Q_TYPE_BYTE) return false;
  QScanNext(s);
  for (;;) {
    const char* name;
    if (s->token == kQTokVariable) name = s->variable->pszName;
    else if (s->token == kQTokUnknown) name = s->constant.pszValue;
    else return false;
    int32_t length = static_cast<int32_t>(std::strlen(name));
    QLocalName n{s->position - length, length, -1, -1, 0};
    if (n.nameAt < 0 || std::strncmp(s->text + n.nameAt, name, static_cast<size_t>(length)) != 0)
      return false;
    for (const QLocalName& earlier : d->names) {
      if (earlier.length == length &&
          std::strncmp(s->text + earlier.nameAt, name, static_cast<size_t>(length)) == 0)
        return false;
    }
    QScanNext(s);
    if (s->token == kQTokAssign) {
      QScanNext(s);
      n.init = s->start;
      n.end = QFastPrepare(q, n.init);
      if (n.end < 0) return false;
      QScanSeek(s, n.end);
    } else if (d->kind == Q_KIND_CONSTANT) {
      return false;
    }
    d->names.push_back(n);
    if (s->token == kQTokSemicolon) {
      *next = s->position;
      return true;
    }
    if (s->token != kQTokComma) return false;
    QScanNext(s);
  }
}

bool sameDecl(const QLocalDecl& a, const QLocalDecl& b) {
  if (a.kind != b.kind || a.type != b.type || a.names.size() != b.names.size()) return false;
  for (size_t i = 0; i < a.names.size(); ++i) {
    const QLocalName& x = a.names[i];
    const QLocalName& y = b.names[i];
    if (x.nameAt != y.nameAt || x.init != y.init || x.end != y.end) return false;
  }
  return true;
}

// Compiles the declaration at key into r, the scanner on its first token.
// A record compiled again keeps its place when it reads the same; a
// record is never changed while a declaration may be running it.
void compileLocal(QInterpreter* q, int32_t key, QStmtRecord* r) {
  QLocalDecl d{Q_KIND_GLOBAL, 0, 0, {}};
  if (!readLocalDecl(q, &d, &r->next)) return;
  QCompiled* c = q->compiled;
  const QStmtRecord* old = QCompiledStatement(c, key);
  if (old != nullptr && old->kind == kQStmtLocal &&
      sameDecl(*c->locals[static_cast<size_t>(old->a)], d)) {
    r->a = old->a;
  } else {
    r->a = static_cast<int32_t>(c->locals.size());
    c->locals.push_back(std::make_unique<QLocalDecl>(std::move(d)));
  }
  r->kind = kQStmtLocal;
}

// Gives a new local its initial value from the expression at n.init, as
// declaration() does.
void initialiseLocal(QInterpreter* q, QVariable* v, const QLocalName& n) {
  QScanner* s = &q->scanner;
  QValue* src;
  if (QFastExpressionAt(q, n.init, kQFastPush, false, nullptr)) {
    src = QStackPop(q);
    // Where the parser would stand, should the assignment stop the run.
    if (src->type != v->value.type || src->modifier == Q_MOD_POINTER) QScanSeek(s, n.end);
  } else {
    QScanSeek(s, n.init);
    src = QExpressionValue(q);
  }
  if (!QAssignVariable(v, src, true)) QFail("error in initialization");
}

// The layouts the frame goes through as the names of d are added to the
// layout it has now (known from the last time it had the same).
void declLayouts(QInterpreter* q, QLocalDecl* d) {
  uint64_t from = q->own.frame.generation;
  if (d->layout == from) return;
  const char* text = q->scanner.text;
  uint64_t id = from;
  for (QLocalName& n : d->names) {
    id = QLayoutAfter(&q->own, id, text + n.nameAt, static_cast<size_t>(n.length));
    n.layout = id;
  }
  d->layout = from;
}

// Runs the compiled local declaration of r as declaration() does; gives
// the key to go on at, or -1, with nothing changed, when a name is in the
// frame already or the slots are too few (declaration() then gives the
// error).
int32_t runLocal(QInterpreter* q, const QStmtRecord& r) {
  QLocalDecl& d = *q->compiled->locals[static_cast<size_t>(r.a)];
  int32_t next = r.next;  // r may move once the parser has run
  QOwnTables* own = &q->own;
  const char* text = q->scanner.text;
  if (static_cast<size_t>(own->frame.count) + d.names.size() > Q_MAX_LOCALS) return -1;
  for (const QLocalName& n : d.names) {
    if (QFindLocalN(own, text + n.nameAt, static_cast<size_t>(n.length)) != nullptr) return -1;
  }
  declLayouts(q, &d);
  for (const QLocalName& n : d.names) {
    QLayoutStep step{own->frame.generation, n.layout};
    QVariable* v = QAddLocal(own, text + n.nameAt, static_cast<size_t>(n.length), &step);
    QInitVariable(v, d.type, Q_MOD_PLAIN, 0, 0);
    v->kind = d.kind;
    if (n.init >= 0) initialiseLocal(q, v, n);
  }
  return next;
}

// ---- FOR and IIF

// Reads the FOR header at key as forStatement() goes through it; false
// unless its initialisation has a fast form.
bool readFor(QInterpreter* q, int32_t key, QForHeader* f) {
  QScanner* s = &q->scanner;
  int32_t paren = afterToken(s, key, kQTokLParen);
  if (paren < 0) return false;
  f->init = paren;
  int32_t end = fastUntil(q, paren, kQTokSemicolon);
  if (end < 0) return false;
  QScanNext(s);
  if (s->token == kQTokSemicolon) return false;
  f->cond = s->start;
  skipTo(q, kQTokSemicolon, "FOR expression error");
  QScanNext(s);
  if (s->token == kQTokRParen) return false;
  f->step = s->start;
  skipPair(q, kQTokLParen, kQTokRParen, "FOR expression error");
  QScanNext(s);
  f->body = s->start;
  skipPair(q, kQKeyFor, kQKeyNext, "FOR without matching NEXT");
  f->next = s->start;
  return true;
}

// Runs a compiled FOR header as forStatement() does; -1, with nothing
// changed, when the jump stacks are full.
int32_t runFor(QInterpreter* q, const QForHeader& f) {
  if (q->breakCount >= Q_JUMP_MAX || q->forDepth >= Q_JUMP_MAX) return -1;
  QForHeader h = f;  // the parser may compile more FOR headers
  evaluateAt(q, h.init, kQFastDiscard);
  pushBreak(q, kQKeyFor);
  int d = q->forDepth++;
  q->forCond[d] = h.cond;
  q->forStep[d] = h.step;
  q->forBody[d] = h.body;
  q->forFirst[d] = 1;
  return h.next;
}

// Reads the IIF statement at key; false unless its three expressions have
// fast forms and it ends in ") ;" both ways.
bool readIif(QInterpreter* q, int32_t key, QIif* f) {
  QScanner* s = &q->scanner;
  f->cond = afterToken(s, key, kQTokLParen);
  if (f->cond < 0 || fastUntil(q, f->cond, kQTokSemicolon) < 0) return false;
  f->first = s->position;
  int32_t end = QFastPrepare(q, f->first);
  if (end < 0) return false;
  QScanSeek(s, end);
  skipPair(q, kQTokLParen, kQTokRParen, "')' expected in IIF() expression");
  QScanNext(s);
  if (s->token != kQTokSemicolon) return false;
  f->afterFirst = s->position;
  QScanSeek(s, f->first);
  skipTo(q, kQTokSemicolon, "error in IIF() expression");
  f->second = s->position;
  if (fastUntil(q, f->second, kQTokRParen) < 0) return false;
  f->afterSecond = afterToken(s, s->position, kQTokSemicolon);
  return f->afterSecond >= 0;
}

// Runs a compiled IIF statement as iifStatement() does; -1, with nothing
// changed, when the condition's fast form fails.
int32_t runIif(QInterpreter* q, const QIif& f) {
  bool truth = false;
  if (!QFastExpressionAt(q, f.cond, kQFastTruth, false, &truth)) return -1;
  QIif h = f;  // the parser may compile more IIF statements
  evaluateAt(q, truth ? h.first : h.second, kQFastDiscard);
  return truth ? h.afterFirst : h.afterSecond;
}

// ---- DOCASE blocks and BREAK

// The CASE, OTHERWISE or ENDCASE a false condition of DOCASE or CASE at
// key goes to; compiles r.
void compileCase(QInterpreter* q, int32_t after, int32_t kind, QStmtRecord* r) {
  if ((r->a = fastCondition(q, after, &r->next)) < 0) return;
  QScanSeek(&q->scanner, r->next);
  skipToCase(q, "DOCASE without ENDCASE");
  r->b = q->scanner.start;
  r->kind = kind;
}

int32_t runDocase(QInterpreter* q, const QStmtRecord& r) {
  if (q->breakCount >= Q_JUMP_MAX || q->caseDepth >= Q_JUMP_MAX) return -1;
  bool truth = false;
  if (!QFastExpressionAt(q, r.a, kQFastTruth, false, &truth)) return -1;
  ++q->caseDepth;
  pushBreak(q, kQKeyDocase);
  q->caseMatched[q->caseDepth] = truth ? 1 : 0;
  return truth ? r.next : r.b;
}

int32_t runCase(QInterpreter* q, const QStmtRecord& r, const Depths& base) {
  if (q->caseDepth <= base.caseDepth) return -1;
  bool truth = false;
  if (!QFastExpressionAt(q, r.a, kQFastTruth, false, &truth)) return -1;
  if (!truth) return r.b;
  q->caseMatched[q->caseDepth] = 1;
  return r.next;
}

// Where BREAK ; at after goes on for a block of the given kind, as
// breakStatement() finds it; -1 when it cannot.
int32_t breakTarget(QInterpreter* q, int32_t after, int32_t kind) {
  QScanner* s = &q->scanner;
  QScanSeek(s, after);
  switch (kind) {
    case kQKeyFor:
      skipPair(q, kQKeyFor, kQKeyNext, "FOR without NEXT. Cant break");
      return afterToken(s, s->position, kQTokSemicolon);
    case kQKeyRepeat:
      skipPair(q, kQKeyRepeat, kQKeyUntil, "REPEAT without UNTIL. Cant break");
      QScanNext(s);
      skipTo(q, kQTokSemicolon, "';' missing after UNTIL");
      return s->position;
    default:
      skipPair(q, kQKeyDocase, kQKeyEndcase, "DOCASE without ENDCASE. Cant break");
      return afterToken(s, s->position, kQTokSemicolon);
  }
}

// A BREAK ; compiled for the kind of the innermost open block.
void compileBreak(QInterpreter* q, int32_t after, QStmtRecord* r) {
  if (q->breakCount <= 0) return;
  int32_t semicolon = afterToken(&q->scanner, after, kQTokSemicolon);
  if (semicolon < 0) return;
  r->a = q->breakStack[q->breakCount - 1];
  if ((r->next = breakTarget(q, semicolon, r->a)) >= 0) r->kind = kQStmtBreak;
}

int32_t runBreak(QInterpreter* q, const QStmtRecord& r, const Depths& base) {
  if (q->breakCount <= base.breakCount || q->breakStack[q->breakCount - 1] != r.a) return -1;
  if (r.a == kQKeyFor) {
    --q->forDepth;
  } else if (r.a == kQKeyRepeat) {
    --q->repeatDepth;
  } else {
    q->caseMatched[q->caseDepth] = 0;
    --q->caseDepth;
  }
  popBreak(q);
  return r.next;
}

// ---- RETURN and ENDFUNCTION

// Pushes the value of a compiled RETURN as pushReturnValue() does; false,
// with nothing changed, when the statement function must run it.
bool runReturn(QInterpreter* q, const QStmtRecord& r, int returnType) {
  if (r.a < 0) {
    if (returnType != Q_TYPE_VOID || q->stack->count >= Q_STACK_CELLS) return false;
    QStackVoid(q);
    return true;
  }
  if (returnType == Q_TYPE_VOID) return false;
  if (!QFastExpressionAt(q, r.a, kQFastPush, false, nullptr)) return false;
  QValue* v = QStackPop(q);
  if (v->type != returnType) {
    QScanSeek(&q->scanner, r.b);
    QFail("diffrent return type");
  }
  QStackCopy(q, v);
  QValue* top = QStackTop(q);
  if (top->modifier == Q_MOD_REFERENCE) top->modifier = Q_MOD_PLAIN;
  return true;
}

void compileReturn(QInterpreter* q, int32_t after, QStmtRecord* r) {
  QScanner* s = &q->scanner;
  QScanSeek(s, after);
  if (s->token == kQTokSemicolon) {
    r->next = s->position;
    r->kind = kQStmtReturn;
    return;
  }
  int32_t end = fastUntil(q, after, kQTokSemicolon);
  if (end < 0) return;
  r->a = after;
  r->b = end;
  r->next = s->position;
  r->kind = kQStmtReturn;
}

// Compiles the part of a FOR or IIF record at key with read (from after,
// the key after its keyword); a record compiled again keeps its place.
// Running one copies its part first, so the place may be written anew.
template <typename Part>
void compilePart(QInterpreter* q, int32_t key, int32_t after, int32_t kind,
                 std::vector<Part>* parts, bool (*read)(QInterpreter*, int32_t, Part*),
                 QStmtRecord* r) {
  Part part{};
  if (!read(q, after, &part)) return;
  const QStmtRecord* old = QCompiledStatement(q->compiled, key);
  if (old != nullptr && old->kind == kind) {
    (*parts)[static_cast<size_t>(old->a)] = part;
    r->a = old->a;
  } else {
    r->a = static_cast<int32_t>(parts->size());
    parts->push_back(part);
  }
  r->kind = kind;
}

// The key of the closer that a skip from after to the matching one ends on.
int32_t pairEnd(QInterpreter* q, int32_t after, int open, int close, const char* message) {
  QScanSeek(&q->scanner, after);
  skipPair(q, open, close, message);
  return q->scanner.start;
}

// The record kind of "ENDIF ;", "NEXT ;", "ENDFUNCTION ;" and "ENDCASE ;".
int32_t closerKind(int32_t keyword) {
  switch (keyword) {
    case kQKeyEndif:
      return kQStmtEndif;
    case kQKeyNext:
      return kQStmtNext;
    case kQKeyEndfunction:
      return kQStmtEndfunction;
    default:
      return kQStmtEndcase;
  }
}

// Compiles the statement at key, the scanner standing anywhere.
QStmtRecord compileStatement(QInterpreter* q, int32_t key) {
  QScanner* s = &q->scanner;
  QStmtRecord r{g_qSymbolGeneration, kQStmtSlow, -1, -1, -1};
  try {
    QScanSeek(s, key);
    int32_t after = s->position;  // the key of the token after the first
    switch (s->token) {
      case kQTokVariable:
      case kQCodeQFunc: {
        int32_t end = QFastPrepare(q, key);
        if (end >= 0 && (r.next = afterToken(s, end, kQTokSemicolon)) >= 0) r.kind = kQStmtExpr;
        break;
      }
      case kQKeyIf:
        if ((r.a = fastCondition(q, after, &r.next)) < 0) break;
        QScanSeek(s, r.next);
        if (skipToElse(q) == kQKeyElse) r.b = s->position;
        else r.b = s->start;
        r.kind = kQStmtIf;
        break;
      case kQKeyElse:
        r.b = pairEnd(q, after, kQKeyIf, kQKeyEndif, "IF without matching ENDIF");
        r.kind = kQStmtElse;
        break;
      case kQKeyEndif:
      case kQKeyNext:
      case kQKeyEndfunction:
      case kQKeyEndcase: {
        int32_t kind = closerKind(s->token);
        if ((r.next = afterToken(s, after, kQTokSemicolon)) >= 0) r.kind = kind;
        break;
      }
      case kQKeyRepeat:
        r.next = after;
        r.kind = kQStmtRepeat;
        break;
      case kQKeyReturn:
        compileReturn(q, after, &r);
        break;
      case kQKeyUntil:
        if ((r.a = fastCondition(q, after, &r.b)) < 0) break;
        if ((r.next = afterToken(s, r.b, kQTokSemicolon)) >= 0) r.kind = kQStmtUntil;
        break;
      case kQKeyFor:
        compilePart(q, key, after, kQStmtFor, &q->compiled->fors, readFor, &r);
        break;
      case kQKeyIif:
        compilePart(q, key, after, kQStmtIif, &q->compiled->iifs, readIif, &r);
        break;
      case kQKeyDocase:
        compileCase(q, after, kQStmtDocase, &r);
        break;
      case kQKeyCase:
        compileCase(q, after, kQStmtCase, &r);
        break;
      case kQKeyOtherwise:
        r.b = pairEnd(q, after, kQKeyDocase, kQKeyEndcase, "DOCASE without ENDCASE l");
        r.next = after;
        r.kind = kQStmtOtherwise;
        break;
      case kQKeyBreak:
        compileBreak(q, after, &r);
        break;
      default:
        if (s->token == kQKeyDeclare || s->token == kQKeyConst ||
            (s->token > Q_TYPE_VOID && s->token <= Q_TYPE_BYTE))
          compileLocal(q, key, &r);
        break;
    }
  } catch (const QError&) {
    r.kind = kQStmtSlow;  // the statement function meets the same error in its turn
  }
  if (r.kind == kQStmtSlow) r.next = r.a = r.b = -1;
  return r;
}

// Runs the less frequent compiled statements (all but expressions, IF,
// ELSE, ENDIF, REPEAT, UNTIL, NEXT and RETURN); gives the key to go on at, or -1 when the statement
// function must run the statement. *pReturned is set when the function's
// value has been pushed.
[[gnu::noinline]] int32_t runOther(QInterpreter* q, const QStmtRecord* record, int returnType,
                                   const Depths& base, bool* pReturned) {
  const QStmtRecord copy = *record;  // the records move when the parser compiles more
  const QStmtRecord* r = &copy;
  switch (r->kind) {
    case kQStmtEndfunction:
      if (returnType != Q_TYPE_VOID || q->stack->count >= Q_STACK_CELLS) return -1;
      QStackVoid(q);
      *pReturned = true;
      return r->next;
    case kQStmtLocal:
      return runLocal(q, *r);
    case kQStmtFor:
      return runFor(q, q->compiled->fors[static_cast<size_t>(r->a)]);
    case kQStmtIif:
      return runIif(q, q->compiled->iifs[static_cast<size_t>(r->a)]);
    case kQStmtDocase:
      return runDocase(q, *r);
    case kQStmtCase:
      return runCase(q, *r, base);
    case kQStmtOtherwise:
      if (q->caseDepth <= base.caseDepth) return -1;
      return q->caseMatched[q->caseDepth] ? r->b : r->next;
    case kQStmtEndcase:
      if (q->caseDepth <= base.caseDepth || q->breakCount <= 0) return -1;
      q->caseMatched[q->caseDepth] = 0;
      --q->caseDepth;
      popBreak(q);
      return r->next;
    case kQStmtBreak:
      return runBreak(q, *r, base);
    default:
      return -1;
  }
}

// Runs compiled statements from the key from on (-1: the current token),
// until one that the statement functions must run; the scanner then
// stands on it. True when its step has been counted already. *pReturned
// is set when a RETURN or ENDFUNCTION has pushed the function's value.
bool runCompiled(QInterpreter* q, int returnType, const Depths& base, bool* pReturned,
                 int32_t from) {
  QScanner* s = &q->scanner;
  QCompiled* c = q->compiled;
  int32_t p = from < 0 ? s->start : from;
  bool moved = from >= 0;  // the scanner is not on p
  bool counted = false;
  const QBlockBase blockBase{base.ifCount, base.breakCount, base.repeatDepth, base.forDepth};
  for (;;) {
    QStmtRecord* r = QCompiledStatement(c, p);
    int32_t after = -1;
    // A statement known to be in no block goes on at once.
    if (r == nullptr || r->symbols != g_qSymbolGeneration || r->block != -1) {
      if (QBlockRun(q, &c->blocks, p, blockBase, &after) > 0) {
        p = after;
        moved = true;
        counted = false;
        continue;
      }
      r = QCompiledStatement(c, p);  // compiling a block may have moved the records
    }
    if (r == nullptr || r->symbols != g_qSymbolGeneration) {
      QStmtRecord fresh = compileStatement(q, p);
      moved = true;
      r = QCompiledAdd(c, p, fresh);
    }
    if (r->kind == kQStmtSlow || q->bound.budget <= 0) break;
    // The record may move while its expressions run (a call compiles more).
    const QStmtRecord rec = *r;
    --q->bound.budget;
    counted = true;
    switch (rec.kind) {
      case kQStmtExpr:
        if (!QFastExpressionAt(q, p, kQFastDiscard, false, nullptr)) goto done;
        p = rec.next;
        break;
      case kQStmtIf: {
        bool truth = false;
        if (!QFastExpressionAt(q, rec.a, kQFastTruth, false, &truth)) goto done;
        ++q->ifCount;
        p = truth ? rec.next : rec.b;
        break;
      }
      case kQStmtElse:
        if (q->ifCount <= base.ifCount) goto done;
        p = rec.b;
        break;
      case kQStmtEndif:
        if (q->ifCount <= base.ifCount) goto done;
        --q->ifCount;
        p = rec.next;
        break;
      case kQStmtRepeat:
        if (q->repeatDepth >= Q_JUMP_MAX || q->breakCount >= Q_JUMP_MAX) goto done;
        pushBreak(q, kQKeyRepeat);
        q->repeatPos[q->repeatDepth++] = r->next;
        p = r->next;
        break;
      case kQStmtNext: {
        if (q->forDepth <= base.forDepth) goto done;
        const int d = q->forDepth - 1;
        if (forAgain(q, d)) {
          p = q->forBody[d];
        } else {
          leaveFor(q);
          p = s->start;
        }
        break;
      }
      case kQStmtUntil: {
        if (q->repeatDepth <= base.repeatDepth) goto done;
        bool truth = false;
        if (!QFastExpressionAt(q, rec.a, kQFastTruth, false, &truth)) goto done;
        if (truth) {
          p = q->repeatPos[q->repeatDepth - 1];
        } else {
          p = rec.next;
          --q->repeatDepth;
          if (q->breakCount <= 0) QScanSeek(s, p);  // where "error in break statement" stands
          popBreak(q);
        }
        break;
      }
      case kQStmtReturn: {
        int32_t next = r->next;
        if (!runReturn(q, *r, returnType)) goto done;
        *pReturned = true;
        p = next;
        moved = true;
        goto done;
      }
      default: {
        int32_t next = runOther(q, r, returnType, base, pReturned);
        if (next < 0) {
          moved = true;  // the statement may have set the scanner to find out
          goto done;
        }
        p = next;
        if (*pReturned) {
          moved = true;
          goto done;
        }
        break;
      }
    }
    moved = true;
    counted = false;
  }
done:
  if (moved) QScanSeek(s, p);
  return counted;
}

// Runs the statement at the current token by its first token, in its own
// function; true when it was RETURN or ENDFUNCTION, which pushed the value.
// Out of line, so that the loop over compiled statements stays small.
[[gnu::noinline]] bool statement(QInterpreter* q, int returnType, const Depths& base) {
  QScanner* s = &q->scanner;
  int t = s->token;
  if (isDeclarationStart(t)) {
    declaration(q, true);
    return false;
  }
  switch (t) {
    case kQKeyIf:
      ifStatement(q);
      break;
    case kQKeyElse:
      elseStatement(q, base);
      break;
    case kQKeyEndif:
      endifStatement(q, base);
      break;
    case kQKeyDocase:
      docaseStatement(q);
      break;
    case kQKeyCase:
      caseStatement(q, base);
      break;
    case kQKeyOtherwise:
      otherwiseStatement(q, base);
      break;
    case kQKeyEndcase:
      endcaseStatement(q, base);
      break;
    case kQKeyFor:
      forStatement(q);
      break;
    case kQKeyNext:
      nextStatement(q, base);
      break;
    case kQKeyRepeat:
      repeatStatement(q);
      break;
    case kQKeyUntil:
      untilStatement(q, base);
      break;
    case kQKeyBreak:
      breakStatement(q, base);
      break;
    case kQKeyIif:
      iifStatement(q);
      break;
    case kQKeyReturn:
      returnStatement(q, returnType);
      return true;
    case kQKeyEndfunction:
      endfunctionStatement(q, returnType);
      return true;
    case kQTokEnd:
      QFail("unexcepcted end of Soure");
    default:
      expressionStatement(q);
      break;
  }
  return false;
}

// Runs statements until RETURN or ENDFUNCTION has pushed the value, from
// the key from on (-1: the current token; a key needs the compiled form).
void statements(QInterpreter* q, int returnType, const Depths& base, int32_t from) {
  for (;;) {
    bool returned = false;
    if (q->compiled == nullptr || !runCompiled(q, returnType, base, &returned, from)) QCountStep(q);
    if (returned || statement(q, returnType, base)) return;
    from = -1;
  }
}

// ---- compiled function headers ----------------------------------------------
// A function's header is read once, at its first call: return type and
// parameters. Later calls bind the parameters from that record exactly as
// parameters() does, and the scanner goes to the body's first token.

// Reads the header at key (the return type) into h; false when it is not
// plain (parameters() then reads it every time, with its errors).
bool readHeader(QInterpreter* q, int32_t key, QFuncHeader* h) {
  QScanner* s = &q->scanner;
  h->params.clear();
  try {
    QScanSeek(s, key);
    h->returnType = s->token;
    if (!QIsTypeToken(h->returnType)) return false;
    QScanNext(s);
    if (s->token != kQCodeQFunc) return false;
    QScanNext(s);
    if (s->token != kQTokLParen) return false;
    QScanNext(s);
    if (s->token == Q_TYPE_VOID) {
      QScanNext(s);
    } else {
      for (;;) {
        QParam p{Q_KIND_GLOBAL, 0, 0, 0, 0, std::string()};
        if (s->token == kQKeyDeclare) {
          QScanNext(s);
        } else if (s->token == kQKeyConst) {
          p.kind = Q_KIND_CONSTANT;
          QScanNext(s);
        }
        p.type = s->token;
        if (p.type <= Q_TYPE_VOID || p.type > Q_TYPE_BYTE) return false;
        QScanNext(s);
        QReadModifiers(s, &p.modifier, &p.level);
        if (s->token == kQTokVariable) p.name = s->variable->pszName;
        else if (s->token == kQTokUnknown) p.name = s->constant.pszValue;
        else return false;
        for (const QParam& earlier : h->params) {
          if (earlier.name == p.name) return false;  // "redeclaration error" when bound
        }
        p.nameKey = s->start;
        h->params.push_back(p);
        QScanNext(s);
        if (s->token != kQTokComma) break;
        QScanNext(s);
      }
    }
    if (s->token != kQTokRParen) return false;
    QScanNext(s);
    h->body = s->start;
    return true;
  } catch (const QError&) {
    return false;  // parameters() meets the same error in its turn
  }
}

// The compiled header at key, or none; the scanner stands on key after it.
QFuncHeader* compiledHeader(QInterpreter* q, int32_t key) {
  QCompiled* c = q->compiled;
  auto it = c->headers.find(key);
  if (it == c->headers.end() || it->second.symbols != g_qSymbolGeneration) {
    QFuncHeader h{g_qSymbolGeneration, false, 0, 0, {}, {}};
    h.compiled = readHeader(q, key, &h);
    it = c->headers.insert_or_assign(key, std::move(h)).first;
    QScanSeek(&q->scanner, key);
  }
  return it->second.compiled ? &it->second : nullptr;
}

// The frame layout once the parameters of h are bound in a frame that
// began at start with the layout entry.
uint64_t boundLayout(QInterpreter* q, QFuncHeader* h, int32_t start, uint64_t entry) {
  size_t i = static_cast<size_t>(start);
  if (h->layouts.size() <= i) h->layouts.resize(i + 1, 0);
  uint64_t& known = h->layouts[i];
  if (known == 0) {
    uint64_t id = entry;
    for (const QParam& p : h->params) id = QLayoutAfter(&q->own, id, p.name.c_str(), p.name.size());
    known = id;
  }
  return known;
}

// Gives a fresh local record (its value all clear) a plain number of its
// type, as QInitVariable and QAssignVariable do for it.
void bindNumber(QVariable* v, const QParam& p, const QValue* arg) {
  QValue& t = v->value;
  t.type = p.type;
  t.modifier = Q_MOD_PLAIN;
  t.level = p.level;
  t.iValue = arg->iValue;
  t.sValue = arg->sValue;
  t.bValue = arg->bValue;
  t.dValue = arg->dValue;
}

// Binds the arguments to the parameters of a compiled header, as
// parameters() does. Where one of its errors can come, the scanner is set
// first to the parameter's name, where parameters() would stand. The frame
// has just begun and the names differ (readHeader), so none is looked up.
// While they are bound the frame has a layout of its own, and then the
// one of its function's frames at that start.
void bindParameters(QInterpreter* q, QFuncHeader* h) {
  QScanner* s = &q->scanner;
  QStackBlock* st = q->stack;
  QFrame& f = q->own.frame;
  int32_t start = f.start;
  uint64_t entry = f.generation;
  for (const QParam& p : h->params) {
    if (f.count >= Q_MAX_LOCALS) QScanSeek(s, p.nameKey);
    QLayoutStep binding{f.generation, QNewLayout(&q->own)};
    QVariable* v = QAddLocal(&q->own, p.name.c_str(), p.name.size(), &binding);
    v->kind = p.kind;
    const QValue* arg = st->queueCount > 0 ? &st->queue[st->queueRead] : nullptr;
    bool plain = arg != nullptr && arg->type == p.type && p.modifier == Q_MOD_PLAIN &&
                 arg->modifier != Q_MOD_POINTER && !QIsText(p.type);
    if (plain) {
      bindNumber(v, p, QQueueTake(q));
      continue;
    }
    QInitVariable(v, p.type, p.modifier, p.level, 0);
    QScanSeek(s, p.nameKey);
    if (!QAssignVariable(v, QQueueTake(q), true)) QFail("error in parameter list");
  }
  f.generation = boundLayout(q, h, start, entry);
}

// Runs a function from its return type to its end; args marks where the
// call's arguments begin in the queue (none for main). header is the
// function's compiled header when the caller has it (the scanner may then
// stand anywhere); without it the scanner stands on the return type.
void executeBody(QInterpreter* q, const QQueueMark* args, QFuncHeader* header) {
  QNesting nesting(q);
  QScanner* s = &q->scanner;
  uint64_t callerGeneration = q->own.frame.generation;
  int32_t oldStart = QEnterFrame(&q->own);
  Depths base = depthsOf(q);
  if (header == nullptr && q->compiled != nullptr) header = compiledHeader(q, s->start);
  int returnType = s->token;
  int32_t body = -1;  // with a header: where the statements start
  if (header != nullptr) {
    returnType = header->returnType;
    body = header->body;
    if (args != nullptr) QQueueOpen(q, *args);
    bindParameters(q, header);
    if (args != nullptr) QQueueClose(q, *args);
  } else {
    if (!QIsTypeToken(returnType)) QFail("function declaration error %d", returnType);
    QScanNext(s);
    QScanExpect(s, kQCodeQFunc);
    QScanExpect(s, kQTokLParen);
    if (args != nullptr) QQueueOpen(q, *args);
    parameters(q);
    QScanExpect(s, kQTokRParen);
    if (args != nullptr) QQueueClose(q, *args);  // arguments beyond the parameters are dropped
  }
  statements(q, returnType, base, body);
  restoreDepths(q, base);
  QReturnToFrame(&q->own, oldStart, callerGeneration);
}

// ---- calls ------------------------------------------------------------------
// A call whose arguments all have fast forms keeps where each begins and
// ends and where the call goes on, and the header of the function it
// called; later calls there evaluate the arguments from those keys and
// bind them without reading the header.

// Puts the arguments from the current token (the first one, or ')') on to
// ')'; gives the key after ')'.
int32_t putArguments(QInterpreter* q) {
  QScanner* s = &q->scanner;
  if (s->token != kQTokRParen) {
    do {
      QQueuePut(q, QExpressionValue(q));
    } while (QScanAccept(s, kQTokComma));
  }
  if (s->token != kQTokRParen) QFail("missing ')'");
  return s->position;
}

// Reads the call site whose '(' is at key into site: false unless every
// argument has a fast form and is followed by ',' or the closing ')'.
bool readCallSite(QInterpreter* q, int32_t key, QCallSite* site) {
  QScanner* s = &q->scanner;
  try {
    QScanSeek(s, key);
    if (s->token != kQTokLParen) return false;
    QScanNext(s);
    while (s->token != kQTokRParen || !site->args.empty()) {
      int32_t arg = s->start;
      int32_t end = QFastPrepare(q, arg);
      if (end < 0) return false;
      QScanSeek(s, end);
      site->args.push_back(arg);
      site->ends.push_back(end);
      if (s->token == kQTokRParen) break;
      if (s->token != kQTokComma) return false;
      QScanNext(s);
    }
    site->after = s->position;
    return true;
  } catch (const QError&) {
    return false;  // the parser meets the same error in its turn
  }
}

// Compiles the call site at key: the index of its QCallSite, or -1. A
// site compiled again (the tables changed) keeps its record when it reads
// the same; a record is never changed while a call may be reading it.
int32_t compileCallSite(QInterpreter* q, int32_t key, const QStmtRecord* old) {
  QCallSite site{{}, {}, -1, -1, nullptr};
  if (!readCallSite(q, key, &site)) return -1;
  QCompiled* c = q->compiled;
  if (old != nullptr && old->kind == kQStmtCall) {
    const QCallSite& was = *c->calls[static_cast<size_t>(old->a)];
    if (was.args == site.args && was.ends == site.ends && was.after == site.after) return old->a;
  }
  c->calls.push_back(std::make_unique<QCallSite>(std::move(site)));
  return static_cast<int32_t>(c->calls.size() - 1);
}

// The compiled call site at key (the '(' of a call), or none.
QCallSite* callSite(QInterpreter* q, int32_t key) {
  QCompiled* c = q->compiled;
  QStmtRecord* r = QCompiledStatement(c, key);
  if (r == nullptr || r->symbols != g_qSymbolGeneration) {
    int32_t at = compileCallSite(q, key, r);
    QStmtRecord fresh{g_qSymbolGeneration, at < 0 ? kQStmtSlow : kQStmtCall, -1, at, -1};
    r = QCompiledAdd(c, key, fresh);
  }
  if (r->kind != kQStmtCall) return nullptr;
  return c->calls[static_cast<size_t>(r->a)].get();
}

// Puts the arguments of a compiled call site, as putArguments does from
// its '('; gives the key after ')'. Should the tables change on the way,
// the parser takes the remaining arguments.
int32_t putSiteArguments(QInterpreter* q, const QCallSite& site, uint64_t symbols) {
  QScanner* s = &q->scanner;
  QStackBlock* st = q->stack;
  for (size_t i = 0; i < site.args.size(); ++i) {
    int32_t arg = site.args[i];
    if (symbols != g_qSymbolGeneration) {
      QScanSeek(s, arg);
      return putArguments(q);
    }
    if (!QFastExpressionAt(q, arg, kQFastPush, false, nullptr)) {
      QScanSeek(s, arg);
      QExpression(q);
    } else if (st->queueCount >= Q_QUEUE_CELLS) {
      QScanSeek(s, site.ends[i]);  // where the parser stands when the queue is full
    }
    QQueuePut(q, QStackPop(q));
  }
  return site.after;
}

// The compiled header of the function at target for a call site (a
// header read again in its place may have become one that is not).
QFuncHeader* siteHeader(QInterpreter* q, QCallSite* site, int32_t target) {
  QFuncHeader* h = site->header;
  if (site->callee == target && h != nullptr && h->symbols == g_qSymbolGeneration && h->compiled)
    return h;
  h = compiledHeader(q, target);
  site->callee = target;
  site->header = h;
  return h;
}

// Runs the body of a function whose arguments are in the queue since args
// (from its compiled header, if given), then scans on from back, the
// position after the call's ')'. The body starts with a clear comparison
// flag and the caller's comes back afterwards, so "x == f()" still works
// when f itself uses && or ||.
void runCall(QInterpreter* q, QKeyword* function, const QQueueMark& args, QFuncHeader* header,
             int32_t back) {
  QScanner* s = &q->scanner;
  int32_t flag = q->compareFlag;
  q->compareFlag = 0;
  if (header == nullptr) QScanSeek(s, function->position);
  executeBody(q, &args, header);
  q->compareFlag = flag;
  QScanSeek(s, back);
}

}  // namespace

void QCallFunction(QInterpreter* q, QKeyword* function) {
  QScanner* s = &q->scanner;
  int32_t paren = s->position;  // the key of the token after the name
  QQueueMark args = QQueueMarkNow(q);
  QCallSite* site = q->compiled != nullptr ? callSite(q, paren) : nullptr;
  int32_t back;
  if (site != nullptr) {
    uint64_t symbols = g_qSymbolGeneration;
    back = putSiteArguments(q, *site, symbols);
  } else {
    QScanSeek(s, paren);
    QScanExpect(s, kQTokLParen);
    back = putArguments(q);
  }
  runCall(q, function, args, site != nullptr ? siteHeader(q, site, function->position) : nullptr,
          back);
}

void QCallBody(QInterpreter* q, QKeyword* function, const QQueueMark& args, int32_t back) {
  runCall(q, function, args, nullptr, back);
}

void QForStep(QInterpreter* q, int32_t key) {
  if (!QFastExpressionAt(q, key, kQFastDiscard, false, nullptr)) {
    QScanSeek(&q->scanner, key);
    QExpressionValue(q);
  }
}

bool QForCondition(QInterpreter* q, int32_t key) {
  bool again = false;
  if (!QFastExpressionAt(q, key, kQFastTruth, true, &again)) {
    QScanSeek(&q->scanner, key);
    again = condition(q);
  }
  return again;
}

QStmtRecord* QStatementRecordAt(QInterpreter* q, int32_t key) {
  QCompiled* c = q->compiled;
  QStmtRecord* r = QCompiledStatement(c, key);
  if (r == nullptr || r->symbols != g_qSymbolGeneration)
    r = QCompiledAdd(c, key, compileStatement(q, key));
  return r;
}

int32_t QMatchingNext(QInterpreter* q, int32_t body) {
  try {
    QScanSeek(&q->scanner, body);
    skipPair(q, kQKeyFor, kQKeyNext, "FOR without matching NEXT");
    return q->scanner.start;
  } catch (const QError&) {
    return -1;
  }
}

void QRunProgram(QInterpreter* q) {
  QScanner* s = &q->scanner;
  if (s->cache != nullptr && q->compiled == nullptr)
    q->compiled = QCompiledNew(std::strlen(s->text));
  QScanSeek(s, 0);
  while (s->token != kQTokEnd) {
    int t = s->token;
    if (t == kQKeyFunction) {
      registerFunction(q);
    } else if (t == kQKeyTypedef) {
      typeDefinition(q);
    } else if (isDeclarationStart(t)) {
      declaration(q, false);
    } else {
      QScanNext(s);
    }
  }
  QKeyword* main = QFindKeyword(q->own.keys, "main");
  if (main == nullptr || main->code != kQCodeQFunc) QFail("missing main");
  QScanSeek(s, main->position);
  executeBody(q, nullptr, nullptr);
  QStackPop(q);
}
