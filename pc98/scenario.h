// A scenario: everything the virtual PC-98 needs for one run of the program, read from a small
// text file (see README.md, "Scenario files").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc98/setup.h"

namespace pc98 {

// One entry of the timeline, in file order.
struct TimelineEvent {
  enum class Kind { sweep, type, raise_break };
  Kind kind = Kind::sweep;
  std::array<uint8_t, 16> first_reading{};   // sweep: key groups of the first reading
  std::array<uint8_t, 16> second_reading{};  // and of the second
  std::vector<uint8_t> bytes;                // type: characters for the DOS key buffer
};

struct ScenarioFile {
  std::string path;
  std::vector<uint8_t> bytes;
  bool directory = false;
};

// The set-up, the files of drive A: and the timeline of the keys.
struct Scenario : MachineSetup {
  std::vector<ScenarioFile> files;
  std::string break_during;  // "open", "read", "close" or "write": break at that DOS call
  std::vector<TimelineEvent> timeline;
};

// Gives false and a message naming the line when the text is not a scenario.
bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error);

// Reads and parses a scenario file; false and "PATH: why" when it is none.
bool read_scenario(const std::string& path, Scenario& scenario, std::string& error);

// The scan code of a key legend ("Z", "ROLLUP", "SHIFT", "0x70"), or -1.
int scan_code_of(const std::string& name);
// The name a scenario gives the key with the scan code (0x00..0x7F): its legend ("Z", "SHIFT"),
// or "0xNN" for a key without one and for the slash, as a lone "/" divides a sweep's readings.
std::string key_name(int scan_code);

}  // namespace pc98
