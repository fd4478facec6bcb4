// Fuzz target: protocol record texts from outside, read into the record of
// every kind and written out again. Each record sits in a buffer with guard
// bytes after it that must stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/valtable/umlrecord.h"
#include "testing/fuzz_check.h"

namespace {

constexpr size_t kGuard = 16;

void CheckGuard(const unsigned char* record, int32_t recordSize) {
  for (size_t i = 0; i < kGuard; ++i)
    QUORVI_FUZZ_CHECK(record[recordSize + i] == 0xA5, "a record stays within its size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int32_t kind = 0; kind <= 12; ++kind) {
    const int32_t recordSize = UMLRecordSize(kind);
    // Storage aligned for the record's doubles, then the guard.
    std::vector<double> storage((static_cast<size_t>(recordSize) + kGuard) / sizeof(double) + 1);
    unsigned char* record = reinterpret_cast<unsigned char*>(storage.data());
    std::memset(record + recordSize, 0xA5, kGuard);
    const int read = UMLTextToRecord(record, text.c_str(), kind);
    QUORVI_FUZZ_CHECK(read == (recordSize > 0 ? 1 : 0), "records are read for their kinds only");
    CheckGuard(record, recordSize);
    char* out = UMLRecordToText(record, kind);
    if (recordSize > 0) {
      QUORVI_FUZZ_CHECK(out != nullptr, "a record gives its text");
      (void)UMLTextToRecord(record, out, kind);
      CheckGuard(record, recordSize);
    }
    std::free(out);
  }
  return 0;
}
