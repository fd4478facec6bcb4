// Fuzz target: definition profiles. The input is a definition profile
// (byte 0 chooses plain mode 1 or scrambled mode 3); its models are looked
// up and read with their per-model topics, variables and functions, and each
// model is exported into a writable profile. An export that succeeds must
// leave a target in which the model is found again after the write-back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/lib/tesskit/profile_promise_testutil.h"
#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xdeffile.h"
#include "testing/fuzz_check.h"
#include "testing/temp_dir.h"

namespace {

// The directory is made on the first call and shared by every later input, so a file written for
// one input is still there for the next.
const quorvi::testing::TempDir& Dir() {
  static const quorvi::testing::TempDir dir;
  return dir;
}

struct DefCloser {
  void operator()(XDEFFILE* d) const { XDefClose(d); }
};
using Def = std::unique_ptr<XDEFFILE, DefCloser>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Only bit 0 of the byte counts: 0x02 reads plain, 0x03 scrambled.
  const bool scrambled = (data[0] & 1) != 0;
  std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  // The input stays plain text and is scrambled here, so mutations act on readable profile lines
  // in both modes.
  if (scrambled) content = quorvi::testing::ScrambledBytes(content);
  const std::string path = Dir().Write("models.def", content);
  Def d(XDefOpen(path.c_str(), scrambled ? 3 : 1));
  if (!d) return 0;

  std::vector<char> line(XDEF_LINE_SIZE);
  char field[XDEF_FIELD_SIZE];
  std::vector<std::string> models;
  const int32_t count = std::min<int32_t>(XDefCountUps(d.get()), 8);
  for (int32_t i = 0; i < count; ++i) {
    if (!XDefGetLine(d.get(), line.data(), "UPS", i)) continue;
    // A line without field 0 is skipped, so positions in models can differ from line indexes.
    if (XDefGetField(field, sizeof field, line.data(), 0)) models.push_back(field);
    XDefUps ups;
    (void)XDefGetUps(d.get(), &ups, i);
  }
  for (const std::string& m : models) {
    // Two lines may carry the same name and the lookup may answer with the other one, so only a
    // found index is asked for, not a particular one.
    QUORVI_FUZZ_CHECK(XDefFindUps(d.get(), m.c_str()) >= 0, "a listed model is found by its name",
                      m);
    for (int32_t f = XDEF_FIELD_PAIRS; f <= XDEF_FIELD_COUNTED; ++f) {
      const int32_t lines = std::min<int32_t>(XDefCountUpsTopic(d.get(), m.c_str(), f), 8);
      for (int32_t n = 0; n < lines; ++n)
        (void)XDefGetUpsTopicLine(d.get(), line.data(), n, m.c_str(), f);
    }
    XDefEvent event;
    (void)XDefGetEvent(d.get(), &event, 0, m.c_str());
    XDefPair pair;
    (void)XDefGetPair(d.get(), &pair, 0, m.c_str());
  }
  XDefVariable variable;
  // The first lookup by id builds the object's own copies of the variable lines; the later ones
  // search those.
  for (int32_t id : {0, 1, 2, 3, -1}) (void)XDefGetVariableById(d.get(), &variable, id);
  const int32_t functions = std::min<int32_t>(XDefCountFunctions(d.get(), "FUNCTIONS"), 8);
  XDefFunction function;
  for (int32_t n = 0; n < functions; ++n) (void)XDefGetFunction(d.get(), &function, n, "FUNCTIONS");
  char text[256];
  (void)XDefGetVersionText(d.get(), text, sizeof text);
  XDefFileVersion version;
  (void)XDefGetVersion(d.get(), &version);

  for (size_t i = 0; i < models.size() && i < 3; ++i) {
    const std::string target = Dir().File("export.ini");
    // A target left by an earlier export could already hold the model and hide a missing line.
    std::remove(target.c_str());
    XCONFIG* t = XCfgCreate(target.c_str(), 2);
    if (t == nullptr) continue;
    const int exported = XDefExport(d.get(), t, 0xFFFFFFFFu, models[i].c_str(), 0);
    // The target is destroyed before the result is looked at, so a failed export releases it too.
    QUORVI_FUZZ_CHECK(XCfgDestroy(&t) == 1, "the export target is written back");
    if (exported != 1) continue;
    Def back(XDefOpen(target.c_str(), 1));
    QUORVI_FUZZ_CHECK(back != nullptr, "an export target opens as a definition profile");
    QUORVI_FUZZ_CHECK(XDefFindUps(back.get(), models[i].c_str()) >= 0,
                      "an exported model is found in the target", models[i]);
  }
  return 0;
}
