// Q statements and functions: declarations and TYPEDEF, the top-level
// scan of a program, function bodies and calls, and every statement,
// executed directly from the text by moving the scanner.
#ifndef QUORVI_ASSETS_LIB_Q_QSTMT_H_
#define QUORVI_ASSETS_LIB_Q_QSTMT_H_

#include "assets/lib/q/qcompiled.h"
#include "assets/lib/q/qinterp.h"

// The top-level scan, then main.
void QRunProgram(QInterpreter* q);
// Calls a function of the program; the current token is its name.
void QCallFunction(QInterpreter* q, QKeyword* function);
// Runs a function whose arguments have been put into the queue since args,
// then scans on from back (the position after the call's ')').
void QCallBody(QInterpreter* q, QKeyword* function, const QQueueMark& args, int32_t back);

// The compiled record of the statement at key, compiling it when it has
// none (or one from other keyword tables); the scanner may be moved. The
// record may move when more are compiled: copy what is needed.
QStmtRecord* QStatementRecordAt(QInterpreter* q, int32_t key);
// The key of the NEXT that ends the FOR loop whose body begins at body, or
// -1 when there is none.
int32_t QMatchingNext(QInterpreter* q, int32_t body);
// The step of a FOR loop at key, its value dropped; the condition at key,
// true when the loop goes round again (the scanner then stands on the
// token after it). As NEXT runs them.
void QForStep(QInterpreter* q, int32_t key);
bool QForCondition(QInterpreter* q, int32_t key);

#endif  // QUORVI_ASSETS_LIB_Q_QSTMT_H_
