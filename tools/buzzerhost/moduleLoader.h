// Loads a device module: dlopen, the entry points, PluginInit and the
// device type it registered. The module stays loaded (it has no unload
// hook).
#ifndef QUORVI_TOOLS_BUZZERHOST_MODULELOADER_H_
#define QUORVI_TOOLS_BUZZERHOST_MODULELOADER_H_

#include <string>

#include "tools/buzzerhost/deviceRegistry.h"

namespace quorvi {
namespace buzzerhost {

struct LoadedModule {
  const DeviceType* type = nullptr;  // the type PluginInit registered
  std::string displayName;           // PluginDisplayName; empty when there is none
  bool hasDisplayName = false;
  int initResult = 0;  // what PluginInit returned
};

// False with the reason when the module cannot be loaded or is not a
// device module.
bool loadModule(const std::string& path, LoadedModule* pModule, std::string* pError);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_MODULELOADER_H_
