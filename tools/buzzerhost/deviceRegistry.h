// The host's table of device types, filled by the modules it loads through
// RegisterDevice (exported by the host program).
#ifndef QUORVI_TOOLS_BUZZERHOST_DEVICEREGISTRY_H_
#define QUORVI_TOOLS_BUZZERHOST_DEVICEREGISTRY_H_

#include <string>

#include "app/device/device.h"

namespace quorvi {
namespace buzzerhost {

struct DeviceType {
  std::string name;
  CreateDeviceFunc create = nullptr;
  DestroyDeviceFunc destroy = nullptr;
};

// The registered type of that name, or null.
const DeviceType* findDeviceType(const std::string& name);
// The most recently registered type, or null when none was.
const DeviceType* lastRegisteredType();

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_DEVICEREGISTRY_H_
