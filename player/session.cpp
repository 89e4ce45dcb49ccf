#include "player/session.h"

#include <poll.h>
#include <unistd.h>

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

namespace host {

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
  if (!terminal_keys) {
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
  // An output that fails on its own (a JACK server stopped, a rendering's disk full) wakes the
  // player too, to show it at once.
  struct pollfd wanted[6];
  nfds_t count = 0;
  wanted[count++] = {key_reader->descriptor(), POLLIN, 0};
  const nfds_t typed = terminal_keys ? 0 : count;  // where the terminal's input is looked at
  if (!terminal_keys) wanted[count++] = {terminal.fd(), POLLIN, 0};
  wanted[count++] = {signal_wake_fd(), POLLIN, 0};
  wanted[count++] = {output_trouble_descriptor(), POLLIN, 0};
  wanted[count++] = {midi.trouble_descriptor(), POLLIN, 0};
  const bool catching_up = terminal.writes_waiting() || screen_behind;
  const nfds_t writable = count;
  if (catching_up) wanted[count++] = {terminal.output_fd(), POLLOUT, 0};
  if (::poll(wanted, count, key_reader->timeout_ms()) <= 0) return;
  drain_signal_wake();
  midi.check_troubles();
  if (take_output_trouble()) show_outputs();
  midi.check_troubles();
  // A terminal that hung up ends the run as its SIGHUP does, also when that signal is ignored.
  const short gone = POLLHUP | POLLERR | POLLNVAL;
  if ((wanted[typed].revents & gone) != 0) break_requested = SIGHUP;
  if (catching_up && (wanted[writable].revents & POLLOUT) != 0) show(parts->console());
}

void Session::show_outputs() {
  const std::string outputs = outputs_status(midi, fallback, options);
  status = outside_text(" SONAPAD/" SONAPAD_PORT_NAME " | MIDI: " + outputs + " | " + key_reader->describe() +
                        " | ESC ends ");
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
    } else if (!performed && status == 255) {
      say("drive A: is " + folder);
    }
    // An output that failed during the performance is the player's own failure.
    if (say_outputs_farewell(midi, fallback, performed)) status = 2;
  };
  leave(exit_status, farewell);
}

}  // namespace host
