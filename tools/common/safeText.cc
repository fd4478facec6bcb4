#include "tools/common/safeText.h"

#include <cstddef>
#include <cstdint>

namespace quorvi {
namespace tools {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The code point of the well-formed sequence at text[i], its length in
// *pLength; or -1 with *pLength the length of the ill-formed part to
// replace (the longest prefix that could still have begun a sequence, at
// least one byte).
int32_t decode(const std::string& text, size_t i, size_t* pLength) {
  const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  *pLength = 1;
  if (lead < 0x80) return lead;
  size_t need = 0;
  int32_t cp = 0;
  unsigned char lo = 0x80;  // the range of the second byte; narrower after
  unsigned char hi = 0xBF;  // some leads (no overlongs, surrogates or > U+10FFFF)
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return -1;
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
    *pLength = k + 1;
  }
  return cp;
}

bool isNoncharacter(int32_t cp) {
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// Both functions walk the text the same way; oneLine selects safeText's
// replacements of the well-formed characters.
std::string clean(const std::string& text, bool oneLine) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    const int32_t cp = decode(text, i, &length);
    if (cp < 0) {
      out += kReplacement;
    } else if (oneLine && cp < 0x20) {
      out += "\xE2\x90";  // U+2400 + cp
      out += static_cast<char>(0x80 + cp);
    } else if (oneLine && cp == 0x7F) {
      out += "\xE2\x90\xA1";  // U+2421
    } else if (oneLine && ((cp >= 0x80 && cp <= 0x9F) || isNoncharacter(cp))) {
      out += kReplacement;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string validUtf8(const std::string& text) { return clean(text, false); }

std::string safeText(const std::string& text) { return clean(text, true); }

}  // namespace tools
}  // namespace quorvi
