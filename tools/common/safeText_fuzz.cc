// Fuzz target: any bytes through the text sanitiser. validUtf8 gives text
// that glibc's iconv takes as UTF-8 whole, and keeps such text as it is;
// safeText gives such text without control characters (C0, DEL, C1); both
// change nothing the second time.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/fuzz_check.h"
#include "tools/common/safeText.h"

namespace {

// Whether iconv converts all of text from UTF-8.
bool isUtf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string copy = text;
  char* in = &copy[0];
  size_t inLeft = copy.size();
  bool ok = true;
  while (inLeft > 0 && ok) {
    char out[256];
    char* o = out;
    size_t outLeft = sizeof out;
    ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) || outLeft < sizeof out;
  }
  iconv_close(cd);
  return ok && inLeft == 0;
}

bool hasControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) return true;
    if (u == 0xC2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string valid = quorvi::tools::validUtf8(text);
  QUORVI_FUZZ_CHECK(isUtf8(valid), "validUtf8 gives UTF-8");
  QUORVI_FUZZ_CHECK(!isUtf8(text) || valid == text, "validUtf8 keeps UTF-8 as it is");
  QUORVI_FUZZ_CHECK(quorvi::tools::validUtf8(valid) == valid, "validUtf8 twice changes nothing");
  const std::string safe = quorvi::tools::safeText(text);
  QUORVI_FUZZ_CHECK(isUtf8(safe), "safeText gives UTF-8");
  QUORVI_FUZZ_CHECK(!hasControl(safe), "safeText leaves no control character");
  QUORVI_FUZZ_CHECK(quorvi::tools::safeText(safe) == safe, "safeText twice changes nothing");
  return 0;
}
