// Q symbol tables: the shared symbol space (keywords, built-ins, host
// functions, shared globals), an interpreter's own tables (its globals,
// program functions and TYPEDEF names) and its local-variable frame;
// variable records and the initialisation of their storage.
#ifndef QUORVI_ASSETS_LIB_Q_QSYMBOL_H_
#define QUORVI_ASSETS_LIB_Q_QSYMBOL_H_

#include <cstdint>

#include "assets/lib/q/q.h"

#define Q_MAX_LOCALS 100
#define Q_MAX_LEVEL 10

// Token codes of keywords (the operators they share a code with are in
// qscan.h).
enum {
  kQKeyDocase = 17,
  kQKeyCase = 18,
  kQKeyEndcase = 19,
  kQKeyOtherwise = 20,
  kQKeyBreak = 21,
  kQKeyDeclare = 70,
  kQKeyConst = 71,
  kQKeyPointer = 72,
  kQKeyReference = 73,
  kQKeyTypedef = 75,
  kQKeyExport = 76,
  kQKeyMod = 300,
  kQKeyIif = 303,
  kQKeyIf = 304,
  kQKeyElse = 305,
  kQKeyEndif = 306,
  kQKeyRepeat = 307,
  kQKeyUntil = 308,
  kQKeyFor = 309,
  kQKeyNext = 310,
  kQKeyFunction = 400,
  kQKeyReturn = 401,
  kQKeyEndfunction = 402,
  kQKeyImport = 403,
  kQKeyFrom = 404,
  kQKeyAll = 405,
};

// Keyword codes of the function kinds.
enum {
  kQCodeQFunc = 203,
  kQCodeKFunc = 211,
  kQCodeFixedFirst = 212,
  kQCodeFixedLast = 226,
  kQCodeCFunc2 = 250,
  kQCodeCFunc3 = 251,
};

struct QFrame {
  QVariable* slots[Q_MAX_LOCALS];
  int32_t count;
  int32_t start;
  // The layout of the frame: the same whenever the current frame holds
  // locals of the same names in the same order, wherever it begins (so a
  // name resolves to the record at the same slot from its start), a new
  // value otherwise.
  uint64_t generation;
  uint64_t issued;  // the last new value given out
};

struct QLayouts;

// A memo of one layout change: adding a certain local to the layout from
// gives the layout to. Kept by whoever adds that local again and again.
struct QLayoutStep {
  uint64_t from;
  uint64_t to;
};

// An interpreter's own tables and local frame.
struct QOwnTables {
  QVariable* vars[Q_VAR_BUCKETS];
  QKeyword* keys[Q_KEY_BUCKETS];
  QFrame frame;
  QVariable* locals;  // the record of each slot (none until the first local)
  char* localNames;   // their name buffers
  QLayouts* layouts;  // the frame layouts met, for QFrame::generation
};

// Raised by every change to a keyword or variable table, shared or own:
// a name resolved while it stays the same still resolves the same way
// (locals aside, which QFrame::generation follows).
extern uint64_t g_qSymbolGeneration;

uint32_t QHashName(const char* pszName, uint32_t buckets);
QVariable* QFindVariable(QVariable* const* table, const char* pszName);
QKeyword* QFindKeyword(QKeyword* const* table, const char* pszName);

// The process-wide symbol space; set up by QSymbolsInit.
QSymbolSpace* QShared();
bool QSharedReady();
void QSharedSetUp();
// Adds the keywords of the language to the shared table.
void QAddLanguageKeywords();
// Adds (or replaces) a shared keyword; returns it.
QKeyword* QSharedKeyword(const char* pszName, int32_t code, void (*target)(), int32_t user);
// Adds the predefined shared variables (kept when present).
void QAddPredefined();
void QFreeSharedVariables();
void QFreeSharedKeywords();

// New variable record (kind 70, type 50) at the head of a table's chain.
QVariable* QNewVariable(QVariable** table, const char* pszName);
// Unlinks and frees a variable of a table; false when absent.
bool QRemoveVariable(QVariable** table, const char* pszName);
bool QRemoveKeyword(QKeyword** table, const char* pszName);

// Finds the name in the own table, then the shared one, else creates it
// (in the shared table when exported).
QVariable* QCreateGlobal(QOwnTables* own, const char* pszName, bool exported);
// Finds the name in the current frame, else takes the next slot.
QVariable* QCreateLocal(QOwnTables* own, const char* pszName);
// Takes the next slot for a name known not to be in the current frame
// (n: its length), as QCreateLocal does when it finds none; step (may be
// none) remembers the layout it leads to.
QVariable* QAddLocal(QOwnTables* own, const char* pszName, size_t n, QLayoutStep* step = nullptr);
// The layout that adding a local of that name to the layout from gives.
uint64_t QLayoutAfter(QOwnTables* own, uint64_t from, const char* pszName, size_t n);
// A layout value not given out before, for a frame whose layout no later
// frame needs to share.
uint64_t QNewLayout(QOwnTables* own);
QVariable* QFindLocal(const QOwnTables* own, const char* pszName);
// The same for the n characters at name.
QVariable* QFindLocalN(const QOwnTables* own, const char* name, size_t n);
bool QInCurrentFrame(const QOwnTables* own, const QVariable* v);
int32_t QEnterFrame(QOwnTables* own);
void QLeaveFrame(QOwnTables* own, int32_t oldStart);
// Leaves the frame of a call, back to the caller's frame as it was when the
// call entered (generation): names resolved in it before still hold.
void QReturnToFrame(QOwnTables* own, int32_t oldStart, uint64_t generation);
// Adds a program function or TYPEDEF name; a name present stops with
// "Duplicate keyword '%s'".
QKeyword* QAddOwnKeyword(QOwnTables* own, const char* pszName, int32_t code, int32_t position);
// Frees the own globals, own keywords and local frame.
void QFreeOwnTables(QOwnTables* own);
// Frees the records of the local slots (when the interpreter goes).
void QFreeLocalPool(QOwnTables* own);

// Clears and types a variable's value and gives it its storage. A pointer
// with a count of 1 or more gets an array of count elements; with 0 or
// less it stays null.
void QInitVariable(QVariable* v, int type, int modifier, int level, int32_t count);
// Binds a variable as a reference to storage (no region of its own).
void QBindReference(QVariable* v, void* target);
void QFreeVariable(QVariable* v);

void QDumpTable(QVariable* const* table);

#endif  // QUORVI_ASSETS_LIB_Q_QSYMBOL_H_
