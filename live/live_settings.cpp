/*
 * Gathers the fixed choices of live play into the setup and parts a machine is built from, and
 * lifts its call limit once it exists.
 */
#include "live/live_settings.h"

#include <cstdint>

namespace live {
namespace {

const size_t key_buffer_capacity = 16;  // as the BIOS's

}  // namespace

pc98::MachineSetup live_setup(const std::string& program_name, const std::vector<std::string>& arguments) {
  pc98::MachineSetup setup;
  setup.arguments = arguments;
  setup.program_path = "A:\\" + program_name;
  return setup;
}

pc98::Machine::Parts live_machine_parts(pc98::KeySource& keys, pc98::FileSystem& files, pc98::MidiLine& midi,
                                        pc98::Home& home) {
  pc98::Machine::Parts parts;
  // Only addresses are stored, so the four objects must outlive each use of these parts.
  parts.keys = &keys;
  parts.files = &files;
  parts.midi = &midi;
  parts.home = &home;
  parts.log = false;
  parts.key_buffer_capacity = key_buffer_capacity;
  return parts;
}

void lift_call_limit(pc98::Machine& machine) { machine.limit_calls(UINT64_MAX); }

}  // namespace live
