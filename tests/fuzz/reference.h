// The program's rules as its user meets them, worked out a second time in the plainest way:
// the fuzzers hold the program's results against these readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reference {

// A text of digits, value modulo 65536 read as signed; -1 when anything but a digit is in it.
int16_t decimal(const std::string& text);

// What the program makes of a tone-name file.
struct ToneFile {
  int channel = 2;                  // 1..16
  std::vector<std::string> names;   // 256 entries, each as stored (its LF kept when it fitted;
                                    // a NUL byte ends it)
};
ToneFile read_tone_file(const std::vector<uint8_t>& bytes);

// The directory part of the program's path (up to its last backslash, the second byte of a
// Shift-JIS pair never counting as one), then the argument.
std::string tone_file_path(const std::string& program_path, const std::string& argument);

// The arguments DOS hands over for the arguments typed: the command tail (a space, then each
// argument after a space, at most 126 bytes) read up to its CR or a NUL and split at spaces
// and tabs.
std::vector<std::string> arguments_given(const std::vector<std::string>& typed);

// The starting program and velocity for the second and third arguments.
uint8_t starting_program(const std::vector<std::string>& arguments);
int starting_velocity(const std::vector<std::string>& arguments);

// A number in three columns, leading zeros as spaces.
std::string three_columns(unsigned value);

}  // namespace reference
