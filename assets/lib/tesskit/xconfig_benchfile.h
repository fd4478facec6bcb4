// The profile the profile benchmarks open: 200 topics of 99 key lines of 52
// bytes each, 20,000 lines and about 1 MB in all.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_BENCHFILE_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_BENCHFILE_H_

#include <cstdio>
#include <string>

namespace quorvi {
namespace bench {

constexpr int kProfileTopics = 200;
constexpr int kProfileKeysPerTopic = 99;

inline std::string benchProfileText() {
  std::string text;
  char line[128];
  for (int t = 0; t < kProfileTopics; ++t) {
    std::snprintf(line, sizeof line, "[Section%03d]\n", t);
    text += line;
    for (int k = 0; k < kProfileKeysPerTopic; ++k) {
      std::snprintf(line, sizeof line, "Key%02d = value of key %02d in topic %03d, padded to 52\n",
                    k, k, t);
      text += line;
    }
  }
  return text;
}

}  // namespace bench
}  // namespace quorvi

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_BENCHFILE_H_
