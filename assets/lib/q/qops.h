// The operations of Q expressions on the value stack, apart from reading
// tokens: places of variables and elements, assignments, the operators and
// constants. The parser calls them as it reads an expression; compiled
// expression forms call the same ones, so both give the same values and
// errors.
#ifndef QUORVI_ASSETS_LIB_Q_QOPS_H_
#define QUORVI_ASSETS_LIB_Q_QOPS_H_

#include <cstdint>

#include "assets/lib/q/qinterp.h"
#include "assets/lib/q/qscan.h"
#include "assets/lib/q/qsymbol.h"

// The token classes the expression grammar turns on.
inline bool QIsTerminatorToken(int t) {
  return t == kQTokRParen || t == kQTokRBracket || t == kQTokComma || t == kQTokSemicolon ||
         t == kQTokEnd;
}
inline bool QIsComparisonToken(int t) { return t >= kQTokLess && t <= kQTokGe; }
inline bool QIsBitwiseToken(int t) {
  return t == kQTokAmp || t == kQTokBar || t == kQTokCaret || t == kQTokShr || t == kQTokShl;
}
inline bool QIsLogicalToken(int t) { return t == kQTokAndAnd || t == kQTokOrOr; }
inline bool QIsAssignToken(int t) {
  return t == kQTokAssign || (t >= kQTokAddAssign && t <= kQTokShlAssign);
}
// A prefix operator: a second one after the first is a syntax error.
inline bool QIsPrefixToken(int t) {
  return t == kQTokMinus || t == kQTokPlus || t == kQTokNot || t == kQTokTilde || t == kQTokStar ||
         t == kQKeyPointer || t == kQTokAmp || t == 25;
}

// Where a value lives: a variable's own storage, a pointer variable, the
// storage a reference reaches, or memory reached through a pointer (an
// element or a dereference).
enum QPlaceKind { kQPlaceVar, kQPlacePointer, kQPlaceRef, kQPlaceMem };

struct QPlace {
  QPlaceKind kind;
  int type;
  bool holdsPointer;  // the storage holds a pointer of this level
  int level;
  void* addr;
  QVariable* var;
  bool deref;  // reached by '*': only += -= ++ -- apply
};

QPlace QOpVariablePlace(QVariable* v);
// Element index of a pointer or reference variable.
QPlace QOpElementPlace(QVariable* v, int32_t index);
// Pushes the value of a place: variables and references as reference
// cells, pointers as pointer cells, memory as plain cells.
void QOpPushPlace(QInterpreter* q, const QPlace& p);
// An assignment operator, ++ or -- applied to the place of v (src is null
// for ++ and --); the place follows a text that moved.
void QOpAssign(QVariable* v, QPlace* p, int op, const QValue* src);

// Binary operators on the two top cells, their result pushed.
void QOpAdditive(QInterpreter* q, int op);
void QOpMultiplicative(QInterpreter* q, int op);
void QOpBitwise(QInterpreter* q, int op);
bool QOpCompare(int op, const QValue* a, const QValue* b);
// Truth of a logical operand ("void type in condition" for no number).
bool QOpTruth(const QValue* v);
// A prefix - ~ or NOT applied to the top cell.
void QOpPrefix(QInterpreter* q, int op);
// Pushes a constant as the scanner read it.
void QOpPushConstant(QInterpreter* q, const QValue& c);

#endif  // QUORVI_ASSETS_LIB_Q_QOPS_H_
