// The browser home: the program on the virtual PC-98 inside the page's worker. The worker's
// script answers the imports below (the screen and the MIDI line go to the page, the keys come
// from it); the page calls the exports.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/key_map.h"
#include "pc98/console.h"
#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "platform/virtual/virtual_platform.h"
#include "web/key_codes.h"

// The console's 80x25 cells for the page to draw, joined by U+001F (a double-byte character's
// text in the cell of its left half, the empty text in its right half).
EM_JS(void, web_show_cells, (const char* cells, int cursor_row, int cursor_column, int shown), {
  sonapadHome.showCells(UTF8ToString(cells), cursor_row, cursor_column, shown != 0);
});
// Bytes that the MIDI interface has put on the line.
EM_JS(void, web_send_midi, (const uint8_t* bytes, int count), {
  sonapadHome.sendMidi(HEAPU8.slice(bytes, bytes + count));
});
// The run is over: the exit status, or -1 and why the machine stopped it.
EM_JS(void, web_program_ended, (int status, const char* stopped), {
  sonapadHome.programEnded(status, UTF8ToString(stopped));
});

namespace {

// The files of drive A: that the page has given: the built-in tone-name file and the user's own.
std::vector<pc98::ScenarioFile> files;

void show(const pc98::Console& console) {
  std::string cells;
  for (int row = 1; row <= pc98::Console::rows; ++row) {
    for (int column = 1; column <= pc98::Console::columns; ++column) {
      if (row > 1 || column > 1) cells += '\x1f';
      cells += console.cell_text(row, column);
    }
  }
  web_show_cells(cells.c_str(), console.cursor_row(), console.cursor_column(),
                 console.cursor_shown() ? 1 : 0);
}

void report_end(const pc98::Machine& machine) {
  show(machine.console());
  const std::vector<uint8_t>& line = machine.bus().midi_line();
  if (!line.empty()) web_send_midi(line.data(), static_cast<int>(line.size()));
  web_program_ended(machine.exit_status() ? *machine.exit_status() : -1,
                    machine.stop_reason().c_str());
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_add_file(const char* path, const uint8_t* bytes, int length) {
  files.push_back({path, std::vector<uint8_t>(bytes, bytes + length), false});
}

// A scenario file run as the scenario runners run it; the page shows its screen and MIDI bytes.
EMSCRIPTEN_KEEPALIVE int web_run_scenario(const char* text, int length) {
  pc98::Scenario scenario;
  std::string error;
  if (!pc98::parse_scenario(std::string(text, static_cast<size_t>(length)), scenario, error)) {
    web_program_ended(-1, error.c_str());
    return -1;
  }
  pc98::Machine machine(scenario);
  run_on_virtual_pc98(machine);
  report_end(machine);
  return 0;
}

EMSCRIPTEN_KEEPALIVE int web_run_live(const char* command_tail) {
  (void)command_tail;
  web_program_ended(-1, "the live machine is not built yet");
  return -1;
}

EMSCRIPTEN_KEEPALIVE const char* web_key_code_table() { return web::key_code_table(); }

// For the key picture: the first key that plays each of the notes the picture shows, "note=scan
// code" a line.
EMSCRIPTEN_KEEPALIVE const char* web_note_keys() {
  static char table[64 * 12];
  size_t used = 0;
  for (int note = 1; note < 128; ++note) {
    for (int scan_code = 0; scan_code < 64; ++scan_code) {
      if (key_map[scan_code] != note) continue;
      used += static_cast<size_t>(
          std::snprintf(table + used, sizeof table - used, "%d=%d\n", note, scan_code));
      break;
    }
  }
  return table;
}

}  // extern "C"
