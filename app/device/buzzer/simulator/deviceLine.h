// For tests: the device's side of a simulated unit's line, opened through
// the serial port layer with the unit's comstr.
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_DEVICELINE_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_DEVICELINE_H_

#include <cstdint>
#include <string>

#include "assets/lib/serial/comstr.h"
#include "assets/lib/serial/xplport.h"

namespace quorvi {
namespace buzzer {

class DeviceLine {
 public:
  explicit DeviceLine(const std::string& comstr) {
    XPLDCB dcb;
    if (XPLBuildDCB(comstr.c_str(), &dcb, nullptr) == 1) handle_ = XPLOpenNoTrace(&dcb, 128);
  }
  ~DeviceLine() { XPLClose(handle_); }
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  bool ok() const { return handle_ > 0; }
  bool write(uint8_t byte) { return XPLWrite(handle_, &byte, 1) == 1; }
  // Sends one byte; the answer, -1 when none came within the time-out, -2
  // when the write failed.
  int exchange(uint8_t byte, uint32_t timeoutMs = 500) {
    if (!write(byte)) return -2;
    return read(timeoutMs);
  }
  // One byte, or -1 after the time-out.
  int read(uint32_t timeoutMs) {
    uint8_t answer = 0;
    return XPLGetCharTimeout(handle_, &answer, timeoutMs) == 1 ? answer : -1;
  }

 private:
  int32_t handle_ = 0;
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_DEVICELINE_H_
