// Test helper: writes a definition profile, stored scrambled as definition
// profiles are, from its plain text.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_DEFPROFILE_TESTUTIL_H_
#define QUORVI_ASSETS_LIB_VALTABLE_DEFPROFILE_TESTUTIL_H_

#include <string>

#include "assets/lib/tesskit/xconfig.h"
#include "testing/temp_dir.h"

namespace valtable_testing {

// The path of the scrambled profile, empty when it could not be written.
inline std::string WriteDefProfile(const quorvi::testing::TempDir& dir, const std::string& name,
                                   const std::string& plainText) {
  const std::string plain = dir.Write(name + ".plain", plainText);
  const std::string path = dir.File(name);
  XCONFIG* profile = XCfgCreate(plain.c_str(), 1);
  if (profile == nullptr) return std::string();
  const int saved = XCfgSaveAs(profile, path.c_str(), 3);
  XCfgDestroy(&profile);
  return saved ? path : std::string();
}

// A model TESTUPS whose info list (field 15) is topic INFOIDS and whose value
// list (field 16) is topic VALUEIDS, with the variables given as
// "id|name|x|TYPE|count" lines.
inline std::string ModelProfile(const std::string& infoIds, const std::string& valueIds,
                                const std::string& variables) {
  return "[UPS]\n"
         "\"TESTUPS\"|1|A|3|4|0x10|6|1.0|2.0|3.0|4|5|6|7|PAIRS|INFOIDS|VALUEIDS\n"
         "[INFOIDS]\n" +
         infoIds + "[VALUEIDS]\n" + valueIds + "[VARIABLEN]\n" + variables;
}

}  // namespace valtable_testing

#endif  // QUORVI_ASSETS_LIB_VALTABLE_DEFPROFILE_TESTUTIL_H_
