// The player's terminal: raw input, the alternate screen with the cursor hidden, the kitty
// keyboard protocol's flags and focus reports while playing, and all of it put back on every
// way out: the ordinary end, the signals that end the player, and a crash of its own code.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "host/kitty_keys.h"

namespace host {

class Terminal {
 public:
  // The terminal on fd (standard input, which must be a terminal): saved and put into raw mode.
  // False when fd is no terminal.
  bool open(int fd);
  int fd() const { return fd_; }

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
  void write(const std::string& bytes) const;

  // Puts everything back as it was; safe in a signal handler, and only the first call acts.
  static void restore();

  // Puts everything back, stops the player as SIGTSTP does, and takes the terminal over again
  // when the player goes on (SIGCONT): the screen is then to be drawn anew.
  void suspend();

 private:
  int fd_ = -1;
  bool focus_reports_ = false;
  kitty::Reader reader_;
};

// Handlers for the signals that end the player (the first raises the break interrupt, a second
// ends at once), for a crash (terminal restored, then the signal's own end) and for a new
// window size. resized is set by SIGWINCH; suspend_requested by SIGTSTP (Ctrl+Z is a key of the
// instrument: it comes only from another program, or from a shell's suspend).
void install_signal_handlers();
extern volatile int resized;
extern volatile std::sig_atomic_t suspend_requested;

}  // namespace host
