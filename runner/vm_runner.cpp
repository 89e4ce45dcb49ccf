// Runs the program once on the virtual PC-98 from a scenario file and prints the report.
#include <fstream>
#include <iostream>
#include <sstream>

#include "pc98/machine.h"
#include "pc98/report.h"
#include "pc98/scenario.h"
#include "platform/virtual/virtual_platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " SCENARIO\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  pc98::Scenario scenario;
  std::string error;
  if (!pc98::parse_scenario(text.str(), scenario, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 2;
  }
  pc98::Machine machine(scenario);
  run_on_virtual_pc98(machine);
  std::cout << pc98::report(machine);
  return 0;
}
