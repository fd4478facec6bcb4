/*
 * Builds, checks and takes apart message lines. Builders put the line together in a std::string
 * from the process-wide sender kind and number and the code names, then copy it, cut to size, into
 * the caller's buffer through Put. Reading goes two ways: MsgParse runs MsgCheck first and then
 * reads the three leading words, while the item functions look for brackets without any check of
 * the line. Set the sender kind and number before building, since Header reads them anew for every
 * line.
 */
#include "assets/lib/valtable/msgline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/qstd/qformat.h"
#include "assets/lib/tesskit/xtext.h"
#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/valtable.h"

namespace {

// Sender state shared by all builders; parsing a line does not touch it.
int32_t g_kind = 0;
int32_t g_number = 0;

// Copies text into a caller's buffer, cut and terminated.
char* Put(char* pszOut, int32_t size, const std::string& text) {
  if (pszOut == nullptr || size < 1) return nullptr;
  return StrCopyN(pszOut, text.c_str(), size);
}

// "KIND number COMMAND" of the process-wide sender.
std::string Header(int32_t command) {
  std::string sender, out;
  // With kind 3, number 5 and command 200 this gives "MASTER 5 UPS_GET_VALUE". Kind 0 has an empty
  // name, so the line then starts with a space.
  qstd::appendFormat(sender, "%s %d", MsgCodeText(MsgKinds, g_kind), g_number);
  qstd::appendFormat(out, "%s %s", sender.c_str(), MsgCodeText(MsgCommands, command));
  return out;
}

std::string HeaderWithParam(int32_t command, int32_t param) {
  std::string out = Header(command);
  if (param != 0) qstd::appendFormat(out, " [%s]", MsgCodeText(MsgParams, param));
  return out;
}

// The first item of a line as text.
std::string FirstItem(const char* pszLine) {
  char item[MSG_LINE_SIZE];
  // A null line gives the empty text, so the functions that use the first item treat it like a
  // line without items.
  if (MsgGetItemBounded(item, sizeof item, pszLine, 1) == nullptr) return std::string();
  return item;
}

}  // namespace

void MsgSetKind(int32_t code) { g_kind = code; }
int32_t MsgGetKind() { return g_kind; }
void MsgSetNumber(int32_t number) { g_number = number; }
int32_t MsgGetNumber() { return g_number; }

char* MsgBuildHeaderBounded(char* pszOut, int32_t size, int32_t command, int32_t param) {
  return Put(pszOut, size, HeaderWithParam(command, param));
}

char* MsgBuildHeader(char* pszOut, int32_t command, int32_t param) {
  return MsgBuildHeaderBounded(pszOut, MSG_LINE_SIZE, command, param);
}

char* MsgBuildWithNumberBounded(char* pszOut, int32_t size, int32_t command, int32_t number) {
  std::string out = Header(command);
  qstd::appendFormat(out, " [%d]", number);
  return Put(pszOut, size, out);
}

char* MsgBuildWithNumber(char* pszOut, int32_t command, int32_t number) {
  return MsgBuildWithNumberBounded(pszOut, MSG_LINE_SIZE, command, number);
}

// Turns the formats into one bracketed format string and applies the arguments to it in a single
// pass, so that they are consumed in order: "%d %s" becomes "[%d] [%s] ", and 7 and "ok" give "[7]
// [ok] ". Formats are split at spaces, so a format that contains a space becomes two items. Null
// formats leave the header and a space.
char* MsgBuildBoundedV(char* pszOut, int32_t size, int32_t command, int32_t param,
                       const char* pszFormats, va_list args) {
  if (pszOut == nullptr || size < 1) return nullptr;
  std::string joined;
  if (pszFormats != nullptr) {
    // A token cannot be longer than the whole format text, so this size never cuts one.
    std::vector<char> token(std::strlen(pszFormats) + 1);
    const int count = StrCountTokens(pszFormats, " ");
    for (int i = 1; i <= count; ++i) {
      StrGetToken(token.data(), static_cast<int>(token.size()), pszFormats, " ", i);
      joined += "[";
      joined += token.data();
      joined += "] ";
    }
  }
  std::string items;
  qstd::appendFormatV(items, joined.c_str(), args);
  std::string line;
  // The finished items go in through "%s", so a '%' in an argument's text is not taken as a format
  // again.
  qstd::appendFormat(line, "%s %s", HeaderWithParam(command, param).c_str(), items.c_str());
  return Put(pszOut, size, line);
}

char* MsgBuildBounded(char* pszOut, int32_t size, int32_t command, int32_t param,
                      const char* pszFormats, ...) {
  va_list args;
  va_start(args, pszFormats);
  char* r = MsgBuildBoundedV(pszOut, size, command, param, pszFormats, args);
  va_end(args);
  return r;
}

