// The reference path of the interpreter, for tests and fuzzing only: every
// token is scanned from the text each time it is read, with no token cache
// and so no fast expression forms. Running a program both ways and
// comparing the outcomes checks the cached and compiled forms.
#ifndef QUORVI_ASSETS_LIB_Q_QREFERENCE_H_
#define QUORVI_ASSETS_LIB_Q_QREFERENCE_H_

#include <cstddef>

#include "assets/lib/q/q.h"

// With on != 0, the later runs of q (and the EVAL runs they start) take
// the reference path; with 0, the ordinary one.
void QUseReference(QInterpreter* q, int on);

// Bytes the compiled form of q's last run (its token cache, fast forms and
// compiled statements) held when the run ended; 0 on the reference path.
size_t QCompiledFormBytes(QInterpreter* q);

#endif  // QUORVI_ASSETS_LIB_Q_QREFERENCE_H_
