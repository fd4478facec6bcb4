// Compiled forms of the Q expressions that the int and double fast forms
// do not cover: calls of program functions, variables and elements of
// every type, text constants. The parser's own steps are recorded in the
// order it takes them, each with the scanner position it would stand at,
// and later runs take those steps on the value stack with the same
// operations (qops.h) without reading a token: the same cells, the same
// values, the same errors at the same places. A syntax error met while
// compiling becomes a step that stops the run where the parser would.
#ifndef QUORVI_ASSETS_LIB_Q_QSTACKFORM_H_
#define QUORVI_ASSETS_LIB_Q_QSTACKFORM_H_

#include <cstdint>
#include <vector>

#include "assets/lib/q/qinterp.h"

// What a run must check before it starts a form, and where it ends.
struct QStackFormHead {
  uint64_t symbols;  // g_qSymbolGeneration when compiled
  uint32_t count;    // steps
  uint32_t constants;
  uint32_t calls;
  uint32_t texts;    // bytes of texts, after the calls
  int32_t endKey;    // where the terminator is scanned from (-1: the form always stops the run)
  int32_t endPos;    // the position after the terminator
  uint16_t cells;    // most cells the form keeps on the value stack at once
  uint16_t nesting;  // most levels of expression nesting the parser reaches in it
  uint8_t logic;     // it holds && or || outside comparisons: parsed so with a clear flag only
  uint8_t compares;  // it holds a comparison: the flag ends as finalFlag
  uint8_t finalFlag;
  uint8_t pad;
};

// Compiles the expression at the scanner's current token into form (8-byte
// units, a QStackFormHead first); false when it holds something the form
// does not cover. The scanner is left anywhere.
bool QStackFormCompile(QScanner* s, std::vector<uint64_t>* form);

// Runs the form kept at a unit of the token cache (compiled for the
// current symbol tables), leaving the expression's value on the stack.
// The caller has checked the head. Calls may move the cache: addresses in
// it taken before do not hold afterwards.
void QStackFormRun(QInterpreter* q, uint32_t unit);

#endif  // QUORVI_ASSETS_LIB_Q_QSTACKFORM_H_
