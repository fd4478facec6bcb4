// Fuzz target: profiles in every mode, plain and scrambled, with reads,
// writes and write-backs. The input holds the mode, the file and a list of
// writes; after every few writes the profile is closed and opened again,
// and each accepted write must read back as it did, with no other key moved
// (profile_promise_testutil.h); a scrambled profile saved as a plain file
// must read there as it does.
//
// Input: byte 0 the mode (1 to 14), byte 1 how the file is stored (bit 0:
// scramble the file text for the scrambled modes), bytes 2 and 3 the file
// length (little-endian), the file, then writes: a byte choosing topic (low
// four bits) and key (high four bits) from fixed lists, a length byte (low
// four bits) and that many value bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/lib/tesskit/profile_promise_testutil.h"
#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"
#include "testing/fuzz_check.h"
#include "testing/temp_dir.h"

namespace {

const quorvi::testing::TempDir& Dir() {
  static const quorvi::testing::TempDir dir;
  return dir;
}

const std::vector<std::string> kTopics = {
    "A",  "a", "a b",           "ab", "B",  "T",  "1",    "x;y",
    "#t", "n", "@$tmp_topic$@", "[A", "A]", " A", "t\tb", ""};
const std::vector<std::string> kKeys = {"k",
                                        "K",
                                        "j",
                                        "1",
                                        "42",
                                        "a#b",
                                        "x",
                                        "@$tmp_key$@00000",
                                        "@$tmp_key$@00001",
                                        "",
                                        "k k",
                                        " k",
                                        "k=",
                                        ";k",
                                        "#",
                                        "@$TMP_KEY$@00002"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t mode = data[0] % XCFG_MAX_MODE + 1;
  const bool encode = (data[1] & 1) != 0 && (XCfgModeOptions(mode) & XCFG_SCRAMBLED) != 0;
  size_t length = static_cast<size_t>(data[2]) | static_cast<size_t>(data[3]) << 8;
  size_t at = 4;
  length = std::min(length, size - at);
  std::string content(reinterpret_cast<const char*>(data + at), length);
  at += length;
  // A file line spelled like the engine's own markers is written back
  // without its marker (the save drops a temporary key prefix and the
  // temporary topic line wherever they stand): such files are left out.
  std::string upper = content;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("@$TMP_KEY$@") != std::string::npos ||
      upper.find("[@$TMP_TOPIC$@]") != std::string::npos)
    return 0;
  if (encode) content = quorvi::testing::ScrambledBytes(content);
  const std::string path = Dir().Write("p.ini", content);

  quorvi::testing::ProfilePromise p(path, mode);
  if (!p.Open()) return 0;
  for (const std::string& t : kTopics)
    for (const std::string& k : kKeys) p.Watch(t, k);
  int writes = 0;
  while (at + 2 <= size && writes < 48) {
    const std::string& topic = kTopics[data[at] & 15];
    const std::string& key = kKeys[data[at] >> 4];
    const size_t n = std::min<size_t>(data[at + 1] & 15, size - at - 2);
    std::string value(reinterpret_cast<const char*>(data + at + 2), n);
    at += 2 + n;
    const std::string failure = p.Write(topic, key, value);
    QUORVI_FUZZ_CHECK(failure.empty(), "a profile write keeps its promise", failure);
    if (++writes % 6 == 0) {
      const std::string reopened = p.Reopen();
      QUORVI_FUZZ_CHECK(reopened.empty(), "writes read back after the write-back", reopened);
    }
  }
  if (XCfgModeOptions(mode) & XCFG_SCRAMBLED) {
    // The same mode for a plain file reads the same, or the save is refused.
    const std::string plain = p.SaveAsAgrees(mode - 2);
    QUORVI_FUZZ_CHECK(plain.empty(), "a plain copy reads as the scrambled profile", plain);
  }
  const std::string reopened = p.Reopen();
  QUORVI_FUZZ_CHECK(reopened.empty(), "writes read back after the write-back", reopened);
  return 0;
}
