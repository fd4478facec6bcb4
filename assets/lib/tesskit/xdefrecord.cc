// Fields of definition profile lines and the records parsed from them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/lib/tesskit/xdeffile.h"
#include "assets/lib/tesskit/xprofile.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

// Splitting and counting both use this one separator, so field numbers and field counts follow the
// same division of a line.
const char kSep[] = "|";

// A field as text into a buffer of XDEF_FIELD_SIZE bytes.
struct Field {
  char text[XDEF_FIELD_SIZE];
  bool present;
  // XDefGetField ends the buffer before it can fail here, so text is a valid, empty string even
  // when present is false.
  Field(const char* line, int32_t n) : present(XDefGetField(text, sizeof text, line, n) != 0) {}
};

// N is deduced from the array, so a bare pointer does not compile and the limit matches the
// member's real size.
template <size_t N>
void copyText(char (&out)[N], const char* text) {
  StrCopyN(out, text, static_cast<int>(N));
}

// Copies a present field into a text member; false when it is missing.
template <size_t N>
bool textField(char (&out)[N], const char* line, int32_t n) {
  // A missing field leaves out as it was, which lets a parser put in a default afterwards or keep
  // the zeroed text.
  Field f(line, n);
  if (!f.present) return false;
  copyText(out, f.text);
  return true;
}

// Clears a record; the parsers start and fail with this.
template <typename R>
int cleared(R* out) {
  // The 0 result lets a parser write return cleared(pOut) to wipe half-filled members and report
  // failure in one step.
  std::memset(out, 0, sizeof *out);
  return 0;
}

// Checks the prefix only, not the digits after it. An empty text stops at text[0], before text[1]
// is read.
bool hexDigits(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

}  // namespace

// Fields count from 0. Outer blanks go first, then at most one quote at each end, so blanks inside
// quotes survive: a field holding " x " in quotes keeps both spaces.
int XDefGetField(char* pszOut, int32_t size, const char* pszLine, int32_t n) {
  if (pszOut == nullptr || size <= 0) return 0;
  pszOut[0] = '\0';
  if (n < 0) return 0;
  char raw[XDEF_FIELD_SIZE];
  StrGetField(raw, sizeof raw, pszLine, kSep, n + 1);
  const char* start = raw;
  while (*start == ' ') ++start;
  const char* end = start + std::strlen(start);
  while (end > start && end[-1] == ' ') --end;
  // This test comes before the quotes are removed: a blank field is missing and gives 0, while a
  // pair of quotes with nothing between them is present and gives 1 with empty text.
  if (start == end) return 0;
  if (*start == '"') ++start;
  if (end > start && end[-1] == '"') --end;
  size_t len = static_cast<size_t>(end - start);
  // An overlong text is cut to leave room for the terminator and still counts as success: abcdef
  // with size 4 gives abc.
  if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
  std::memcpy(pszOut, start, len);
  pszOut[len] = '\0';
  return 1;
}

