#include "assets/lib/valtable/msgoutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "assets/lib/valtable/msgnames.h"

namespace {

MsgOutputFunc g_output = nullptr;

// The id with its language bits set to language 1.
uint32_t FirstLanguage(uint32_t id) { return (id & 0x00FFFFFFu) | (1u << 24); }

enum class Lookup { kNoCatalogue, kMissing, kFound };

// The catalogue text of an id into out (XCFG_VALUE_SIZE bytes), with the
// catalogue opened and closed around the lookup; out is the empty text when
// the catalogue lacks the id.
Lookup CatalogueText(uint32_t id, char* out) {
  if (!XMsgOpen()) return Lookup::kNoCatalogue;
  const bool found = XMsgGetText(out, FirstLanguage(id)) != nullptr;
  XMsgClose();
  if (!found) out[0] = '\0';
  return found ? Lookup::kFound : Lookup::kMissing;
}

// Formats into a cleared line buffer, cut there, and hands the text to the
// output; the text's length.
int Deliver(uint32_t context, const char* pszFormat, va_list args) {
  char text[MSG_LINE_SIZE];
  std::memset(text, 0, sizeof text);
  std::vsnprintf(text, sizeof text, pszFormat, args);
  g_output(context, text);
  return static_cast<int>(std::strlen(text));
}

}  // namespace

int MsgSetOutput(MsgOutputFunc output) {
  if (output == nullptr) return 0;
  g_output = output;
  return 1;
}

int MsgSend(uint32_t context, const char* pszFormat, ...) {
  if (g_output == nullptr || pszFormat == nullptr) return 0;
  va_list args;
  va_start(args, pszFormat);
  const int length = Deliver(context, pszFormat, args);
  va_end(args);
  return length;
}

int MsgSendCatalogue(uint32_t msgId, ...) {
  if (g_output == nullptr) return 0;
  char format[XCFG_VALUE_SIZE];
  if (CatalogueText(msgId, format) != Lookup::kFound) return 0;
  va_list args;
  va_start(args, msgId);
  Deliver(msgId & 0x00FF0000u, format, args);
  va_end(args);
  return 1;
}

int MsgGetCatalogueText(uint32_t msgId, MsgCatalogueText* pRecord) {
  if (pRecord == nullptr) return 0;
  return CatalogueText(msgId, pRecord->text) != Lookup::kNoCatalogue ? 1 : 0;
}
