// Picks and makes a simulated unit from one text, as the programs take it:
// "script:FILE.q[,NAME=VALUE...]" for a scripted unit, otherwise the plain
// unit's settings (parseAlarmUnitBehaviour).
#ifndef QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATION_H_
#define QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATION_H_

#include <memory>
#include <string>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "app/device/buzzer/simulator/simulatedUnit.h"
#include "app/device/buzzer/simulator/unitScript.h"

namespace quorvi {
namespace buzzer {

struct Simulation {
  bool scripted = false;
  AlarmUnitBehaviour behaviour;  // !scripted
  UnitScript script;             // scripted: read once, run by every unit
};

// False with a message for bad settings or a script that cannot be read.
bool parseSimulation(const std::string& text, Simulation* pSimulation, std::string* pError);

// A new unit; check its ok().
std::unique_ptr<SimulatedUnit> makeSimulatedUnit(const Simulation& simulation);

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_SIMULATOR_SIMULATION_H_
