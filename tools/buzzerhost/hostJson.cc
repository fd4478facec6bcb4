#include "tools/buzzerhost/hostJson.h"

#include <cstdio>

#include "app/device/device.h"

namespace quorvi {
namespace buzzerhost {

std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Plain char may be signed, and bytes from 0x80 up would then count as below 0x20 and be
    // escaped. As it is, they pass through unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string stateName(int32_t state) {
  const char* name = deviceStateName(state);
  return name != nullptr ? name : "state " + std::to_string(state);
}

std::string hexBytes(const uint8_t* data, int32_t length) {
  std::string out;
  // Null data or a length of zero or less gives an empty string.
  for (int32_t i = 0; data != nullptr && i < length; ++i) {
    char pair[4];
    snprintf(pair, sizeof pair, "%02x", data[i]);
    if (i > 0) out += ' ';
    out += pair;
  }
  return out;
}

}  // namespace buzzerhost
}  // namespace quorvi