char* MsgBuild(char* pszOut, int32_t command, int32_t param, const char* pszFormats, ...) {
  va_list args;
  va_start(args, pszFormats);
  // Variable arguments cannot be passed on to another "..." function, so this calls the va_list
  // form directly.
  char* r = MsgBuildBoundedV(pszOut, MSG_LINE_SIZE, command, param, pszFormats, args);
  va_end(args);
  return r;
}

int MsgCheck(const char* pszLine) {
  // strnlen stops at MSG_LINE_MAX, so a very long text is not scanned to its end. 999 characters
  // pass this test and 1000 fail.
  if (pszLine == nullptr || strnlen(pszLine, MSG_LINE_MAX) >= MSG_LINE_MAX) return 0;
  const char* first = std::strchr(pszLine, ' ');
  if (first == nullptr || first - pszLine > MSG_WORD_MAX) return 0;
  // What stands between the two spaces is not examined, so "SLAVE x UPS_GET_INFO" passes.
  const char* second = std::strchr(first + 1, ' ');
  if (second == nullptr) return 0;
  const char* word = second + 1;
  const char* end = std::strchr(word, ' ');
  const size_t length = end != nullptr ? static_cast<size_t>(end - word) : std::strlen(word);
  return length <= MSG_WORD_MAX ? 1 : 0;
}

// Returns 0 before writing any output when the check fails; otherwise every non-null output is
// set.
int MsgParse(const char* pszLine, int32_t* pKind, int32_t* pNumber, int32_t* pCommand) {
  if (!MsgCheck(pszLine)) return 0;
  // Read as "%s %d %s": a word, a number, a word. What the line does not
  // hold reads as the empty name or 0. MsgCheck bounds the line below
  // MSG_LINE_MAX, so no word is cut here.
  char kind[MSG_LINE_SIZE] = "", command[MSG_LINE_SIZE] = "";
  int32_t number = 0;
  int used = 0;
  // %n stores how many characters were consumed, which is where the number is looked for. It does
  // not count in sscanf's result, hence the comparison with 1.
  if (std::sscanf(pszLine, "%1023s%n", kind, &used) == 1) {
    // The command is read from right after the digits, so "12LOGON" gives 12 and LOGON. Without
    // digits the command stays empty and its code is 0.
    const char* end = uml::ReadSigned32(pszLine + used, &number);
    if (end != nullptr) std::sscanf(end, "%1023s", command);
  }
  if (pKind) *pKind = MsgNameCode(MsgKinds, kind);
  if (pNumber) *pNumber = number;
  if (pCommand) *pCommand = MsgNameCode(MsgCommands, command);
  return 1;
}

// The result 0 stands for a line that fails the check as well as for an unknown kind name.
int32_t MsgGetKindCode(const char* pszLine) {
  int32_t kind = 0;
  return MsgParse(pszLine, &kind, nullptr, nullptr) ? kind : 0;
}

int32_t MsgGetNumberOf(const char* pszLine) {
  int32_t number = 0;
  return MsgParse(pszLine, nullptr, &number, nullptr) ? number : 0;
}

int32_t MsgGetCommand(const char* pszLine) {
  int32_t command = 0;
  return MsgParse(pszLine, nullptr, nullptr, &command) ? command : 0;
}

char* MsgGetItemBounded(char* pszOut, int32_t size, const char* pszLine, int32_t n) {
  if (pszOut == nullptr || size < 1 || pszLine == nullptr) return nullptr;
  // Terminated before the search, so the early returns below leave an empty text in the buffer.
  pszOut[0] = '\0';
  if (n < 1) return pszOut;
  const char* p = pszLine;
  // Counts every '[' without regard to ']', so in "[a[b]" the second item is "b".
  for (int32_t i = 0; i < n; ++i) {
    p = std::strchr(p, '[');
    if (p == nullptr) return pszOut;
    ++p;
  }
  const char* close = std::strchr(p, ']');
  size_t length = close != nullptr ? static_cast<size_t>(close - p) : std::strlen(p);
  if (length > static_cast<size_t>(size - 1)) length = size - 1;
  std::memcpy(pszOut, p, length);
  pszOut[length] = '\0';
  return pszOut;
}

char* MsgGetItem(char* pszOut, const char* pszLine, int32_t n) {
  return MsgGetItemBounded(pszOut, MSG_LINE_SIZE, pszLine, n);
}

int32_t MsgGetParamCode(const char* pszLine) {
  return MsgNameCode(MsgParams, FirstItem(pszLine).c_str());
}

int32_t MsgGetItemNumber(const char* pszLine) { return uml::ToInt32(FirstItem(pszLine).c_str()); }

// Leading digits decide: "12abc" gives id 12 with no lookup. The name is looked up when the number
// is 0, which covers items without digits and also "0" itself.
int32_t MsgGetItemId(const char* pszLine) {
  const std::string item = FirstItem(pszLine);
  int32_t id = uml::ToInt32(item.c_str());
  if (id != 0) return id;
  return VTBGetId(item.c_str(), &id) ? id : 0;
}
