// How a machine is set up to be played live, the same in every home: the program started from
// drive A: with the arguments given, no log (nobody reads one, and it would grow for as long as
// the home plays), the key buffer as the BIOS's, and no limit to the program's calls (a
// performance may last for hours).
#pragma once

#include <string>
#include <vector>

#include "pc98/machine.h"
#include "pc98/parts.h"
#include "pc98/setup.h"

namespace live {

// program_name: the program's file name on drive A: ("SONAPAD.COM").
pc98::MachineSetup live_setup(const std::string& program_name, const std::vector<std::string>& arguments);

// The home's parts plugged in, with the settings of a live machine.
pc98::Machine::Parts live_machine_parts(pc98::KeySource& keys, pc98::FileSystem& files, pc98::MidiLine& midi,
                                        pc98::Home& home);

// Once the machine is built from them: no limit to its calls.
void lift_call_limit(pc98::Machine& machine);

}  // namespace live
