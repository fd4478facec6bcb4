#include "tools/buzzerhost/deviceRegistry.h"

#include <list>
#include <mutex>

namespace quorvi {
namespace buzzerhost {

namespace {

std::mutex g_mutex;
// A list keeps the entries in place, so pointers handed out stay valid.
std::list<DeviceType> g_types;
const DeviceType* g_last = nullptr;

DeviceType* find(const std::string& name) {
  for (DeviceType& type : g_types) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

}  // namespace

const DeviceType* findDeviceType(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return find(name);
}

const DeviceType* lastRegisteredType() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_last;
}

}  // namespace buzzerhost
}  // namespace quorvi

// Registers (or re-registers, when a module is initialised again) a device
// type. 0 on success, -1 for a missing name or function.
extern "C" int RegisterDevice(const char* pszType, quorvi::CreateDeviceFunc create,
                              quorvi::DestroyDeviceFunc destroy) {
  using namespace quorvi::buzzerhost;
  if (pszType == nullptr || *pszType == '\0' || create == nullptr || destroy == nullptr) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  DeviceType* type = find(pszType);
  if (type == nullptr) {
    g_types.push_back(DeviceType());
    type = &g_types.back();
    type->name = pszType;
  }
  type->create = create;
  type->destroy = destroy;
  g_last = type;
  return 0;
}
