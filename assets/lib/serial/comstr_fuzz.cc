// Fuzz target: port parameter strings (comstr) from outside text, built into
// a record with and without defaults, built in place from the record's own
// comstr field, and split at their name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "assets/lib/serial/comstr.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  XPLDCB plain;
  std::memset(&plain, 0, sizeof plain);
  const int32_t built = XPLBuildDCB(text.c_str(), &plain, nullptr);
  QUORVI_FUZZ_CHECK(std::memchr(plain.comstr, '\0', sizeof plain.comstr) != nullptr,
                    "the record's comstr is terminated");
  if (built == 1) {
    QUORVI_FUZZ_CHECK(plain.dataBits >= 5 && plain.dataBits <= 8, "data bits of a usable record");
    QUORVI_FUZZ_CHECK(plain.stopBits == 1 || plain.stopBits == 2, "stop bits of a usable record");
  }
  XPLDCB defaults;
  std::memset(&defaults, 0, sizeof defaults);
  (void)XPLBuildDCB("/dev/ttyS0:9600,N,8,1", &defaults, nullptr);
  XPLDCB withDefaults = defaults;
  (void)XPLBuildDCB(text.c_str(), &withDefaults, &defaults);
  // Built again from its own comstr field.
  XPLDCB inPlace = plain;
  (void)XPLBuildDCB(inPlace.comstr, &inPlace, &defaults);

  char name[XPL_COMSTR_SIZE];
  const char* rest = XPLSplitComstr(text.c_str(), name);
  QUORVI_FUZZ_CHECK(std::memchr(name, '\0', sizeof name) != nullptr, "the name is terminated");
  if (rest != nullptr) {
    QUORVI_FUZZ_CHECK(rest > text.c_str() && rest <= text.c_str() + text.size(),
                      "the rest lies within the text");
  }
  return 0;
}
