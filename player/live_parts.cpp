#include "player/live_parts.h"

#include <cstdint>

#include "player/break_request.h"

namespace host {

namespace {

const size_t key_buffer_capacity = 16;

}  // namespace

pc98::MachineSetup LiveParts::setup_of(const std::string& program_name,
                                         const std::vector<std::string>& arguments) {
  pc98::MachineSetup setup;
  setup.arguments = arguments;
  setup.program_path = "A:\\" + program_name;
  return setup;
}

LiveParts::LiveParts(Parts parts, KeyMatrix& keys, std::string drive_a,
                         const std::string& program_name, const std::vector<std::string>& arguments)
    : parts_(std::move(parts)),
      keys_(parts_, keys),
      screen_(parts_),
      midi_(parts_),
      drive_a_(std::move(drive_a)),
      machine_(setup_of(program_name, arguments), machine_parts()) {
  machine_.limit_calls(UINT64_MAX);  // a performance may last for hours
}

// No log: nobody reads one, and it would grow for as long as the player plays.
pc98::Machine::Parts LiveParts::machine_parts() {
  pc98::Machine::Parts parts;
  parts.keys = &keys_;
  parts.files = &drive_a_;
  parts.midi = &midi_;
  parts.home = &screen_;
  parts.log = false;
  parts.key_buffer_capacity = key_buffer_capacity;
  return parts;
}

bool LiveParts::Keys::change_waiting() {
  parts.take_input();
  return matrix.changes_waiting() || break_requested;
}

bool LiveParts::Keys::next_sweep(Sweep& sweep) {
  matrix.apply_next_sweep(groups);
  sweep.first_reading = groups;
  sweep.second_reading = groups;
  return true;
}

bool LiveParts::Keys::next_event(Event& event) {
  if (break_requested) {
    break_requested = 0;
    event = {Event::Kind::raise_break, 0};
    return true;
  }
  if (typed.empty()) return false;
  event = {Event::Kind::typed, typed.front()};
  typed.pop_front();
  return true;
}

void LiveParts::Screen::sleep() {
  parts.wait_for_input();
  parts.take_input();
}

}  // namespace host
