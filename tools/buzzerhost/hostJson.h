// Small helpers for the host's JSON output lines.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTJSON_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTJSON_H_

#include <cstdint>
#include <string>

namespace quorvi {
namespace buzzerhost {

// The text as a JSON string literal, quotes included. Bytes that are not
// valid as they stand (control characters) are escaped.
std::string jsonQuote(const std::string& text);

// A device state's name as the lines give it: "kConnected", ..., or
// "state N" for a value the host contract does not name.
std::string stateName(int32_t state);

// Bytes as lower-case hex pairs separated by blanks, e.g. "00 1a".
std::string hexBytes(const uint8_t* data, int32_t length);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTJSON_H_
