// Runs one piece of the program on a fresh virtual PC-98, for tests of that piece.
#pragma once

#include <functional>
#include <memory>

#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "tests/support/hex.h"

// The machine after the body ran on it (kept, so that what the body left on its heap stays).
// The body may capture what it likes: the machine calls it once, from inside the run.
std::unique_ptr<pc98::Machine> run_piece(const std::function<void()>& body,
                                         const pc98::Scenario& scenario = {});
