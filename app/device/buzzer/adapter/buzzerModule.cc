// The module's exports: the entry points a device-service host looks up by
// name after loading the library. Nothing else leaves the library.
#include "app/device/buzzer/adapter/buzzerDevice.h"

#define BUZZER_EXPORT __attribute__((visibility("default")))

extern "C" {

BUZZER_EXPORT const char* PluginDisplayName = quorvi::buzzer::kDisplayName;

BUZZER_EXPORT quorvi::IDevice* CreateBuzzerDevice(const quorvi::BSONObject& args,
                                                  quorvi::Status* pStatus,
                                                  ITraceProvider* pTraceProvider) {
  try {
    return quorvi::buzzer::createBuzzerDevice(args, pStatus, pTraceProvider);
  } catch (...) {
    // Nothing may unwind into the host.
    if (pStatus != nullptr) *pStatus = quorvi::Status::OutOfMemory("CreateDevice failed");
    return nullptr;
  }
}

BUZZER_EXPORT void DestroyBuzzerDevice(quorvi::IDevice* device) {
  quorvi::buzzer::destroyBuzzerDevice(device);
}

BUZZER_EXPORT int PluginInit() {
  RegisterDevice(quorvi::buzzer::kTypeName, &CreateBuzzerDevice, &DestroyBuzzerDevice);
  return 0;
}

}  // extern "C"
