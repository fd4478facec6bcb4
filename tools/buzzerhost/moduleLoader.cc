/*
 * Opens a device module, checks its entry points, runs its initialiser and describes it in a
 * LoadedModule; on failure it sets the error text and leaves the caller's module untouched.
 */
#include "tools/buzzerhost/moduleLoader.h"

#include <dlfcn.h>

#include "app/device/device.h"

namespace quorvi {
namespace buzzerhost {

bool loadModule(const std::string& path, LoadedModule* pModule, std::string* pError) {
  // RTLD_NOW makes an unresolved function fail here, not at a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *pError = "cannot load module: " + std::string(why != nullptr ? why : path);
    return false;
  }
  PluginInitFunc init = reinterpret_cast<PluginInitFunc>(dlsym(handle, "PluginInit"));
  const char* const* displayName =
      static_cast<const char* const*>(dlsym(handle, "PluginDisplayName"));
  if (init == nullptr || dlsym(handle, "CreateBuzzerDevice") == nullptr ||
      dlsym(handle, "DestroyBuzzerDevice") == nullptr) {
    *pError = path + " is not a device module (entry points missing)";
    return false;
  }
  LoadedModule module;
  // The result is handed on, not judged here.
  module.initResult = init();
  module.type = lastRegisteredType();
  if (module.type == nullptr) {
    *pError = path + " registered no device type";
    return false;
  }
  // The name is optional: the symbol, or the pointer it holds, may be null.
  module.hasDisplayName = displayName != nullptr && *displayName != nullptr;
  if (module.hasDisplayName) module.displayName = *displayName;
  *pModule = module;
  return true;
}

}  // namespace buzzerhost
}  // namespace quorvi
