/*
 * Sets the scanner's plain flag and reads compiledBytes, both tolerating a null interpreter.
 */
#include "assets/lib/q/qreference.h"

#include "assets/lib/q/qinterp.h"

void QUseReference(QInterpreter* q, int on) {
  if (q != nullptr) q->scanner.plain = on != 0 ? 1 : 0;
}

size_t QCompiledFormBytes(QInterpreter* q) { return q != nullptr ? q->compiledBytes : 0; }
