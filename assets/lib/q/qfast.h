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

#include "assets/lib/q/qinterp.h"

// Evaluates the expression at the current token when it can take the fast
// path; false when the parser must.
bool QFastExpression(QInterpreter* q);

#endif  // QUORVI_ASSETS_LIB_Q_QFAST_H_
