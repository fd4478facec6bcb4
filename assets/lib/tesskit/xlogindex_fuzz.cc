// Fuzz target: log files. The input is a log file (a header line, then
// lines starting with "MM/DD/YYYY,hh:mm:ss"); it is read line by line,
// indexed by day, and searched for stamps taken from its own lines and for
// a few fixed ones. A line found must start where a line of the file starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xlogindex.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::rewind(f);

  std::vector<std::string> stamps = {"01/02/2024,10:00:05", "12/31/1999,23:59:59",
                                     "00/00/0000,00:00:00", "13/45/2024,25:61:61", ""};
  char line[LOG_LINE_SIZE];
  for (int n = 0; n < 64; ++n) {
    const int got = LogReadLine(f, line, sizeof line);
    QUORVI_FUZZ_CHECK(got >= 0 && got < static_cast<int>(sizeof line), "a line fits its buffer");
    QUORVI_FUZZ_CHECK(std::strlen(line) <= static_cast<size_t>(got), "the line is terminated");
    if (got == 0 && std::feof(f)) break;
    if (n > 0 && got >= 19) stamps.push_back(std::string(line, 19));
  }
  // A tiny buffer cuts every line.
  std::rewind(f);
  char tiny[2];
  (void)LogReadLine(f, tiny, sizeof tiny);
  QUORVI_FUZZ_CHECK(std::strlen(tiny) <= 1, "a cut line fits a tiny buffer");

  XMEMLIST* index = LogIndexBuild(f);
  if (index != nullptr) {
    for (const std::string& s : stamps) {
      LogLineRef ref;
      for (int (*find)(XMEMLIST*, const char*, LogLineRef*) :
           {LogIndexFind, LogIndexFindFromEnd, LogIndexFindFromStart}) {
        if (!find(index, s.c_str(), &ref)) continue;
        QUORVI_FUZZ_CHECK(ref.length >= 0 && static_cast<size_t>(ref.length) <= size + 1,
                          "a found line lies within the file");
        QUORVI_FUZZ_CHECK(std::fsetpos(f, &ref.position) == 0, "a found line can be reached");
        const long at = std::ftell(f);
        QUORVI_FUZZ_CHECK(at >= 0 && static_cast<size_t>(at) <= size,
                          "a found line starts in the file");
        QUORVI_FUZZ_CHECK(at == 0 || data[at - 1] == '\n', "a found line starts after a line feed");
      }
    }
    LogIndexFree(index);
  }
  std::fclose(f);
  return 0;
}
