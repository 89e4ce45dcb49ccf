#include "player/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "player/break_request.h"
#include "player/ending.h"
#include "player/messages.h"
#include "player/signals.h"
#include "player/terminal/outside_text.h"
#include "platform/virtual/virtual_platform.h"

#ifndef SONAPAD_PORT_NAME
#error "SONAPAD_PORT_NAME names the MIDI port the program is built with: mpu or serial"
#endif

namespace player {

Session session;

void Session::take_input() {
  if (Terminal::given_back()) return;
  if (resized) {
    resized = 0;
    redraw_whole();
  }
  if (suspend_requested) {
    // Before the player stops, the program lets every key go, so that no note sounds on.
    keys.release_all();
    return;
  }
  key_reader->take_input(keys);
  // Just after the sleep, the terminal is read only when it woke the player: the key that did
  // goes to the program first, with no read that finds nothing before it.
  const bool typed_waiting = !terminal_quiet;
  terminal_quiet = false;
  if (!terminal_keys && typed_waiting) {
    // With the keys from elsewhere, what the terminal types is what DOS finds in its key buffer.
    uint8_t bytes[64];
    ssize_t got;
    while ((got = ::read(terminal.fd(), bytes, sizeof bytes)) > 0) {
      std::string typed;
      key_reader->take_typed(bytes, static_cast<size_t>(got), keys, typed);
      for (const char byte : typed) parts->type(static_cast<uint8_t>(byte));
    }
  }
}

void Session::redraw_whole() {
  int rows, columns;
  terminal.size(rows, columns);
  painter.resize(rows, columns);
  terminal.write("\x18\x1b[H\x1b[2J");
  lay_out_status();  // for the new width
}

void Session::wait_for_input() {
  if (suspend_requested) {
    keys.release_all();
    if (keys.changes_waiting()) return;  // the program lets them go first
    // The keys are let go and the program has sent their Note Offs: the player can stop.
    terminal.suspend();
    key_reader->skip_pending();  // what was typed while stopped was the shell's
    resized = 1;  // the screen is drawn anew
    return;
  }
  if (break_requested) return;
  if (key_reader->holds_input()) return;  // taken at once, no sleep
  // An output that fails on its own (a JACK server stopped, a rendering's disk full) wakes the
  // player too, to show it at once.
  struct pollfd wanted[6];
  nfds_t count = 0;
  wanted[count++] = {key_reader->descriptor(), POLLIN, 0};
  const nfds_t typed = terminal_keys ? 0 : count;  // where the terminal's input is looked at
  if (!terminal_keys) wanted[count++] = {terminal.fd(), POLLIN, 0};
  const nfds_t woken = count;  // from here on, what only the player's own state wakes it for
  wanted[count++] = {signal_wake_fd(), POLLIN, 0};
  wanted[count++] = {output_trouble_descriptor(), POLLIN, 0};
  wanted[count++] = {midi.trouble_descriptor(), POLLIN, 0};
  const bool catching_up = terminal.writes_waiting() || screen_behind;
  const nfds_t writable = count;
  if (catching_up) wanted[count++] = {terminal.output_fd(), POLLOUT, 0};
  if (::poll(wanted, count, key_reader->timeout_ms()) <= 0) return;
  if (!terminal_keys && (wanted[typed].revents & POLLIN) == 0) terminal_quiet = true;
  // Only what woke the player is looked at: on a key, nothing stands between it and the program.
  if ((wanted[woken].revents & POLLIN) != 0) drain_signal_wake();
  if ((wanted[woken + 1].revents & POLLIN) != 0 && take_output_trouble()) show_outputs();
  if ((wanted[woken + 1].revents | wanted[woken + 2].revents) & POLLIN) midi.check_troubles();
  // A terminal that hung up ends the run as its SIGHUP does, also when that signal is ignored.
  const short gone = POLLHUP | POLLERR | POLLNVAL;
  if ((wanted[typed].revents & gone) != 0) break_requested = SIGHUP;
  if (catching_up && (wanted[writable].revents & POLLOUT) != 0) show(parts->console());
}

namespace {

// The status line for a window columns wide. It says where the MIDI goes and where the keys
// come from: what does not fit goes in this order: "ESC ends", the end of the key reader's
// particulars (its name stays), then the end of the outputs. Only an output's failure, which
// the musician must read first and whole, may push the key reader off the line.
std::string status_line(const std::string& outputs, bool failed, const std::string& keys, int columns) {
  const std::string program = " SONAPAD/" SONAPAD_PORT_NAME " | MIDI: ";
  const std::string ending = " | ESC ends ";
  std::string line = program + outputs + " | " + keys + ending;
  if (columns_of(line) <= columns) return line;
  line = program + outputs + " | " + keys + " ";
  if (columns_of(line) <= columns) return line;
  const std::string key_name = keys.substr(0, keys.find(" ("));
  // The outputs whole, and as much of the key reader's particulars as fits after them.
  const int room_for_keys = columns - columns_of(program + outputs + " | ");
  if (room_for_keys >= columns_of(key_name)) return program + outputs + " | " + cut_to_columns(keys, room_for_keys);
  if (failed) return program + outputs + " | " + key_name + " ";
  // The outputs' start says what each is; a long path's end gives way. The line's last space
  // goes first.
  const int room = std::max(columns - columns_of(program + " | " + key_name), 12);
  line = program + cut_to_columns(outputs, room) + " | " + key_name;
  return columns_of(line) < columns ? line + " " : line;
}

}  // namespace

void Session::lay_out_status() {
  int rows, columns;
  terminal.size(rows, columns);
  bool failed = false;
  for (const auto& output : midi.outputs()) failed = failed || !output->trouble().empty();
  status = status_line(outside_text(outputs_status(midi, fallback, options)), failed,
                       outside_text(key_reader->describe()), columns);
}

void Session::show_outputs() {
  lay_out_status();
  if (parts != nullptr) show(parts->console());
}

// What the terminal could not take in time is dropped, and the screen drawn whole once it takes
// bytes again.
void Session::show(const pc98::Console& console) {
  const bool flushed = terminal.flush();
  if (terminal.take_lost_bytes()) screen_behind = true;
  if (screen_behind) {
    if (!flushed) return;
    screen_behind = false;
    redraw_whole();
  }
  terminal.write(painter.paint(console, status));
  if (terminal.take_lost_bytes()) screen_behind = true;
}

void Session::play(const std::string& program_name) {
  LiveParts::Parts wiring;
  wiring.take_input = [this] { take_input(); };
  wiring.wait_for_input = [this] { wait_for_input(); };
  wiring.show = [this](const pc98::Console& console) { show(console); };
  wiring.send_midi = [this](const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) midi.put(bytes[i]);
  };
  static LiveParts live(wiring, keys, folder, program_name, options.program_arguments);
  if (!short_name.empty()) live.add_short_name(short_name, long_name);
  parts = &live;
  run_on_virtual_pc98(live.machine());
  show(live.console());  // the console as the program left it
  end(live.exit_status(), live.performed());
}

void Session::end(uint8_t exit_status, bool performed) {
  const pc98::Console& console = parts->console();
  Farewell farewell;
  if (!performed) {
    // The program ended before it played (its usage text, a missing tone-name file): what it
    // wrote stays to be read.
    farewell.printed = [&console] {
      int last = 0;
      for (int row = 1; row <= pc98::Console::rows; ++row) {
        if (!console.row_text(row).empty()) last = row;
      }
      for (int row = 1; row <= last; ++row) std::printf("%s\n", outside_text(console.row_text(row)).c_str());
    };
  }
  farewell.said = [this, performed](int& status) {
    if (!performed && !parts->open_trouble().empty()) {
      say(parts->open_trouble());
    } else if (!performed && options.program_arguments.empty()) {
      // Run with nothing, the program gave its usage; the player's own options are its help's.
      say("the player's own options, which come before these: " + player_name + " --help");
    } else if (!performed && status == 255) {
      say("drive A: is " + folder);
    }
    // An output that failed during the performance is the player's own failure.
    if (say_outputs_farewell(midi, fallback, performed)) status = 2;
  };
  leave(exit_status, farewell);
}

}  // namespace player
