// Calls from a Q program into host and built-in functions, by function
// kind: PRINT and INPUT, fixed host signatures, and functions that take
// their arguments from the value stack.
#ifndef QUORVI_ASSETS_LIB_Q_QHOST_H_
#define QUORVI_ASSETS_LIB_Q_QHOST_H_

#include "assets/lib/q/qinterp.h"

// The current token is the function's name.
void QCallHost(QInterpreter* q, QKeyword* function);

// Type code of a host type number, and back.
int QTypeOfHost(int hostType);
int QHostOfType(int type);

#endif  // QUORVI_ASSETS_LIB_Q_QHOST_H_
