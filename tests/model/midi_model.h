// A reference model of what SONAPAD sends to the instrument: given the starting settings and
// the key states that each sweep reads, the MIDI bytes of the whole run and where it ends. It
// takes the program's key map (its piano shape is a property checked on its own) and is
// written from the key actions and the message set, apart from the program's own code (its own
// latches, its own transposition at release), so that a run of the program can be checked
// against it byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

// The settings the performance starts with, after the command line and the tone-name file.
struct StartingSettings {
  uint8_t channel = 1;    // 0..15: the channel line's number less one
  uint8_t program = 0;    // 0..127
  int16_t velocity = 64;  // 0..127
};

// parse_decimal: the value of a text of digits modulo 65536 as a signed 16-bit number, -1 for
// any other byte.
int16_t parse_decimal(const std::string& text);

// The channel number 1..16 that a tone-name file's bytes give: its first line, CR bytes dropped,
// cut after 15 bytes or at Ctrl+Z, without its LF; 2 unless that is a number 1..16.
int16_t channel_number_of_file(const std::vector<uint8_t>& bytes);

// The starting settings from the channel number and the second and third arguments, if given.
StartingSettings starting_settings(int16_t channel_number,
                                   const std::optional<std::string>& tone_number,
                                   const std::optional<std::string>& velocity);

// One sweep: the 16 key groups of the first and of the second reading (bit b of group g is
// scan code 8g + b).
struct Sweep {
  std::array<uint8_t, 16> first{};
  std::array<uint8_t, 16> second{};
};

struct Outcome {
  std::vector<uint8_t> midi;  // every byte sent, from the starting Program Change on
  bool ended = false;         // ESC ended the run (exit status 0); else the sweeps ran out
  uint32_t sweeps = 0;        // the sweeps made: up to and including the one ESC ended
};

// The run of a performance over the given sweeps.
Outcome perform(const StartingSettings& settings, const std::vector<Sweep>& sweeps);

}  // namespace model
