// Fuzz target: the shared-memory directory ("sharedId,offset|...") as a
// UPS program may leave it in its segment. The input stands for the segment;
// every shared id the directory names, and a few others, are looked up, and
// an address found must lie inside the segment.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/lib/valtable/upsdb.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A copy of its own, so that a read past the segment's end is seen.
  const std::vector<uint8_t> segment(data, data + size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<int32_t> ids = {0, 1, -1, 7, 2147483647};
  for (size_t at = 0; at < text.size() && ids.size() < 64;) {
    ids.push_back(static_cast<int32_t>(std::strtol(text.substr(at, 12).c_str(), nullptr, 10)));
    const size_t bar = text.find('|', at);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  const uint8_t* start = segment.data();
  for (int32_t id : ids) {
    for (uint32_t bound : {static_cast<uint32_t>(size), static_cast<uint32_t>(size / 2)}) {
      const void* found = UpsDbFindSharedBounded(start, bound, id);
      if (found == nullptr) continue;
      const uint8_t* p = static_cast<const uint8_t*>(found);
      QUORVI_FUZZ_CHECK(p >= start && p < start + bound,
                        "a shared id's address lies in the segment");
    }
  }
  return 0;
}
