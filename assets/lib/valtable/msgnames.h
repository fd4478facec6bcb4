// Name tables of the UPS management protocol: sender kinds, commands and
// parameters, each a list of (name, code) pairs ended by a pair with code 0.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_MSGNAMES_H_
#define QUORVI_ASSETS_LIB_VALTABLE_MSGNAMES_H_

#include <cstdint>

struct MsgName {
  const char* name;
  int32_t code;
};

extern const MsgName MsgKinds[];
extern const MsgName MsgCommands[];
extern const MsgName MsgParams[];

// Buffer size the unbounded text functions of the protocol assume.
#define MSG_LINE_SIZE 1024

// pszOut gets the name of the code, or the empty text when the table lacks
// it, cut to size - 1 characters. Returns pszOut (null for no buffer).
char* MsgCodeNameBounded(char* pszOut, int32_t size, const MsgName* pTable, int32_t code);
// The same into a buffer of MSG_LINE_SIZE bytes.
char* MsgCodeName(char* pszOut, const MsgName* pTable, int32_t code);
// The name of the code inside the table ("" when it lacks it).
const char* MsgCodeText(const MsgName* pTable, int32_t code);
// The code of the first entry with exactly that name, 0 when none.
int32_t MsgNameCode(const MsgName* pTable, const char* pszName);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_MSGNAMES_H_
