// Lines of the UPS management protocol: "KIND number COMMAND [param] [item] "
// built from the process-wide sender kind and number, checked and parsed.
//
// Every builder has a bounded form that takes the buffer size and never
// writes past it; the unbounded names assume MSG_LINE_SIZE bytes. The
// process-wide state is unguarded: one thread at a time.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_MSGLINE_H_
#define QUORVI_ASSETS_LIB_VALTABLE_MSGLINE_H_

#include <cstdarg>
#include <cstdint>

#include "assets/lib/valtable/msgnames.h"

// Lines of this length or longer fail MsgCheck.
#define MSG_LINE_MAX 1000
// Longest kind name and command word that MsgCheck accepts.
#define MSG_WORD_MAX 40

// Sender kind code and number of outgoing lines (both 0 at start).
void MsgSetKind(int32_t code);
int32_t MsgGetKind();
void MsgSetNumber(int32_t number);
int32_t MsgGetNumber();

// "KIND number COMMAND", then " [PARAM]" when param is not 0.
char* MsgBuildHeaderBounded(char* pszOut, int32_t size, int32_t command, int32_t param);
char* MsgBuildHeader(char* pszOut, int32_t command, int32_t param);
// "KIND number COMMAND [number]".
char* MsgBuildWithNumberBounded(char* pszOut, int32_t size, int32_t command, int32_t number);
char* MsgBuildWithNumber(char* pszOut, int32_t command, int32_t number);
// The header, a space, then each space-separated format of pszFormats as
// "[format] " applied to the arguments.
char* MsgBuildBoundedV(char* pszOut, int32_t size, int32_t command, int32_t param,
                       const char* pszFormats, va_list args);
char* MsgBuildBounded(char* pszOut, int32_t size, int32_t command, int32_t param,
                      const char* pszFormats, ...);
char* MsgBuild(char* pszOut, int32_t command, int32_t param, const char* pszFormats, ...);

// 1 when the line is shorter than MSG_LINE_MAX, its kind name has at most
// MSG_WORD_MAX characters, a second space follows and the command word has
// at most MSG_WORD_MAX characters.
int MsgCheck(const char* pszLine);
// When MsgCheck passes: 1 and kind code, number and command code of the line
// read as "%s %d %s" (0 for unknown names and for fields the line lacks;
// the number with 32-bit reading). Otherwise 0.
int MsgParse(const char* pszLine, int32_t* pKind, int32_t* pNumber, int32_t* pCommand);
int32_t MsgGetKindCode(const char* pszLine);
int32_t MsgGetNumberOf(const char* pszLine);
int32_t MsgGetCommand(const char* pszLine);

// The text after the n-th '[' (1 is the first) up to the next ']' or the end
// of the line, cut to size - 1 characters; the empty text when there is no
// such item. Null for no buffer or no line.
char* MsgGetItemBounded(char* pszOut, int32_t size, const char* pszLine, int32_t n);
char* MsgGetItem(char* pszOut, const char* pszLine, int32_t n);
// The MsgParams code named by the first item.
int32_t MsgGetParamCode(const char* pszLine);
// The first item as a decimal number (32-bit reading, 0 for none).
int32_t MsgGetItemNumber(const char* pszLine);
// The first item as a decimal number, or when that is 0 the id of the
// value-table entry it names (0 when none).
int32_t MsgGetItemId(const char* pszLine);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_MSGLINE_H_
