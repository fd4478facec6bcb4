// Q expressions: evaluated while parsed, by recursive descent over the
// scanner's tokens, leaving their results on the value stack; the
// assignment rules shared with declarations and parameter passing.
#ifndef QUORVI_ASSETS_LIB_Q_QEXPR_H_
#define QUORVI_ASSETS_LIB_Q_QEXPR_H_

#include "assets/lib/q/qinterp.h"

// Evaluates from the current token up to ')', ']', ',', ';' or the end of
// text and leaves one value on the stack.
void QExpression(QInterpreter* q);
// Evaluates an expression and pops it.
QValue* QExpressionValue(QInterpreter* q);
// Evaluates an expression that must be an int ("%d type mismatch").
int32_t QExpressionInt(QInterpreter* q);

// Assigns a value to a variable by the assignment rules; binding marks a
// declaration or parameter (references are bound, not stored through).
// False when the assignment is not possible (the caller reports it).
bool QAssignVariable(QVariable* target, const QValue* src, bool binding);

// True for a type keyword code (51 to 58).
bool QIsTypeToken(int token);

// Reads REFERENCE/& or POINTER/* modifiers: each further pointer raises
// the level (at most 10 more).
void QReadModifiers(QScanner* s, int* modifier, int* level);

// The storage of a variable's own value: its field, or its text buffer.
void* QVariableStorage(QVariable* v);

#endif  // QUORVI_ASSETS_LIB_Q_QEXPR_H_
