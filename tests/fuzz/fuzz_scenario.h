// The whole-run fuzzer's input: a scenario in a compact byte form that every string of bytes
// decodes to, so that each mutation is a run (a scenario text would mostly fail to parse).
// seed_from_scenario turns scenario files into it.
//
//   byte 0  bits 0-2 the MPU-401's behaviour (in MpuBehaviour's order), bit 3 port 0x42 bit 5
//           clear, bit 4 RS-232C stuck, bit 5 BREAK off, bit 6 heap limited, bit 7 own
//           acknowledgement byte
//   byte 1  bits 0-2 break during open, read, close, write (1..4; else none), bits 3-4 the
//           program's path (A:\SONAPAD.EXE, A:\MIDI\SONAPAD.EXE, a directory named with a
//           Shift-JIS character whose second byte is 0x5C, none), bits 5-6 the tone-name file
//           (0 and 3: where the first argument names it, 1: missing, 2: a directory)
//   bytes 2-3 heap limit, little-endian; byte 4 the MPU-401's zero acknowledgements; byte 5
//           its acknowledgement byte
//   byte 6  the number of arguments, modulo 6; each: a length byte (modulo 65), the bytes
//   then    the file's length (2 bytes, little-endian, cut to what is left), its bytes
//   then    the timeline, one operation after another, up to 96 sweeps:
//           00..3F  a sweep; then that many bytes: a scan code (bits 0-6) whose key is
//                   pressed or released for this and later sweeps (bit 7 clear), or shown
//                   the other way in this sweep's first reading only (bit 7 set)
//           40..7F  that many bytes typed into the DOS key buffer
//           80      the break interrupt
//           81..BF  that many sweeps with the keys as they are
//           C0..FF  a sweep as 00..3F, but bit 7 set flips the key in the second reading only
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/scenario.h"

namespace fuzz {

constexpr size_t most_sweeps = 96;

struct Decoded {
  pc98::Scenario scenario;
  std::vector<std::string> typed_arguments;  // as given, before DOS splits the tail
  std::string program_path;                  // empty: none
  std::string file_path;                     // where the first argument points
  std::vector<uint8_t> file;                 // the tone-name file (when there is one)
  bool file_present = false;
};

Decoded decode(const uint8_t* data, size_t size);

// The closest input for a scenario: its first argument's file, its arguments, devices and
// timeline (sweeps beyond most_sweeps dropped).
std::vector<uint8_t> encode(const pc98::Scenario& scenario);

}  // namespace fuzz
