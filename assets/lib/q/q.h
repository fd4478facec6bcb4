// Host interface of the Q script interpreter: the shared symbol space,
// interpreters and their runs, host variables and functions, the value
// access calls for host functions, and the outputs.
//
// Every run returns its result; no error of a Q program reaches the host
// other than through the error output and QGetError.
#ifndef QUORVI_ASSETS_LIB_Q_Q_H_
#define QUORVI_ASSETS_LIB_Q_Q_H_

#include <cstddef>
#include <cstdint>

// Type codes of Q values (the character codes of '2' to ':').
#define Q_TYPE_NONE 50
#define Q_TYPE_VOID 51
#define Q_TYPE_INT 52
#define Q_TYPE_CHAR 53
#define Q_TYPE_DOUBLE 54
#define Q_TYPE_DATE 55
#define Q_TYPE_TIME 56
#define Q_TYPE_SHORT 57
#define Q_TYPE_BYTE 58

// Value modifiers and variable kinds.
#define Q_MOD_PLAIN 0
#define Q_MOD_POINTER 72
#define Q_MOD_REFERENCE 73
#define Q_KIND_GLOBAL 70
#define Q_KIND_CONSTANT 71

// Host type numbers of the registration and value-access calls; any other
// number means void.
#define Q_HOST_INT 1
#define Q_HOST_DOUBLE 2
#define Q_HOST_TIME 3
#define Q_HOST_DATE 4
#define Q_HOST_CHAR 5
#define Q_HOST_SHORT 6
#define Q_HOST_BYTE 7
#define Q_HOST_VOID 8
// Added to a host type number: the variable is a constant.
#define Q_HOST_CONSTANT 256

// Kind accepted by QRegisterBuiltin.
#define Q_BUILTIN_KIND 258

// Number of variable and keyword buckets.
#define Q_VAR_BUCKETS 200
#define Q_KEY_BUCKETS 100

// A typed value cell: variables, constants, value-stack and argument-queue
// cells. Addresses live in the pointer-width slot, never in iValue.
struct QValue {
  int32_t type;
  int32_t modifier;
  int32_t level;
  int32_t capacity;  // text capacity (buffer size - 1), or array bytes
  int32_t iValue;
  int16_t sValue;
  uint8_t bValue;
  char* pszValue;  // owned text buffer of char and date values
  double dValue;
  union {  // pointer slot of pointers and references
    int16_t* psValue;
    int32_t* piValue;
    char* pcValue;
    double* pdValue;
    void* pvValue;
  };
};

struct QVariable {
  char* pszName;
  int32_t kind;
  QValue value;
  QVariable* next;
  void* pBlock;   // array storage owned by the variable
  int32_t bHost;  // bound to host storage
  void* pRegion;  // registered scalar slot, if any
};

struct QKeyword {
  char* pszName;
  int32_t code;
  int32_t user;
  void (*target)();  // host or built-in function
  int32_t position;  // functions of the program: text position
  QKeyword* next;
};

struct QSymbolSpace {
  QVariable* vars[Q_VAR_BUCKETS];
  QKeyword* keys[Q_KEY_BUCKETS];
};

struct QInterpreter;

// Call record of a built-in (cfunc3) function: the first two fields of the
// interpreter. Arguments stay on the value stack; the function pops them,
// last argument first, and pushes exactly one result.
struct QCall {
  int32_t argc;
  QInterpreter* self;
};
typedef void (*QBuiltinFunc)(QCall* pCall);

// Outputs of all interpreters. Only the error output receives text.
typedef void (*QOutputFunc)(const char* pszText);
struct QOutputs {
  QOutputFunc pfnOutput;
  QOutputFunc pfnError;
  int32_t user;
  QOutputFunc pfnTrace;  // QSetOutputEx only
};

// Value record of QPopValue / QPushValue.
struct QHostValue {
  uint8_t bytes[8];  // the number, or the address of the text or pointer
  int32_t type;      // host type number
  int32_t depth;     // pointer level + 1 for a pointer, else 0
};

// ---- Shared symbol space ------------------------------------------------
int QSymbolsInit(void);
int QSymbolsFree(void);
QSymbolSpace* QSymbolsGet(void);
void QGlobalsReset(void);
int QGlobalRemove(const char* pszName);
int QKeywordRemove(const char* pszName);

// ---- Registration --------------------------------------------------------
// A reference to host storage. typeWord: host type number, + 256 for a
// constant. For a char variable the buffer is taken to be
// strlen(text) + 1 bytes; QRegisterVariableEx names its size.
int QRegisterVariable(const char* pszName, int32_t typeWord, void* pStorage, int bKeep);
int QRegisterVariableEx(const char* pszName, int32_t typeWord, void* pStorage, size_t size,
                        int bKeep);
