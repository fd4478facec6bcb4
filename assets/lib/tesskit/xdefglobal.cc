// The process-wide definition profile and the ...Global forms on it.
#include "assets/lib/tesskit/xdeffile.h"

// Each use defines one complete function: ## joins the suffix Global to name, params becomes its
// parameter list, and the body returns what the plain function gives. Both params and args must
// bring their own parentheses, which also keep their inner commas from splitting the macro
// arguments; args is pasted straight after name and so forms the call. XDEF_GLOBAL(int32_t,
// XDefCountUps, (), (XDefGetGlobal())) becomes int32_t XDefCountUpsGlobal () { return XDefCountUps
// (XDefGetGlobal()); }. The expansion ends with the closing brace of a function body, so the uses
// below carry no semicolon.
#define XDEF_GLOBAL(ret, name, params, args) \
  ret name##Global params { return name args; }

// XDefGetGlobal() stands first in each argument list and runs again on every call, so no profile
// pointer is held here between calls. The remaining arguments must repeat the parameters in the
// order the plain function expects, and that order differs between functions: a line index may
// come before or after the text it belongs to. Two int32_t arguments swapped by mistake, such as n
// and f in XDefGetUpsTopicLine, would still compile. These forms test nothing themselves; null
// pointers, indexes and buffer sizes pass through as given, and the result comes back unchanged.
XDEF_GLOBAL(int, XDefReadValue, (const char* t, const char* k, char* o, int32_t s),
            (XDefGetGlobal(), t, k, o, s))
XDEF_GLOBAL(int, XDefGetLine, (char* v, const char* t, int32_t n), (XDefGetGlobal(), v, t, n))
XDEF_GLOBAL(int32_t, XDefCountLines, (const char* t), (XDefGetGlobal(), t))
XDEF_GLOBAL(int32_t, XDefCountUps, (), (XDefGetGlobal()))
XDEF_GLOBAL(int32_t, XDefFindUps, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetUpsLine, (const char* m, char* o, int32_t s), (XDefGetGlobal(), m, o, s))
XDEF_GLOBAL(int, XDefGetUps, (XDefUps * o, int32_t i), (XDefGetGlobal(), o, i))
XDEF_GLOBAL(int, XDefGetUpsByName, (XDefUps * o, const char* m), (XDefGetGlobal(), o, m))
XDEF_GLOBAL(int, XDefGetUpsField, (const char* m, int32_t f, char* o), (XDefGetGlobal(), m, f, o))
XDEF_GLOBAL(int32_t, XDefCountUpsTopic, (const char* m, int32_t f), (XDefGetGlobal(), m, f))
XDEF_GLOBAL(int, XDefGetUpsTopicLine, (char* v, int32_t n, const char* m, int32_t f),
            (XDefGetGlobal(), v, n, m, f))
XDEF_GLOBAL(int, XDefGetVersionText, (char* o, int32_t l), (XDefGetGlobal(), o, l))
XDEF_GLOBAL(int, XDefGetFileDate, (char* o, int32_t l), (XDefGetGlobal(), o, l))
XDEF_GLOBAL(int, XDefGetVersion, (XDefFileVersion * o), (XDefGetGlobal(), o))
XDEF_GLOBAL(int32_t, XDefCountVariables, (), (XDefGetGlobal()))
XDEF_GLOBAL(int, XDefGetVariable, (XDefVariable * o, int32_t n), (XDefGetGlobal(), o, n))
XDEF_GLOBAL(int, XDefGetVariableByName, (XDefVariable * o, const char* m), (XDefGetGlobal(), o, m))
XDEF_GLOBAL(int, XDefGetVariableById, (XDefVariable * o, int32_t id), (XDefGetGlobal(), o, id))
XDEF_GLOBAL(int, XDefGetTopicText, (char* o, int32_t s, const char* t), (XDefGetGlobal(), o, s, t))
XDEF_GLOBAL(int32_t, XDefCountFunctions, (const char* t), (XDefGetGlobal(), t))
XDEF_GLOBAL(int, XDefGetFunction, (XDefFunction * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetEvent, (XDefEvent * o, int32_t n, const char* m),
            (XDefGetGlobal(), o, n, m))
XDEF_GLOBAL(int, XDefGetEventFrom, (XDefEvent * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int32_t, XDefCountEvents, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetEventTopic, (const char* m, char* o), (XDefGetGlobal(), m, o))
XDEF_GLOBAL(int32_t, XDefCountPairs, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetPair, (XDefPair * o, int32_t n, const char* m), (XDefGetGlobal(), o, n, m))
XDEF_GLOBAL(int, XDefGetPairTopic, (const char* m, char* o), (XDefGetGlobal(), m, o))
XDEF_GLOBAL(int32_t, XDefCountIds, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetId, (XDefId * o, int32_t n, const char* m), (XDefGetGlobal(), o, n, m))
XDEF_GLOBAL(int, XDefGetIdTopic, (const char* m, char* o), (XDefGetGlobal(), m, o))
XDEF_GLOBAL(int32_t, XDefCountIdTexts, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetIdText, (XDefIdText * o, int32_t n, const char* m),
            (XDefGetGlobal(), o, n, m))
XDEF_GLOBAL(int, XDefGetIdTextTopic, (const char* m, char* o), (XDefGetGlobal(), m, o))
XDEF_GLOBAL(int32_t, XDefCountTextPairs, (const char* m), (XDefGetGlobal(), m))
XDEF_GLOBAL(int, XDefGetTextPair, (XDefTextPair * o, int32_t n, const char* m),
            (XDefGetGlobal(), o, n, m))
XDEF_GLOBAL(int, XDefGetTextPairTopic, (const char* m, char* o), (XDefGetGlobal(), m, o))
XDEF_GLOBAL(int, XDefGetPairFrom, (XDefPair * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetIdFrom, (XDefId * o, int32_t n, const char* t), (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetIdTextFrom, (XDefIdText * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetTextPairFrom, (XDefTextPair * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetText4From, (XDefText4 * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetText6From, (XDefText6 * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefGetTextIdFrom, (XDefTextId * o, int32_t n, const char* t),
            (XDefGetGlobal(), o, n, t))
XDEF_GLOBAL(int, XDefExport, (XCONFIG * p, uint32_t m, const char* u, int32_t r),
            (XDefGetGlobal(), p, m, u, r))
