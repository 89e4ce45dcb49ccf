#include "tests/support/piece_run.h"

#include "platform/virtual/virtual_platform.h"

namespace {

// The machine starts a plain function; this one runs the body of the piece in progress.
const std::function<void()>* piece = nullptr;
void run_the_piece() { (*piece)(); }

}  // namespace

PieceRun run_piece(const std::function<void()>& body, const pc98::Scenario& scenario) {
  auto run = std::make_unique<pc98::ScenarioRun>(scenario);
  piece = &body;
  run_on_virtual_pc98(run->machine, run_the_piece);
  piece = nullptr;
  return PieceRun(std::move(run));
}
