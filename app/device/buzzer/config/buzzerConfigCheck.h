// The check a buzzer device makes of every configuration it takes: at
// creation and at each replacement. Shared by the device and by the hosts
// that check a file before they hand it over, so both refuse the same
// files with the same status.
#ifndef QUORVI_APP_DEVICE_BUZZER_CONFIG_BUZZERCONFIGCHECK_H_
#define QUORVI_APP_DEVICE_BUZZER_CONFIG_BUZZERCONFIGCHECK_H_

#include <string>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"

namespace quorvi {
namespace buzzer {

// "timeout" an integer or bool, "comstr", "name" and "id" present (of any
// type); else InvalidArgument "Config timeout|comstr|name|id".
inline Status checkBuzzerConfig(const BSONObject& config) {
  int timeout = 0;
  std::string text;
  if (!getValue(timeout, "timeout", config) || !getValue(text, "comstr", config, false) ||
      !getValue(text, "name", config, false) || !getValue(text, "id", config, false)) {
    return Status::InvalidArgument("Config timeout|comstr|name|id");
  }
  return Status::OK();
}

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_CONFIG_BUZZERCONFIGCHECK_H_
