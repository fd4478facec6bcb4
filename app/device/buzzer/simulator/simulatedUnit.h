// What a host needs of any simulated alarm unit, plain or scripted: the
// pseudo-terminal to point a comstr at, the notes a script wrote and whether
// the unit has stopped on its own (asked, or told at once). Also the --simulate text that picks
// one.
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATEDUNIT_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATEDUNIT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvi {
namespace buzzer {

// A note a unit's program wrote, with the milliseconds since the unit started.
struct UnitNote {
  int32_t ms;
  std::string text;
};

class SimulatedUnit {
 public:
  virtual ~SimulatedUnit() = default;
  // The pseudo-terminal opened.
  virtual bool ok() const = 0;
  // Its slave side, e.g. "/dev/pts/3".
  virtual const std::string& path() const = 0;
  std::string comstr(const std::string& params = "9600,N,8,1") const {
    return path() + ":" + params;
  }
  // The notes written since the last call.
  virtual std::vector<UnitNote> takeNotes() { return {}; }
  // True once the unit's program has failed, with the interpreter's report.
  virtual bool failed(std::string* /*pReport*/) const { return false; }
  // onFailed runs once when the unit's program fails: on the unit's thread,
  // or at once when it has failed already. The unit must go before what
  // onFailed uses.
  virtual void setOnFailed(std::function<void()> onFailed) { (void)onFailed; }
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATEDUNIT_H_