int QRegisterBuiltin(const char* pszName, QBuiltinFunc pfn, int kind);
// Fixed signatures 1 to 15; the function receives user first.
int QRegisterFunction(const char* pszName, void (*pfn)(), int signature, int32_t user, int bKeep);

// ---- Interpreters and runs -----------------------------------------------
QInterpreter* QCreate(void);
void QDestroy(QInterpreter* q);
int QEvaluate(QInterpreter* q, const char* pszExpr, int32_t* pResult, int32_t user);
int QRunText(QInterpreter* q, const char* pszText, int32_t user);
int QRunFile(QInterpreter* q, const char* pszPath, int32_t user);
int QEvaluateOnce(const char* pszExpr, int32_t* pResult);
int QRunTextOnce(const char* pszText);
int QRunFileOnce(const char* pszPath);
int QSetOutput(const QOutputs* pOutputs);
int QSetOutputEx(const QOutputs* pOutputs);
int QGetError(QInterpreter* q, char* pszBuffer, int size);
// 1 when the last run ended with an error report; *pPosition gets the
// scanner position it stood at, counted in the program text, or for
// QEvaluate in the expression (0 to its length).
int QGetErrorPosition(QInterpreter* q, int32_t* pPosition);
// 1 when the last run ended through EXIT; *pCode gets its code.
int QGetExitCode(QInterpreter* q, int32_t* pCode);
int32_t QGetUserWord(QInterpreter* q);
int32_t QGetBreakValue(QInterpreter* q);
// The interpreter whose run is in progress on this thread, or none.
QInterpreter* QCurrent(void);
int QIsCode2001(int32_t code);
void QDumpVariables(QVariable** table);

// ---- Bounded runs --------------------------------------------------------
// A step is one statement run in a function body; every pass of a loop and
// every call runs at least one. A run that reaches its bound stops through
// the error report like any other error, with a message that names the
// bound, and returns 0; the next run starts clean.
//
// Bounds every later run of the interpreter (QRunText, QRunFile,
// QEvaluate, and EVAL inside them): at most maxSteps steps (0: no bound)
// and at most timeoutMs milliseconds of wall-clock time from the start of
// the run (0: no bound). Result 1, or 0 for no interpreter.
int QSetRunLimit(QInterpreter* q, uint64_t maxSteps, uint32_t timeoutMs);
// Asks the interpreter to stop: its run in progress stops at its next
// check, within a few hundred steps; when no run is in progress, the next
// run stops at its first step. The request is used up by the run it
// stops. Safe to call from another thread and from a signal handler, for
// as long as the interpreter exists.
void QRequestStop(QInterpreter* q);
// Why the last run stopped early: one of the codes below.
#define Q_STOP_NONE 0     // it did not reach a bound
#define Q_STOP_STEPS 1    // the step bound
#define Q_STOP_TIME 2     // the time bound
#define Q_STOP_REQUEST 3  // QRequestStop
int QGetStopReason(QInterpreter* q);
// Steps of the last run (of the run in progress, when called from a host
// function).
uint64_t QGetSteps(QInterpreter* q);

// ---- Value access for host functions ------------------------------------
// Errors (a wrong type, an empty stack) end the run of the interpreter.
int32_t QPopInt(QInterpreter* q, int hostType);
double QPopDouble(QInterpreter* q);
int16_t QPopShort(QInterpreter* q);
uint8_t QPopByte(QInterpreter* q);
// Valid until the cell is reused by a push.
const char* QPopString(QInterpreter* q, int hostType);
// hostType 0: a pointer of any type.
void* QPopPointer(QInterpreter* q, int hostType, int32_t* pLevel);
void QPushInt(QInterpreter* q, int32_t value, int hostType);
void QPushString(QInterpreter* q, const char* pszText, int hostType);
void QPushDouble(QInterpreter* q, double value);
void QPushShort(QInterpreter* q, int16_t value);
void QPushByte(QInterpreter* q, uint8_t value);
void QPushVoid(QInterpreter* q);
// Pushes a pointer; level as the Q level (0 points at a value).
void QPushPointer(QInterpreter* q, void* p, int hostType, int32_t level);
// Host type number of the top value, 0 for an empty stack; *pLevel gets
// its pointer level (0 for a pointer at a value and for no pointer; the
// depth of QPopValue tells the two apart).
int QPeekType(QInterpreter* q, int32_t* pLevel);
void QPopValue(QInterpreter* q, QHostValue* pOut);
void QPushValue(QInterpreter* q, const QHostValue* pIn);

// Argument queue access: the next queued argument.
int32_t QTakeInt(QInterpreter* q, int typeCode);
const char* QTakeString(QInterpreter* q, int typeCode);
int16_t QTakeShort(QInterpreter* q);
uint8_t QTakeByte(QInterpreter* q);
double QTakeDouble(QInterpreter* q);

#endif  // QUORVI_ASSETS_LIB_Q_Q_H_
