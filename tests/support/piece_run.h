// Runs one piece of the program on a fresh virtual PC-98, for tests of that piece.
#pragma once

#include <functional>
#include <memory>

#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "tests/support/hex.h"

// The machine after the body ran on it, with the scenario's parts (kept, so that what the body
// left on its heap stays): piece->console() reads the machine.
class PieceRun {
 public:
  explicit PieceRun(std::unique_ptr<pc98::ScenarioRun> run) : run_(std::move(run)) {}
  pc98::Machine* operator->() const { return &run_->machine; }

 private:
  std::unique_ptr<pc98::ScenarioRun> run_;
};

// The body may capture what it likes: the machine calls it once, from inside the run.
PieceRun run_piece(const std::function<void()>& body, const pc98::Scenario& scenario = {});
