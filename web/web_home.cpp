// The browser home: the program on the virtual PC-98 inside the page's worker, the machine built
// from the page's parts. The worker's script answers the imports below (the screen and the MIDI
// line go to the page, the keys come from it through a ring it shares with the worker); the
// worker calls the exports.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keyboard/key_map.h"
#include "live/key_matrix.h"
#include "live/live_keys.h"
#include "live/live_settings.h"
#include "pc98/console.h"
#include "pc98/machine.h"
#include "pc98/parts.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"
#include "web/key_codes.h"

// The console's 80x25 cells for the page to draw, joined by U+001F (a double-byte character's
// text in the cell of its left half, the empty text in its right half).
EM_JS(void, web_show_cells, (const char* cells, int cursor_row, int cursor_column, int shown), {
  sonapadHome.showCells(UTF8ToString(cells), cursor_row, cursor_column, shown != 0);
});
// Bytes that the MIDI interface has put on the line, the moment it does.
EM_JS(void, web_send_midi, (const uint8_t* bytes, int count), {
  sonapadHome.sendMidi(HEAPU8.slice(bytes, bytes + count));
});
// The run is over: the exit status, or -1 and why the machine stopped it.
EM_JS(void, web_program_ended, (int status, const char* stopped), {
  sonapadHome.programEnded(status, UTF8ToString(stopped));
});
// The key events the page has written since the last call, at most capacity, into events.
EM_JS(int, web_take_key_events, (uint32_t* events, int capacity), {
  return sonapadHome.takeKeyEvents(events, capacity);
});
// Sleeps until the page writes a key event.
EM_JS(void, web_wait_for_key_events, (), { sonapadHome.waitForKeys(); });

namespace {

// The files of drive A: that the page has given: the built-in tone-name file and the user's own.
pc98::Scenario drive_a;

void show_cells(const pc98::Console& console) {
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

// The page's keys. An event from the page: a key of the page (a keyboard code, a pointer, a
// button: host << 8) going down (bit 7) or up on a PC-98 key (scan code, bits 0..6); or, with
// bit 31 set, a character typed (bits 0..7) for the DOS key buffer.
class PageKeys : public live::LiveKeys {
 public:
  explicit PageKeys(live::KeyMatrix& matrix) : LiveKeys(matrix), matrix_(matrix) {}
  void take_input() override {
    uint32_t events[64];
    int count;
    while ((count = web_take_key_events(events, 64)) > 0) {
      for (int i = 0; i < count; ++i) take(events[i]);
    }
  }

 private:
  void take(uint32_t event) {
    if (event & 0x80000000u) {
      type(static_cast<uint8_t>(event));
    } else if (event & 0x80) {
      matrix_.press(event >> 8, static_cast<uint8_t>(event & 0x7F));
    } else {
      matrix_.release(event >> 8);
    }
  }

  live::KeyMatrix& matrix_;
};

// The page's screen, and the sleep until the page's keys wake the worker.
class PageScreen : public pc98::Home {
 public:
  explicit PageScreen(PageKeys& keys) : keys_(keys) {}
  void show(const pc98::Console& console) override {
    if (console.bytes_put() == shown_bytes_) return;
    shown_bytes_ = console.bytes_put();
    show_cells(console);
  }
  void sleep() override {
    web_wait_for_key_events();
    keys_.take_input();
  }

 private:
  PageKeys& keys_;
  uint64_t shown_bytes_ = UINT64_MAX;
};

// The page's outputs: each byte goes out the moment the interface puts it on the line.
class PageMidi : public pc98::MidiLine {
 public:
  void send(const uint8_t* bytes, size_t count) override {
    web_send_midi(bytes, static_cast<int>(count));
  }
};

void report_end(const pc98::Machine& machine) {
  show_cells(machine.console());
  web_program_ended(machine.exit_status() ? *machine.exit_status() : -1,
                    machine.stop_reason().c_str());
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_add_file(const char* path, const uint8_t* bytes, int length) {
  drive_a.files.push_back({path, std::vector<uint8_t>(bytes, bytes + length), false});
}

// A performance: the command tail as typed after the program's name, the page's keys, screen and
// outputs. Returns when the program has ended.
EMSCRIPTEN_KEEPALIVE void web_run_live(const char* command_tail) {
  std::vector<std::string> arguments;
  if (command_tail[0] != '\0') arguments.push_back(command_tail);
  static live::KeyMatrix matrix;
  static PageKeys keys(matrix);
  static PageScreen screen(keys);
  static PageMidi midi;
  static pc98::ScenarioFiles files(drive_a);
  static pc98::Machine machine(live::live_setup("SONAPAD.COM", arguments),
                               live::live_machine_parts(keys, files, midi, screen));
  live::lift_call_limit(machine);
  run_on_virtual_pc98(machine);
  report_end(machine);
}

// A scenario file run as the scenario runners run it, its MIDI line through the page's outputs;
// the page shows its screen at the end.
EMSCRIPTEN_KEEPALIVE void web_run_scenario(const char* text, int length) {
  static pc98::Scenario scenario;
  std::string error;
  if (!pc98::parse_scenario(std::string(text, static_cast<size_t>(length)), scenario, error)) {
    web_program_ended(-1, error.c_str());
    return;
  }
  static pc98::ScenarioTimeline timeline(scenario);
  static pc98::ScenarioFiles files(scenario);
  static PageMidi midi;
  pc98::Machine::Parts parts;
  parts.keys = &timeline;
  parts.files = &files;
  parts.midi = &midi;
  static pc98::Machine machine(scenario, parts);
  run_on_virtual_pc98(machine);
  report_end(machine);
}

EMSCRIPTEN_KEEPALIVE const char* web_key_code_table() { return web::key_code_table(); }

// For the key picture: the first key that plays each note, "note=scan code" a line.
EMSCRIPTEN_KEEPALIVE const char* web_note_keys() {
  static char table[128 * 10];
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
