// A fast path for the simplest Q expressions: int constants and int
// variables, array elements of int arrays, + - * / MOD and comparisons,
// with at most one assignment, ++ or -- to an int variable or element as
// the whole expression. The first time such an expression is met, its
// cached tokens are read once more into a short list of operations kept in
// the token cache; later runs check that every name still resolves to the
// same int variable and every value is what the operations expect, and
// then compute the result, push exactly the cell the parser would push and
// leave the scanner where the parser would leave it. Whenever a check
// fails (another type, a zero divisor, an element outside its storage, a
// changed name, a full stack), nothing has been changed and the parser
// evaluates the expression, with all its errors.
#ifndef QUORVI_ASSETS_LIB_Q_QFAST_H_
#define QUORVI_ASSETS_LIB_Q_QFAST_H_

#include <cstdint>
#include <vector>

#include "assets/lib/q/qinterp.h"

// What the caller does with the value.
enum QFastUse {
  kQFastPush,     // leaves it on the stack, as QExpression does
  kQFastDiscard,  // drops it, as a statement of its own or a FOR step does
  kQFastTruth,    // tests it, as a condition does (*pTruth): always an int here
};

// Evaluates the expression that begins at key (the position its first
// token is scanned from) when it can take the fast path; false when the
// parser must, and then nothing has changed. With leaveScanner the scanner
// stands on the token that ends the expression afterwards, as after the
// parser; without it, the caller moves the scanner elsewhere at once.
bool QFastExpressionAt(QInterpreter* q, int32_t key, QFastUse use, bool leaveScanner, bool* pTruth);
// Makes sure the expression at key has its fast form, compiling it when the
// scanner stands on its first token; gives the key of the token that ends
// it, or -1 when it has none.
int32_t QFastPrepare(QInterpreter* q, int32_t key);
// Tokens an expression with a compiled form may start with: a variable,
// a call of a program function, a constant, '(' or a prefix operator.
inline bool QFastStart(int token) {
  return token == kQTokVariable || token == kQCodeQFunc || token == kQTokConstant ||
         token == kQTokLParen || token == kQTokMinus || token == kQTokPlus || token == kQTokNot ||
         token == kQTokTilde;
}
// The same for the expression at the current token, when it begins with a
// name: the parser asks at every nested expression, and the forms of those
// that begin otherwise come with the statements that hold them.
inline bool QFastExpression(QInterpreter* q, QFastUse use, bool* pTruth) {
  int t = q->scanner.token;
  return (t == kQTokVariable || t == kQCodeQFunc) &&
         QFastExpressionAt(q, q->scanner.start, use, true, pTruth);
}

// What a form needs a name's variable to be.
enum : uint8_t {
  kQNeedInt = 1,      // a plain int
  kQNeedWritten = 2,  // one it assigns: no constant
  kQNeedDouble = 4,   // a plain double
  kQNeedArray = 8,    // an int pointer of level 0 (an int array)
};
// The unit (in the token cache) of the int or double form of the
// expression at key, compiling it first if needed, with the units of the
// records of its names added to *names and what it needs of each or-ed
// into *needs (kept beside names); -1 when the expression has none. The
// scanner may be moved.
int32_t QFastFormAt(QInterpreter* q, int32_t key, std::vector<uint32_t>* names,
                    std::vector<uint8_t>* needs);
// Runs such a form as QFastExpressionAt does, the scanner left where it
// is, taking each name for the variable its record was last found to be:
// the caller has found them all with QScanKnownVariable since the tables
// or the frame last changed, each of them as the form needs it, and has
// checked what QFastShapeAt tells
// (room for its cells and nesting, a clear comparison flag if it has
// logic, no double form as a condition). False, with nothing changed,
// where the form would give the parser the expression.
bool QFastRunForm(QInterpreter* q, uint32_t unit, QFastUse use, bool* pTruth);

// The commonest int forms, which a block of statements runs itself:
// "v op= constant", "v op= w", "v++", "v--" (kQShapeAssign, the value
// discarded) and "v comparison constant", "v comparison w"
// (kQShapeCompare, as a condition).
enum { kQShapeNone, kQShapeAssign, kQShapeCompare };
struct QFastShape {
  int kind;
  int op;             // the assignment operator, ++, -- or the comparison
  uint32_t target;    // record of v
  uint32_t source;    // record of w
  bool fromVariable;  // w, not the constant
  int32_t constant;   // 1 for ++ and --
  bool copyFrom;      // '=' from w takes its other fields too
  int cells;          // most cells and nesting levels the parser takes for it
  int nesting;
  bool logic;     // it holds && or ||
  bool isDouble;  // its value is a double
};
// What the form at unit (QFastFormAt) needs, and its shape (kind
// kQShapeNone for the others).
void QFastShapeAt(QInterpreter* q, uint32_t unit, QFastShape* out);

#endif  // QUORVI_ASSETS_LIB_Q_QFAST_H_
