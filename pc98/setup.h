// How the virtual PC-98 is set up at power-on and what MS-DOS hands the program at its start: the
// same for every home, whether a scenario sets it or the player does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc98/devices.h"

namespace pc98 {

struct MachineSetup {
  std::vector<std::string> arguments;  // the command line after the program's name
  std::optional<std::string> program_path = std::string("A:\\SONAPAD.EXE");  // none: no path
  std::optional<uint32_t> heap_limit;  // none: ample
  bool break_checking = true;  // the user's BREAK setting when the program starts
  DeviceSettings devices;      // each device on the I/O bus by its own settings
};

}  // namespace pc98
