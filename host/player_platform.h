// The program's platform services answered by the live machine of the Linux player.
#pragma once

#include "host/live_machine.h"

// Runs the program on the machine, from its command tail to its end; does not return.
[[noreturn]] void run_on_live_machine(host::LiveMachine& machine);
