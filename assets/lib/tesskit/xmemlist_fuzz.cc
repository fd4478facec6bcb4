// Fuzz target: memory-list files. The input is loaded as a file (a regular
// file, and a stream that cannot tell its length); a list that loads is
// saved again and must give back the same bytes it was read from.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/lib/tesskit/xmemlist.h"
#include "testing/fuzz_check.h"

namespace {

std::string Saved(XMEMLIST* list) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return std::string();
  QUORVI_FUZZ_CHECK(XMemListSave(f, list) == 1, "a loaded list saves");
  std::string bytes(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  const size_t n = std::fread(&bytes[0], 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(n);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::rewind(f);
  XMEMLIST list{};
  const int loaded = XMemListLoad(f, &list);
  std::fclose(f);
  if (loaded == 1) {
    const std::string saved = Saved(&list);
    const std::string input(reinterpret_cast<const char*>(data), size);
    QUORVI_FUZZ_CHECK(saved.size() <= input.size() && input.compare(0, saved.size(), saved) == 0,
                      "a loaded list saves as the bytes it was read from");
  } else {
    QUORVI_FUZZ_CHECK(XMemListGetCount(&list) == 0, "a failed load leaves the list empty");
  }
  XMemListFree(&list);

  // The same bytes through a pipe: the header cannot be checked against a
  // length there, and the load must still not reserve what it cannot read.
  int fds[2];
  if (size <= 65536 && pipe(fds) == 0) {
    const ssize_t written = write(fds[1], data, size);
    close(fds[1]);
    FILE* p = fdopen(fds[0], "rb");
    if (p != nullptr) {
      XMEMLIST piped{};
      const int pipedLoad = XMemListLoad(p, &piped);
      QUORVI_FUZZ_CHECK(written != static_cast<ssize_t>(size) || pipedLoad == loaded,
                        "a pipe loads as the file does");
      XMemListFree(&piped);
      std::fclose(p);
    } else {
      close(fds[0]);
    }
  }
  return 0;
}
