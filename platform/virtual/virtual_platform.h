// The program's platform services answered by the virtual PC-98.
#pragma once

#include "pc98/machine.h"

// Runs the program once on the machine, from its command tail to its end.
void run_on_virtual_pc98(pc98::Machine& machine);

// Runs a piece of the program instead, for tests of that piece: body calls the program's own
// operations, and the run ends when body returns or the program ends its process.
void run_on_virtual_pc98(pc98::Machine& machine, void (*body)());
