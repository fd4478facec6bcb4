// Fuzz target: management protocol message lines from outside. Each line is
// checked, parsed and its items read into small and large buffers; a
// builder is fed the line's words as a format-free item.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "assets/lib/valtable/msgline.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const char* text = line.c_str();
  const int checked = MsgCheck(text);
  int32_t kind = -1, number = -1, command = -1;
  const int parsed = MsgParse(text, &kind, &number, &command);
  QUORVI_FUZZ_CHECK(parsed == checked, "a line parses exactly when it passes the check");
  (void)MsgGetKindCode(text);
  (void)MsgGetNumberOf(text);
  (void)MsgGetCommand(text);
  (void)MsgGetParamCode(text);
  (void)MsgGetItemNumber(text);
  (void)MsgGetItemId(text);
  for (int32_t n = 0; n <= 4; ++n) {
    for (int32_t bufSize : {1, 2, 8, 64}) {
      char out[64];
      std::memset(out, 'x', sizeof out);
      QUORVI_FUZZ_CHECK(MsgGetItemBounded(out, bufSize, text, n) != nullptr, "an item text");
      QUORVI_FUZZ_CHECK(std::memchr(out, '\0', static_cast<size_t>(bufSize)) != nullptr,
                        "the item fits its buffer");
    }
  }
  // The line's text as the item of a built line, into a buffer too small
  // for most inputs.
  char built[48];
  std::memset(built, 'x', sizeof built);
  MsgBuildBounded(built, sizeof built, command, 0, "%s", text);
  QUORVI_FUZZ_CHECK(std::memchr(built, '\0', sizeof built) != nullptr,
                    "a built line fits its buffer");
  return 0;
}
