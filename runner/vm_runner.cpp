// Runs the program once on the virtual PC-98 from a scenario file and prints the report.
#include <iostream>
#include <string>

#include "pc98/machine.h"
#include "pc98/report.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"

int main(int argc, char** argv) {
  const std::string name = std::string(argv[0]).substr(std::string(argv[0]).find_last_of('/') + 1);
  if (argc != 2) {
    std::cerr << "usage: " << name << " SCENARIO\n";
    return 2;
  }
  pc98::Scenario scenario;
  std::string error;
  if (!pc98::read_scenario(argv[1], scenario, error)) {
    std::cerr << name << ": " << error << "\n";
    return 2;
  }
  pc98::ScenarioRun scenario_run(scenario);
  pc98::Machine& machine = scenario_run.machine;
  run_on_virtual_pc98(machine);
  std::cout << pc98::report(machine);
  return 0;
}
