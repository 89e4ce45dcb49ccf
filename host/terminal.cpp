/*
 * Puts the terminal into raw mode on its alternate screen, and gives it back however the player
 * ends. open() saves the old modes, take_over() prepares the bytes that undo its own, and
 * restore() sends those bytes and sets the modes back, from normal code or a signal handler. These
 * share file-level state, since a handler has no Terminal object to work with. The handlers for
 * ending, resizing and suspending mostly set flags for ordinary code to act on.
 */
#include "host/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "host/live_machine.h"

namespace host {

volatile int resized = 0;
// Set by the SIGTSTP handler and cleared in suspend(), which does the real work outside the
// handler.
volatile std::sig_atomic_t suspend_requested = 0;

namespace {

// Everything restore() needs, made ready before it can be needed, so that a signal handler only
// writes bytes and sets the saved modes back.
int saved_fd = -1;
struct termios saved_modes;
// The raw modes from open(), kept so that suspend() can apply them again after SIGCONT.
struct termios playing_modes;
bool modes_saved = false;
std::string take_over_bytes;
// A fixed array, so that restoring from a signal handler allocates nothing.
char restore_bytes[128];
size_t restore_length = 0;
// Goes to 1 once and stays there; from then on restore() and suspend() do nothing.
volatile std::sig_atomic_t restored = 0;

const char enter_alternate_screen[] = "\x1b[?1049h";
const char leave_alternate_screen[] = "\x1b[?1049l";
const char hide_cursor[] = "\x1b[?25l";
const char show_cursor[] = "\x1b[?25h";
const char focus_reports_on[] = "\x1b[?1004h";
const char focus_reports_off[] = "\x1b[?1004l";
const char push_title[] = "\x1b[22;0t";
const char pop_title[] = "\x1b[23;0t";
const char clear_screen[] = "\x1b[H\x1b[2J";
const char device_attributes_query[] = "\x1b[c";

// A sequence that does not fit is left out whole, so the terminal is not sent half of one.
void append_restore(const char* bytes) {
  const size_t length = std::strlen(bytes);
  if (restore_length + length > sizeof restore_bytes) return;
  std::memcpy(restore_bytes + restore_length, bytes, length);
  restore_length += length;
}

void write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, bytes, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;  // a terminal that is gone takes nothing more
    }
    bytes += done;
    length -= static_cast<size_t>(done);
  }
}

// The monotonic clock keeps deadlines right when the system time is changed. 5 s and 250000000 ns
// give 5250.
long milliseconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void on_ending_signal(int signal_number) {
  if (break_requested) {
    // Asked twice: the program had its chance to end; the player ends now.
    Terminal::restore();
    // Skips destructors and exit handlers, hence the restore just before. SIGINT, number 2, gives
    // status 130.
    std::_Exit(128 + signal_number);
  }
  break_requested = signal_number;
}

void on_crash(int signal_number) {
  Terminal::restore();
  std::signal(signal_number, SIG_DFL);
  // With the default action back, the process still dies of the same signal, and its parent sees
  // that.
  std::raise(signal_number);
}

void on_resize(int) { resized = 1; }

void on_suspend(int) { suspend_requested = 1; }

}  // namespace

bool Terminal::open(int fd) {
  if (!::isatty(fd) || ::tcgetattr(fd, &saved_modes) != 0) return false;
  fd_ = fd;
  saved_fd = fd;
  modes_saved = true;
  struct termios raw = saved_modes;
  // No echo, no line editing, no signals from keys, bytes as they come: the keys are the
  // instrument's, and ESC ends the program itself.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  // With both at zero a read returns at once even without input, so waiting is left to poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  playing_modes = raw;
  ::tcsetattr(fd, TCSANOW, &raw);
  return true;
}

// Needs the raw modes of open(), or the reply would wait for a line end. The attributes query goes
// second because terminals commonly answer it: its reply ends the wait early, and the flags reply
// must have come before it. Other events read meanwhile are dropped.
bool Terminal::speaks_kitty_protocol(int timeout_ms) {
  write(std::string(kitty::query_flags) + device_attributes_query);
  bool flags_seen = false;
  const long deadline = milliseconds_now() + timeout_ms;
  for (;;) {
    const long left = deadline - milliseconds_now();
    if (left <= 0) return false;
    struct pollfd wanted = {fd_, POLLIN, 0};
    // A timeout or an interrupting signal leads back to the deadline check above.
    if (::poll(&wanted, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t bytes[256];
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got <= 0) continue;
    std::vector<kitty::Event> events;
    reader_.feed(bytes, static_cast<size_t>(got), events);
    for (const kitty::Event& event : events) {
      if (event.kind == kitty::Event::Kind::flags_reply) flags_seen = true;
      if (event.kind == kitty::Event::Kind::device_attributes) return flags_seen;
    }
  }
}

void Terminal::take_over(bool kitty, const std::string& title) {
  // Put back in the reverse order: the protocol's flags live on the alternate screen's stack.
  restore_length = 0;
  const bool focus_reports = kitty || focus_reports_;
  if (kitty) append_restore(kitty::pop_flags);
  if (focus_reports) append_restore(focus_reports_off);
  append_restore(show_cursor);
  append_restore(leave_alternate_screen);
  append_restore(pop_title);
  std::string start = std::string(push_title) + "\x1b]2;" + title + "\x07" +
                      enter_alternate_screen + hide_cursor + clear_screen;
  if (kitty) start += kitty::push_flags;
  if (focus_reports) start += focus_reports_on;
  // Kept for suspend(), which sends the same bytes again on return.
  take_over_bytes = start;
  write(start);
}

void Terminal::suspend() {
  if (restored || saved_fd < 0) return;
  write_all(saved_fd, restore_bytes, restore_length);
  // TCSADRAIN lets the restore bytes go out before the modes change.
  if (modes_saved) ::tcsetattr(saved_fd, TCSADRAIN, &saved_modes);
  ::tcflush(saved_fd, TCIFLUSH);  // key events not read yet are the player's, not the shell's
  // Stopped here, as the shell's job control wants it, until SIGCONT.
  std::signal(SIGTSTP, SIG_DFL);
  // With on_suspend still installed this would only set the flag. The lines below run after
  // SIGCONT.
  std::raise(SIGTSTP);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, nullptr);
  suspend_requested = 0;
  ::tcsetattr(saved_fd, TCSADRAIN, &playing_modes);
  // These bytes clear the screen, so its contents have to be drawn anew afterwards.
  write_all(saved_fd, take_over_bytes.data(), take_over_bytes.size());
}

void Terminal::restore() {
  if (restored || saved_fd < 0) return;
  // Set before the writing, so a signal arriving midway does not restore a second time.
  restored = 1;
  write_all(saved_fd, restore_bytes, restore_length);
  if (modes_saved) ::tcsetattr(saved_fd, TCSANOW, &saved_modes);
}

void Terminal::size(int& rows, int& columns) const {
  struct winsize window;
  if (::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    rows = window.ws_row;
    columns = window.ws_col;
  } else {
    // Used when the query fails or reports a zero dimension.
    rows = 24;
    columns = 80;
  }
}

void Terminal::write(const std::string& bytes) const {
  write_all(fd_, bytes.data(), bytes.size());
}

void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_ending_signal;  // no SA_RESTART: a sleeping poll wakes up
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = on_crash;
  // A second signal of the same kind gets the default action instead of this handler again.
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal_number, &action, nullptr);
  }
  // Writing to a closed pipe then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace host
