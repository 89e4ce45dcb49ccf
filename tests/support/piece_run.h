// Runs one piece of the program on a fresh virtual PC-98, for tests of that piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "tests/support/hex.h"

// The machine after the body ran on it (kept, so that what the body left on its heap stays).
std::unique_ptr<pc98::Machine> run_piece(void (*body)(), const pc98::Scenario& scenario = {});
