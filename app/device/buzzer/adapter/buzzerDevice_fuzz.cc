// Fuzz target: the device configuration file. The input is the JSON file a
// creation document names; the device loads and checks it. A configuration
// the device takes is saved the way a replacement saves it, and the saved
// file must load and check again as the same configuration, so that no
// configuration can make the next start fail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsoncheck.h"
#include "app/common/document/bsonfile.h"
#include "app/device/buzzer/adapter/buzzerDevice.h"
#include "testing/fuzz_check.h"
#include "testing/temp_dir.h"

namespace {

const quorvi::testing::TempDir& Dir() {
  static const quorvi::testing::TempDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      Dir().Write("config.json", std::string(reinterpret_cast<const char*>(data), size));
  quorvi::BSONBuilder args;
  args.appendString("cfgfile", path);
  quorvi::BSONObject config;
  bool taken = false;
  {
    quorvi::buzzer::BuzzerDevice device;
    taken = device.loadConfig(args.toObject(false)).ok();
  }
  if (!taken || !quorvi::loadJSON(path, &config).ok()) return 0;
  QUORVI_FUZZ_CHECK(quorvi::buzzer::BuzzerDevice::checkConfig(config).ok(),
                    "a taken configuration checks");
  const std::string saved = Dir().File("saved.json");
  if (!quorvi::saveJSON(saved, config).ok()) return 0;
  quorvi::BSONObject back;
  QUORVI_FUZZ_CHECK(quorvi::loadJSON(saved, &back).ok(), "a saved configuration loads",
                    config.toJSON());
  QUORVI_FUZZ_CHECK(quorvi::internal::sameDocument(config.document().get(), back.document().get()),
                    "a saved configuration loads as the one saved", config.toJSON());
  QUORVI_FUZZ_CHECK(quorvi::buzzer::BuzzerDevice::checkConfig(back).ok(),
                    "a saved configuration checks");
  quorvi::BSONBuilder again;
  again.appendString("cfgfile", saved);
  quorvi::buzzer::BuzzerDevice device;
  QUORVI_FUZZ_CHECK(device.loadConfig(again.toObject(false)).ok(),
                    "a saved configuration starts a device");
  return 0;
}