// Parsing in long long leaves room to clamp instead of wrapping: 3000000000 gives 2147483647.
// Without digits the result is 0 and *ppEnd equals pszText, which is how a caller tells that from
// a real 0.
int32_t XDefDecimal(const char* pszText, char** ppEnd) {
  long long v = std::strtoll(pszText, ppEnd, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int XDefCountFields(const char* pszLine) { return StrCountFields(pszLine, kSep); }

int XDefGetLong(const char* pszLine, int32_t n, int32_t* pOut) {
  Field f(pszLine, n);
  if (!f.present || pOut == nullptr) return 0;
  char* end = nullptr;
  int32_t v = XDefDecimal(f.text, &end);
  // Only a text with no leading number fails; 12abc gives 12. On failure *pOut keeps its value,
  // which XDefParseEvent relies on for its optional numbers.
  if (end == f.text) return 0;
  *pOut = v;
  return 1;
}

int XDefGetShort(const char* pszLine, int32_t n, int16_t* pOut) {
  int32_t v = 0;
  // pOut is checked here because XDefGetLong receives the address of the local v and cannot notice
  // a null pOut.
  if (pOut == nullptr || !XDefGetLong(pszLine, n, &v)) return 0;
  *pOut = static_cast<int16_t>(v);
  return 1;
}

int XDefGetDouble(const char* pszLine, int32_t n, double* pOut) {
  Field f(pszLine, n);
  if (!f.present || pOut == nullptr) return 0;
  char* end = nullptr;
  // strtod follows the decimal point of the current C locale. As with the integers, text after a
  // valid number is ignored.
  double v = std::strtod(f.text, &end);
  if (end == f.text) return 0;
  *pOut = v;
  return 1;
}

int XDefGetHex(const char* pszLine, int32_t n, uint32_t* pOut) {
  Field f(pszLine, n);
  // The prefix is required, so a plain 1F is refused, while 0x1F passes on the digits 1F with
  // length 2.
  if (!f.present || pOut == nullptr || !hexDigits(f.text)) return 0;
  *pOut = XCfgHexToInt(f.text + 2, static_cast<int32_t>(std::strlen(f.text + 2)));
  return 1;
}

int XDefGetChar(const char* pszLine, int32_t n, char* pOut) {
  Field f(pszLine, n);
  if (!f.present || pOut == nullptr) return 0;
  *pOut = f.text[0];
  return 1;
}

int XDefGetHexBytes(const char* pszLine, int32_t n, uint8_t* pOut, int32_t size) {
  Field f(pszLine, n);
  if (!f.present || pOut == nullptr || !hexDigits(f.text)) return 0;
  const char* digits = f.text + 2;
  // Two digits make one byte, and an odd last digit is dropped: 0x0A1B2 has five digits, hence two
  // pairs, 0A and 1B. The result is the number of bytes written, at most size.
  int32_t pairs = static_cast<int32_t>(std::strlen(digits) / 2);
  int32_t count = 0;
  for (; count < pairs && count < size; ++count)
    pOut[count] = static_cast<uint8_t>(XCfgHexToInt(digits + 2 * count, 2));
  return count;
}

int XDefParseUps(const char* pszLine, XDefUps* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  // Fields 0 to 13 are all needed, which makes 14.
  if (XDefCountFields(pszLine) < 14) return 0;
  char c = 0;
  uint32_t hex = 0;
  // The chain stops at the first bad field, leaving earlier members filled; the clearing below
  // removes them. Fields 2 and 5 go through locals because their getters yield other types than
  // the members.
  bool ok =
      textField(pOut->szName, pszLine, 0) && XDefGetLong(pszLine, 1, &pOut->lField1) &&
      XDefGetChar(pszLine, 2, &c) && XDefGetShort(pszLine, 3, &pOut->wField3) &&
      XDefGetShort(pszLine, 4, &pOut->wField4) && XDefGetHex(pszLine, 5, &hex) &&
      XDefGetShort(pszLine, 6, &pOut->wField6) && XDefGetDouble(pszLine, 7, &pOut->dField7) &&
      XDefGetDouble(pszLine, 8, &pOut->dField8) && XDefGetDouble(pszLine, 9, &pOut->dField9) &&
      XDefGetDouble(pszLine, 10, &pOut->dField10) && XDefGetDouble(pszLine, 11, &pOut->dField11) &&
      XDefGetDouble(pszLine, 12, &pOut->dField12) && XDefGetDouble(pszLine, 13, &pOut->dField13);
  if (!ok) return cleared(pOut);
  // Going through unsigned char keeps characters above 127 positive: byte 0xE9 is stored as 233,
  // not -23.
  pOut->wField2 = static_cast<int16_t>(static_cast<unsigned char>(c));
  pOut->wField5 = static_cast<int16_t>(hex);
  pOut->dField7Again = pOut->dField7;
  return 1;
}

int XDefParseEvent(const char* pszLine, XDefEvent* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  // Field 6 must be present, but its text may be anything; only an exact, upper-case ALWAYS sets
  // the flag.
  Field always(pszLine, 6);
  bool ok = XDefGetLong(pszLine, 0, &pOut->Id) && textField(pOut->Name, pszLine, 1) &&
            textField(pOut->Descript, pszLine, 2) && textField(pOut->Q, pszLine, 3) &&
            always.present;
  if (!ok) return cleared(pOut);
  // The defaults replace a missing field only. An empty pair of quotes counts as present and
  // leaves the job text empty.
  if (!textField(pOut->TrueJob, pszLine, 4)) copyText(pOut->TrueJob, "CFG");
  if (!textField(pOut->FalseJob, pszLine, 5)) copyText(pOut->FalseJob, "EXECUTEJOB");
  pOut->Always = std::strcmp(always.text, "ALWAYS") == 0 ? 1 : 0;
  // Both results are ignored on purpose of being optional: a missing or non-numeric field leaves
  // the 0 set by cleared.
  XDefGetLong(pszLine, 7, &pOut->AlarmId);
  XDefGetLong(pszLine, 8, &pOut->QMode);
  return 1;
}

int XDefParseVariable(const char* pszLine, XDefVariable* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  // Field 2 is skipped, so its content cannot make the line fail.
  bool ok = XDefGetLong(pszLine, 0, &pOut->lId) && textField(pOut->szName, pszLine, 1) &&
            textField(pOut->szField3, pszLine, 3) && XDefGetShort(pszLine, 4, &pOut->wField4);
  return ok ? 1 : cleared(pOut);
}

int XDefParseFunction(const char* pszLine, XDefFunction* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  if (XDefCountFields(pszLine) < 5) return 0;
  // Field 3 is kept twice, as text and as a number, so a text that does not start with a number
  // fails the whole line.
  bool ok = textField(pOut->szFull, pszLine, 0) && textField(pOut->szField1, pszLine, 1) &&
            textField(pOut->szField2, pszLine, 2) && textField(pOut->szField3, pszLine, 3) &&
            XDefGetLong(pszLine, 3, &pOut->lField3);
  if (!ok) return cleared(pOut);
  // Splits a copy at the first opening bracket, leaving szFull whole. F(g(x)) gives the name F
  // and, because the last closing bracket is the one replaced, the parameters g(x). Without an
  // opening bracket szParams stays empty.
  copyText(pOut->szName, pOut->szFull);
  char* open = std::strchr(pOut->szName, '(');
  if (open != nullptr) {
    *open = '\0';
    copyText(pOut->szParams, open + 1);
    char* close = std::strrchr(pOut->szParams, ')');
    // With lField3 equal to 0 the list ends in a comma instead: F(a,b) gives a,b, while any other
    // value gives a,b without it.
    if (close != nullptr) *close = pOut->lField3 == 0 ? ',' : '\0';
  }
  return 1;
}

int XDefParsePair(const char* pszLine, XDefPair* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  bool ok = XDefGetLong(pszLine, 0, &pOut->lId) && XDefGetShort(pszLine, 1, &pOut->wValue);
  return ok ? 1 : cleared(pOut);
}

int XDefParseId(const char* pszLine, XDefId* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  return XDefGetLong(pszLine, 0, &pOut->lId) ? 1 : cleared(pOut);
}

int XDefParseIdText(const char* pszLine, XDefIdText* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  if (!XDefGetLong(pszLine, 0, &pOut->lId)) return cleared(pOut);
  // The text is read only from a line of exactly two fields. With any other count the id alone is
  // kept, szText stays empty and the result is still 1.
  if (XDefCountFields(pszLine) == 2) textField(pOut->szText, pszLine, 1);
  return 1;
}

int XDefParseTextPair(const char* pszLine, XDefTextPair* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  bool ok = textField(pOut->szText0, pszLine, 0) && textField(pOut->szText1, pszLine, 1);
  return ok ? 1 : cleared(pOut);
}

// The four leading texts that the text four and text six records share.
template <typename R>
bool fourTexts(const char* line, R* out) {
  return textField(out->szText0, line, 0) && textField(out->szText1, line, 1) &&
         textField(out->szText2, line, 2) && textField(out->szText3, line, 3);
}

int XDefParseText4(const char* pszLine, XDefText4* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  return fourTexts(pszLine, pOut) ? 1 : cleared(pOut);
}

int XDefParseText6(const char* pszLine, XDefText6* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  if (!fourTexts(pszLine, pOut)) return cleared(pOut);
  textField(pOut->szText4, pszLine, 4);
  // szText1 is already filled here, since fourTexts fails without it. A missing field 4 just
  // leaves szText4 empty.
  if (!textField(pOut->szText5, pszLine, 5)) copyText(pOut->szText5, pOut->szText1);
  return 1;
}

int XDefParseTextId(const char* pszLine, XDefTextId* pOut) {
  if (pOut == nullptr) return 0;
  cleared(pOut);
  bool ok = textField(pOut->szText0, pszLine, 0) && textField(pOut->szText1, pszLine, 1) &&
            XDefGetLong(pszLine, 2, &pOut->lValue);
  return ok ? 1 : cleared(pOut);
}

void XDefParseVersion(const char* pszText, XDefVersion* pOut) {
  if (pOut == nullptr) return;
  std::memset(pOut, 0, sizeof *pOut);
  if (pszText == nullptr) return;
  int v[4] = {0, 0, 0, 0};
  // sscanf stops at the first part that does not match and the rest keep their 0, so 4.2 becomes
  // 4, 2, 0, 0.
  std::sscanf(pszText, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < 4; ++i) pOut->v[i] = v[i];
}

void XDefFormatVersion(const XDefVersion* pVersion, char* pszOut, int32_t size) {
  if (pVersion == nullptr || pszOut == nullptr || size <= 0) return;
  // All four parts are written, so a version parsed from 4.2 prints as 4.2.0.0. snprintf cuts the
  // text to size and terminates it.
  std::snprintf(pszOut, static_cast<size_t>(size), "%d.%d.%d.%d", pVersion->v[0], pVersion->v[1],
                pVersion->v[2], pVersion->v[3]);
}
