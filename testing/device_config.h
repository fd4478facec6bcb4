// The text of a buzzer device's configuration file, for tests that give a
// host or a device one unit to poll.
#ifndef QUORVI_TESTING_DEVICE_CONFIG_H_
#define QUORVI_TESTING_DEVICE_CONFIG_H_

#include <cstdint>
#include <string>

namespace quorvi {
namespace testing {

// One unit's configuration: id is the JSON text of its "id" (any type),
// timeoutMs its answer time-out, comstr its port and line settings, relay
// the relay output it starts with.
inline std::string DeviceConfigText(const std::string& name, const std::string& id = "1",
                                    int32_t timeoutMs = 300,
                                    const std::string& comstr = "/dev/ttyS1:9600,N,8,1",
                                    int32_t relay = 0) {
  return "{\"timeout\": " + std::to_string(timeoutMs) + ", \"comstr\": \"" + comstr +
         "\", \"name\": \"" + name + "\", \"id\": " + id +
         ", \"highfreq\": 0, \"relais\": " + std::to_string(relay) + ", \"mute\": 0, \"alarm\": 0}";
}

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_DEVICE_CONFIG_H_
