// Blocks of compiled Q statements. From a statement where the compiled
// statements (qcompiled.h) run, a block takes in every statement reachable
// from there whose expressions have int or double forms: expression
// statements, IF, ELSE, ENDIF, REPEAT, UNTIL and NEXT, with their jumps
// turned into steps of the block. Its names are looked up once when a run
// enters it (the tables and the frame cannot change inside it: it holds
// no call, declaration or host function), not at every use. A block
// changes the interpreter's state exactly as the statements would; it
// hands back to the statement machinery before any statement it does not
// hold and before a statement whose form cannot run (a zero divisor, an
// element outside its storage), which then runs there with its errors.
#ifndef QUORVI_ASSETS_LIB_Q_QBLOCK_H_
#define QUORVI_ASSETS_LIB_Q_QBLOCK_H_

#include <cstddef>
#include <cstdint>

#include "assets/lib/q/qinterp.h"

struct QBlocks;

// The control-stack depths at which the running function began.
struct QBlockBase {
  int32_t ifCount;
  int32_t breakCount;
  int32_t repeatDepth;
  int32_t forDepth;
};

void QBlocksFree(QBlocks* b);
size_t QBlocksBytes(const QBlocks* b);

// Runs the block that holds the statement at key from there, compiling
// one from there on first reach; *pBlocks is made when the first block is
// (none before). Gives the number of statements it ran (each counted as a
// step); *pNext is then the key of the statement to go on at. 0 when it ran
// none: nothing has changed, and the scanner is on key when it was there
// before.
int32_t QBlockRun(QInterpreter* q, QBlocks** pBlocks, int32_t key, const QBlockBase& base,
                  int32_t* pNext);

#endif  // QUORVI_ASSETS_LIB_Q_QBLOCK_H_
