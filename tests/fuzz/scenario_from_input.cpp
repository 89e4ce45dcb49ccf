// Writes the scenario that a whole-run fuzzer input decodes to, as a scenario file on standard
// output: scenario_from_input INPUT > tests/scenarios/NAME.scn. What a fuzzer finds becomes a
// scenario this way (read it through and add its first comment).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc98/report.h"
#include "tests/fuzz/fuzz_scenario.h"

namespace {

std::string hex(uint8_t byte) { return pc98::hex({byte}); }

// Lists the keys held in one reading: key s is bit s % 8 of group s / 8, so bit 2 of group 3 is
// written as 0x1A. With no key down the result is empty and the line is a bare "sweep".
std::string keys(const std::array<uint8_t, 16>& groups) {
  std::string out;
  for (int s = 0; s < 128; ++s)
    if ((groups[s / 8] >> (s % 8)) & 1) {
      char name[8];
      std::snprintf(name, sizeof name, " 0x%02X", s);
      out += name;
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " INPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fuzz::Decoded d = fuzz::decode(bytes.data(), bytes.size());
  const pc98::Scenario& s = d.scenario;
  std::ostringstream out;
  out << "args";
  for (const std::string& a : d.typed_arguments) {
    // Only a warning on standard error: the scenario is still written, and standard output stays
    // free of anything but scenario text.
    if (a.empty() || a.find_first_of(" \t#\r\n") != std::string::npos || a.find('\0') != std::string::npos)
      std::cerr << "an argument holds a space, tab, #, line end or NUL: not carried exactly\n";
    out << " " << a;
  }
  out << "\n";
  out << "path " << (s.program_path ? *s.program_path : "none") << "\n";
  for (const pc98::ScenarioFile& f : s.files) {
    if (f.directory) {
      out << "dir " << f.path << "\n";
      continue;
    }
    out << "file " << f.path << " hex";
    // An empty file still gets its line, ending at "hex" with no digits after it.
    if (!f.bytes.empty()) out << " " << pc98::hex(f.bytes);
    out << "\n";
  }
  // The limit is optional, so a limit of 0 is written out and differs from having no limit.
  if (s.heap_limit) out << "heap " << *s.heap_limit << "\n";
  const pc98::DeviceSettings& devices = s.devices;
  out << "mpu " << pc98::name_of(devices.mpu.behaviour);
  // The count is written for zero_ack alone, as part of the same line as the behaviour's name.
  if (devices.mpu.behaviour == pc98::MpuBehaviour::zero_ack) out << " " << devices.mpu.zero_acks;
  out << "\n";
  if (devices.mpu.acknowledgement != 0xFE) out << "mpu ack-byte " << hex(devices.mpu.acknowledgement) << "\n";
  if (!devices.system.clock_1_9968_mhz) out << "serial clock 5\n";
  if (devices.serial.stuck) out << "serial stuck\n";
  if (!s.break_checking) out << "dos-break off\n";
  if (!s.break_during.empty()) out << "break during " << s.break_during << "\n";
  for (const pc98::TimelineEvent& e : s.timeline) {
    if (e.kind == pc98::TimelineEvent::Kind::type) {
      // A type event without bytes leaves no line, so it does not survive into the scenario file.
      if (e.bytes.empty()) continue;
      out << "type";
      if (!e.bytes.empty()) out << " " << pc98::hex(e.bytes);
      out << "\n";
    } else if (e.kind == pc98::TimelineEvent::Kind::raise_break) {
      out << "break\n";
    } else if (e.first_reading == e.second_reading) {
      // Equal readings are written once; otherwise the second list follows a slash, which is
      // present even when one of the lists is empty.
      out << "sweep" << keys(e.first_reading) << "\n";
    } else {
      out << "sweep" << keys(e.first_reading) << " /" << keys(e.second_reading) << "\n";
    }
  }
  std::cout << out.str();
  return 0;
}
