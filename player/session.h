// The player at play: what it has opened, and the loop's steps the machine calls on it (take
// what the keys did, sleep until something happens, show the console), and its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "live/key_matrix.h"
#include "player/keys/key_readers.h"
#include "player/live_parts.h"
#include "player/midi_out/midi_stream.h"
#include "player/options.h"
#include "player/outputs.h"
#include "player/terminal/screen_painter.h"
#include "player/terminal/terminal.h"

namespace player {

struct Session {
  Options options;
  std::string folder;  // drive A:
  std::string short_name, long_name;  // a file of drive A: given to the program by a short name
  Terminal terminal;
  std::unique_ptr<KeyReader> key_reader;
  bool terminal_keys = false;  // the keys come from the terminal itself
  KeyMatrix keys;
  ScreenPainter painter;
  MidiStream midi;
  Fallback fallback;
  std::string status;
  LiveParts* parts = nullptr;
  bool screen_behind = false;  // bytes were dropped: the screen is to be drawn whole
  bool terminal_quiet = false;  // the sleep just ended, and the terminal had nothing to read

  // Reads what the key reader and the terminal have, never blocks.
  void take_input();
  // Sleeps until a key reader, the terminal, a signal or an output's trouble wakes the player.
  void wait_for_input();
  // The status line: the program, its outputs (a failed one by its trouble), the key reader.
  void show_outputs();
  // The console's changes on the terminal, as fast as it takes them.
  void show(const pc98::Console& console);
  // The program (program_name on drive A:) played on the machine until it ends, then the
  // player ends with its status, or 2 when an output failed.
  [[noreturn]] void play(const std::string& program_name);

 private:
  [[noreturn]] void end(uint8_t exit_status, bool performed);
  void redraw_whole();
  void lay_out_status();
};

// The one player of the process: its signal handlers and its way out reach it here.
extern Session session;

}  // namespace player
