// Q statements and functions: declarations and TYPEDEF, the top-level
// scan of a program, function bodies and calls, and every statement,
// executed directly from the text by moving the scanner.
#ifndef QUORVI_ASSETS_LIB_Q_QSTMT_H_
#define QUORVI_ASSETS_LIB_Q_QSTMT_H_

#include "assets/lib/q/qinterp.h"

// The top-level scan, then main.
void QRunProgram(QInterpreter* q);
// Calls a function of the program; the current token is its name.
void QCallFunction(QInterpreter* q, QKeyword* function);
// Runs a function whose arguments have been put into the queue since args,
// then scans on from back (the position after the call's ')').
void QCallBody(QInterpreter* q, QKeyword* function, const QQueueMark& args, int32_t back);

#endif  // QUORVI_ASSETS_LIB_Q_QSTMT_H_
