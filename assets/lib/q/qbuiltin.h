// The built-in functions of Q (conversions, texts, dates, memory blocks,
// EVAL and EXIT) and the statement-like PRINT and INPUT.
#ifndef QUORVI_ASSETS_LIB_Q_QBUILTIN_H_
#define QUORVI_ASSETS_LIB_Q_QBUILTIN_H_

// Adds PRINT, INPUT and the 35 built-ins to the shared keyword table.
void QAddBuiltins();

// Frees the MALLOC blocks an interpreter still holds.
struct QInterpreter;
void QFreeBlocks(QInterpreter* q);

#endif  // QUORVI_ASSETS_LIB_Q_QBUILTIN_H_
