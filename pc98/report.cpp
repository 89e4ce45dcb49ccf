/*
 * Reads the machine through a const reference and appends labelled lines to one string, in the
 * order in which they come out. Byte lists are turned into text by hex(), and line() puts a label
 * in front and ends the line. What exists only for some runs, such as a device's state or a stop
 * reason, is left out when there is none.
 */
#include "pc98/report.h"

#include <cstdio>
#include <vector>

#include "pc98/midi_monitor.h"

namespace pc98 {

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Two hex digits and the terminating zero take three of these four chars, so no byte is cut
  // short.
  char item[4];
  for (uint8_t byte : bytes) {
    std::snprintf(item, sizeof item, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

namespace {

// An empty rest leaves the bare label without a trailing space: a run that sent no MIDI gives
// "midi", not "midi ".
std::string line(const std::string& head, const std::string& rest) {
  return rest.empty() ? head + "\n" : head + " " + rest + "\n";
}

}  // namespace

std::string report(const Machine& machine, std::optional<uint32_t> heap_used) {
  std::string text;
  const std::optional<uint8_t> status = machine.exit_status();
  text += line("exit", status ? std::to_string(*status) : "running");
  text += line("midi", hex(machine.bus().midi_line()));
  text += line("stdout", hex(machine.dos().standard_output));
  text += line("io", machine.bus().log());
  const Console& console = machine.console();
  text += "cursor " + std::to_string(console.cursor_row()) + " " +
          std::to_string(console.cursor_column()) + " " +
          (console.cursor_shown() ? "shown" : "hidden") + "\n";
  for (int row = 1; row <= Console::rows; ++row) {
    text += line("row " + std::to_string(row), console.row_text(row));
  }
  // Beyond the fixed lines: every byte that reached the console (direct console output and
  // standard output once written out), the devices' final state, the key sensing and DOS.
  text += line("messages", midi_messages(machine.bus().midi_line()));
  text += line("console", hex(console.bytes()));
  text += line("reads", machine.bus().reads());
  text += line("trace", machine.bus().trace());
  for (const IoDevice* device : machine.bus().devices()) {
    const std::string state = device->describe();
    // A device with an empty description gets no line, so the number of lines here depends on the
    // devices.
    if (!state.empty()) text += line(state, "");
  }
  text += "keys sweeps " + std::to_string(machine.sweeps()) + " sense-waits " +
          std::to_string(machine.fewest_sense_waits()) + ".." +
          std::to_string(machine.most_sense_waits()) + " unpaired " +
          std::to_string(machine.unpaired_readings()) + "\n";
  text += std::string("dos break ") + (machine.dos().break_checking ? "on" : "off") +
          " open-files " + std::to_string(machine.dos().open_handles()) + " heap-used " +
          std::to_string(heap_used.value_or(machine.dos().heap_used())) + " key-buffer " +
          std::to_string(machine.dos().key_buffer.size()) + "\n";
  // Comes only with "exit running": a program that has exited needs no other reason for the stop.
  if (!status) text += line("stopped", machine.stop_reason());
  return text;
}

}  // namespace pc98
