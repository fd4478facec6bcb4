// The process-wide message output of the management library: formatted
// texts, and texts of the message catalogue, handed to the host's output
// function with a context word. Unguarded: one thread at a time.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_MSGOUTPUT_H_
#define QUORVI_ASSETS_LIB_VALTABLE_MSGOUTPUT_H_

#include <cstdint>

#include "assets/lib/tesskit/xprofile.h"

// Receives a context word and a NUL-terminated text.
typedef void (*MsgOutputFunc)(uint32_t context, const char* pszText);

// A message catalogue text.
struct MsgCatalogueText {
  char text[XCFG_VALUE_SIZE];
};

// 1 and the output set; null leaves the output unchanged and gives 0.
int MsgSetOutput(MsgOutputFunc output);
// Formats into a cleared 1024-byte buffer (cut there) and hands the text to
// the output; the text's length, 0 without output.
int MsgSend(uint32_t context, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
// Looks the id up in the message catalogue with language 1, formats the
// arguments with its text into a cleared 1024-byte buffer and hands it to
// the output with the id's bits 16 to 23 as context word. 1, or 0 without
// output, catalogue or text.
int MsgSendCatalogue(uint32_t msgId, ...);
// The catalogue text of the id with language 1 (the empty text when the
// catalogue lacks it); 1, or 0 without a record or catalogue.
int MsgGetCatalogueText(uint32_t msgId, MsgCatalogueText* pRecord);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_MSGOUTPUT_H_
