// Whole-process measurement of a profile open, for scripts/bench-profile.sh:
//   xconfig_probe write FILE      writes the benchmark profile to FILE
//   xconfig_probe xconfig FILE    opens FILE as a profile (mode 1)
//   xconfig_probe inih FILE       parses FILE with inih's ini_parse
// After the work it prints one line: the process's CPU time in
// microseconds, its minor page faults, its peak memory above what it had at
// start-up in kilobytes, and the heap the parsed result holds in kilobytes
// (for xconfig the open profile; inih keeps nothing):
// "cpu_us=... minflt=... mem_kb=... heap_kb=...".
#include <ini.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xconfig_benchfile.h"

namespace {

int CountPair(void* user, const char*, const char*, const char*) {
  ++*static_cast<long*>(user);
  return 1;
}

int Usage() {
  std::fprintf(stderr, "usage: xconfig_probe write|xconfig|inih FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string what = argv[1];
  const char* path = argv[2];
  if (what == "write") {
    const std::string text = quorvi::bench::benchProfileText();
    FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
      std::fprintf(stderr, "xconfig_probe: cannot write %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
  }
  struct rusage start;
  getrusage(RUSAGE_SELF, &start);
  const struct mallinfo2 heap_before = mallinfo2();
  size_t heap = 0;
  if (what == "xconfig") {
    XCONFIG* profile = XCfgCreate(path, 1);
    if (profile == nullptr) {
      std::fprintf(stderr, "xconfig_probe: cannot open %s as a profile\n", path);
      return 1;
    }
    const struct mallinfo2 heap_open = mallinfo2();
    heap = (heap_open.uordblks + heap_open.hblkhd) - (heap_before.uordblks + heap_before.hblkhd);
    XCfgDestroy(&profile);
  } else if (what == "inih") {
    long pairs = 0;
    if (ini_parse(path, CountPair, &pairs) != 0) {
      std::fprintf(stderr, "xconfig_probe: inih cannot parse %s\n", path);
      return 1;
    }
  } else {
    return Usage();
  }
  struct rusage end;
  getrusage(RUSAGE_SELF, &end);
  const long cpu_us = (end.ru_utime.tv_sec + end.ru_stime.tv_sec) * 1000000L +
                      end.ru_utime.tv_usec + end.ru_stime.tv_usec;
  std::printf("cpu_us=%ld minflt=%ld mem_kb=%ld heap_kb=%zu\n", cpu_us, end.ru_minflt,
              end.ru_maxrss - start.ru_maxrss, heap / 1024);
  return 0;
}
