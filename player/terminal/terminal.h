// The player's terminal: raw input, the alternate screen with the cursor hidden, the kitty
// keyboard protocol's flags and focus reports while playing, and all of it put back on every
// way out: the ordinary end, the signals that end the player, and a crash of its own code.
//
// The player writes to the terminal through a file description of its own, non-blocking, so a
// terminal that stops reading (a stalled emulator, a suspended ssh) never holds up the MIDI
// line: what it cannot take waits in a bounded buffer, and when that overflows the screen is
// drawn whole once the terminal reads again.
#pragma once

#include <string>
#include <vector>

#include "player/keys/kitty_keys.h"

namespace player {

// Giving the terminal back waits for a terminal that reads slowly (a stalled ssh link, an
// emulator busy elsewhere) as long as it keeps taking bytes, and gives up only on one that takes
// none of them for this long.
const int give_back_patience_s = 5;

class Terminal {
 public:
  // Keeps the modes of the terminal on fd (standard input) as the shell left them, before
  // anything else can change them: every way out sets them back. False when fd is no terminal.
  bool save(int fd);
  // The terminal on fd: saved (unless it was), and put into raw mode. False when fd is no
  // terminal.
  bool open(int fd);
  int fd() const { return fd_; }
  // The descriptor written to; wait for it to be writable while writes_waiting().
  int output_fd() const;

  // Asks whether the terminal speaks the kitty keyboard protocol: its reply to the flags query
  // comes before its reply to the device attributes query, which every terminal answers.
  bool speaks_kitty_protocol(int timeout_ms);

  // Asks take_over for the terminal's focus reports without the kitty protocol: for keys that
  // come from elsewhere but count only while the terminal has the focus.
  void want_focus_reports() { focus_reports_ = true; }

  // Takes the screen over: title pushed and set, alternate screen, cursor hidden; with kitty,
  // the protocol's flags pushed and focus reports on. From here on every way out restores it.
  void take_over(bool kitty, const std::string& title);
  void size(int& rows, int& columns) const;

  // Writes what the terminal takes now and keeps the rest for later; never blocks.
  void write(const std::string& bytes);
  // Writes what waits; true when nothing waits any more.
  bool flush();
  bool writes_waiting() const { return !waiting_.empty(); }
  // True once bytes had to be dropped: the screen is to be drawn whole when the terminal takes
  // bytes again. Cleared by the call.
  bool take_lost_bytes();

  // Puts everything back as it was; safe in a signal handler, and only the first call acts.
  // After the flags are popped, the input that is still coming (key releases) is read and
  // dropped up to the terminal's answer to a device attributes query, so none of it reaches
  // the shell. A terminal that reads slowly is waited for while it takes bytes; false when one
  // took none for seconds, and so was not given back.
  static bool restore();

  // Puts everything back, stops the player as SIGTSTP does, and takes the terminal over again
  // when the player goes on (SIGCONT): the screen is then to be drawn anew.
  void suspend();
  // True while a suspend has given the terminal back (the player was woken only to end): it is
  // the shell's then, and reading or writing it would stop the player again.
  static bool given_back();

 private:
  int fd_ = -1;
  bool focus_reports_ = false;
  kitty::Reader reader_;
  std::string waiting_;
  bool lost_bytes_ = false;
};

}  // namespace player
