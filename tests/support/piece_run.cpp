#include "tests/support/piece_run.h"

#include "pc98/report.h"
#include "platform/virtual/virtual_platform.h"

std::unique_ptr<pc98::Machine> run_piece(void (*body)(), const pc98::Scenario& scenario) {
  auto machine = std::make_unique<pc98::Machine>(scenario);
  run_on_virtual_pc98(*machine, body);
  return machine;
}
