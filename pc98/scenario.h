// A scenario: everything the virtual PC-98 needs for one run of the program, read from a small
// text file (see README.md, "Scenario files").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc98/mpu401.h"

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

struct Scenario {
  std::vector<std::string> arguments;
  std::optional<std::string> program_path = std::string("A:\\SONAPAD.EXE");  // none: no path
  std::vector<ScenarioFile> files;
  std::optional<uint32_t> heap_limit;  // none: ample
  MpuBehaviour mpu = MpuBehaviour::ready;
  uint32_t mpu_zero_acks = 0;
  uint8_t mpu_acknowledgement = 0xFE;
  bool serial_clock_1_9968_mhz = true;
  bool serial_stuck = false;
  bool break_checking = true;  // the user's BREAK setting when the program starts
  std::string break_during;    // "open", "read", "close" or "write": break at that DOS call
  std::vector<TimelineEvent> timeline;
};

// Gives false and a message naming the line when the text is not a scenario.
bool parse_scenario(const std::string& text, Scenario& scenario, std::string& error);

// The scan code of a key legend ("Z", "ROLLUP", "SHIFT", "0x70"), or -1.
int scan_code_of(const std::string& name);

}  // namespace pc98
