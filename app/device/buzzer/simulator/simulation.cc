/*
 * Reads one text into a Simulation, script file included, from which units can then be made
 * without parsing again.
 */
#include "app/device/buzzer/simulator/simulation.h"

#include "app/device/buzzer/simulator/scriptedUnit.h"

namespace quorvi {
namespace buzzer {

namespace {

const char kScriptPrefix[] = "script:";

}  // namespace

bool parseSimulation(const std::string& text, Simulation* pSimulation, std::string* pError) {
  // Filled locally first, so *pSimulation stays unchanged on failure.
  Simulation simulation;
  if (text.rfind(kScriptPrefix, 0) == 0) {
    simulation.scripted = true;
    // sizeof counts the closing NUL, hence the minus 1: "script:a.q,N=1" hands on "a.q,N=1".
    if (!loadUnitScript(text.substr(sizeof kScriptPrefix - 1), &simulation.script, pError)) {
      return false;
    }
  } else if (!parseAlarmUnitBehaviour(text, &simulation.behaviour, pError)) {
    return false;
  }
  *pSimulation = simulation;
  return true;
}

std::unique_ptr<SimulatedUnit> makeSimulatedUnit(const Simulation& simulation) {
  if (simulation.scripted) return std::make_unique<ScriptedUnit>(simulation.script);
  return std::make_unique<AlarmUnit>(simulation.behaviour);
}

}  // namespace buzzer
}  // namespace quorvi
