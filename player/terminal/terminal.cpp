#include "player/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "player/monotonic_clock.h"
#include "player/signals.h"

namespace player {

namespace {

// Everything restore() needs, made ready before it can be needed, so that a signal handler only
// writes bytes, reads the input that is still coming and sets the saved modes back.
int saved_fd = -1;   // the terminal as standard input: its modes, and what it types
int write_fd = -1;  // a file description of the player's own on the terminal, non-blocking
struct termios saved_modes;
struct termios playing_modes;
bool modes_saved = false;
volatile std::sig_atomic_t taken_over = 0;
std::string take_over_bytes;
char restore_bytes[128];
size_t restore_length = 0;
volatile std::sig_atomic_t restored = 0;
volatile std::sig_atomic_t suspended_terminal = 0;  // by a suspend, and not taken again

// What the player keeps for a terminal that does not read: a few pictures. More is dropped,
// and the screen drawn whole later.
const size_t waiting_limit = 256 * 1024;
// The bytes that give the terminal back are written with patience (give_back_patience_s), then
// the answer to the device attributes query is awaited this long.
const long write_back_patience_ms = give_back_patience_s * 1000L;
const long answer_ms = 2000;
volatile std::sig_atomic_t given_back_whole = 1;  // false: the terminal took not all of it
const char cancel_sequence[] = "\x18";  // CAN: a sequence left half written ends here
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

void append_restore(const char* bytes) {
  const size_t length = std::strlen(bytes);
  if (restore_length + length > sizeof restore_bytes) return;
  std::memcpy(restore_bytes + restore_length, bytes, length);
  restore_length += length;
}

enum class Written { all, gone, stalled };

// Writes all of bytes to a non-blocking descriptor, waiting for it as long as it takes some of
// them within patience_ms each time.
Written write_patiently(int fd, const char* bytes, size_t length, long patience_ms) {
  long deadline_ms = milliseconds_now() + patience_ms;
  while (length > 0) {
    const ssize_t done = ::write(fd, bytes, length);
    if (done > 0) {
      bytes += done;
      length -= static_cast<size_t>(done);
      deadline_ms = milliseconds_now() + patience_ms;
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno != EAGAIN) return Written::gone;  // a terminal that is gone takes nothing more
    const long left = deadline_ms - milliseconds_now();
    if (left <= 0) return Written::stalled;
    struct pollfd wanted = {fd, POLLOUT, 0};
    if (::poll(&wanted, 1, static_cast<int>(left)) < 0 && errno != EINTR) return Written::gone;
  }
  return Written::all;
}

// Reads and drops the input up to the terminal's answer to the device attributes query,
// CSI ? ... c: the key events the terminal sent before it saw the flags popped.
void drop_input_until_answer(int fd, long deadline_ms) {
  enum { plain, escape, introducer, answer } state = plain;
  for (;;) {
    const long left = deadline_ms - milliseconds_now();
    if (left <= 0) return;
    struct pollfd wanted = {fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (wanted.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    char bytes[256];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;  // hung up
    for (ssize_t i = 0; i < got; ++i) {
      const char byte = bytes[i];
      if (byte == '\x1b') {
        state = escape;
      } else if (state == escape) {
        state = byte == '[' ? introducer : plain;
      } else if (state == introducer) {
        state = byte == '?' ? answer : plain;
      } else if (state == answer) {
        if (byte == 'c') return;
        if ((byte < '0' || byte > '9') && byte != ';') state = plain;
      }
    }
  }
}

// The screen, the cursor, the flags and the modes as they were; the first half of restore()
// and of a suspend.
// False when a terminal that is still there did not take it all.
bool give_back() {
  const int out = write_fd >= 0 ? write_fd : saved_fd;
  Written written = Written::all;
  if (taken_over) {
    const struct {
      const char* bytes;
      size_t length;
    } parts[] = {{cancel_sequence, 1},
                 {restore_bytes, restore_length},
                 {device_attributes_query, sizeof device_attributes_query - 1}};
    for (const auto& part : parts) {
      if (written == Written::all) written = write_patiently(out, part.bytes, part.length, write_back_patience_ms);
    }
    if (written == Written::all) drop_input_until_answer(saved_fd, milliseconds_now() + answer_ms);
  }
  if (modes_saved) ::tcsetattr(saved_fd, TCSANOW, &saved_modes);
  return written != Written::stalled;
}

}  // namespace

bool Terminal::save(int fd) {
  if (!::isatty(fd) || ::tcgetattr(fd, &saved_modes) != 0) return false;
  saved_fd = fd;
  modes_saved = true;
  return true;
}

bool Terminal::open(int fd) {
  if (!(modes_saved && saved_fd == fd) && !save(fd)) return false;
  fd_ = fd;
  // The player's own way to the terminal for writing, non-blocking; standard input's file
  // description, which the shell shares, keeps its flags.
  char name[256];
  if (::ttyname_r(fd, name, sizeof name) == 0) write_fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (write_fd < 0) write_fd = fd;
  struct termios raw = saved_modes;
  // No echo, no line editing, no signals from keys, bytes as they come: the keys are the
  // instrument's, and ESC ends the program itself.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  playing_modes = raw;
  ::tcsetattr(fd, TCSANOW, &raw);
  return true;
}

int Terminal::output_fd() const { return write_fd; }

bool Terminal::speaks_kitty_protocol(int timeout_ms) {
  write(std::string(kitty::query_flags) + device_attributes_query);
  bool flags_seen = false;
  const long deadline = milliseconds_now() + timeout_ms;
  for (;;) {
    const long left = deadline - milliseconds_now();
    if (left <= 0) return false;
    struct pollfd wanted[2] = {{fd_, POLLIN, 0}, {write_fd, POLLOUT, 0}};
    if (::poll(wanted, writes_waiting() ? 2 : 1, static_cast<int>(left)) <= 0) continue;
    if (writes_waiting()) flush();
    if ((wanted[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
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
  take_over_bytes = start;
  taken_over = 1;
  write(start);
}

void Terminal::suspend() {
  if (restored || saved_fd < 0) return;
  waiting_.clear();
  give_back();
  suspended_terminal = 1;
  ::tcflush(saved_fd, TCIFLUSH);  // key events not read yet are the player's, not the shell's
  // Stopped here, as the shell's job control wants it, until SIGCONT. Woken to end: the terminal
  // stays the shell's, and the player ends without touching it.
  if (!stop_until_continued()) return;
  ::tcsetattr(saved_fd, TCSADRAIN, &playing_modes);
  suspended_terminal = 0;
  write(cancel_sequence + take_over_bytes);
}

bool Terminal::restore() {
  if (restored || saved_fd < 0) return given_back_whole != 0;
  restored = 1;
  if (!suspended_terminal && !give_back()) given_back_whole = 0;
  return given_back_whole != 0;
}

void Terminal::size(int& rows, int& columns) const {
  struct winsize window;
  if (::ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    rows = window.ws_row;
    columns = window.ws_col;
  } else {
    rows = 24;
    columns = 80;
  }
}

void Terminal::write(const std::string& bytes) {
  if (restored || suspended_terminal || bytes.empty()) return;
  if (waiting_.size() + bytes.size() > waiting_limit) {
    waiting_.clear();
    lost_bytes_ = true;
    return;
  }
  waiting_ += bytes;
  flush();
}

bool Terminal::flush() {
  size_t written = 0;
  while (written < waiting_.size()) {
    const ssize_t done = ::write(write_fd, waiting_.data() + written, waiting_.size() - written);
    if (done > 0) {
      written += static_cast<size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EAGAIN) break;
    written = waiting_.size();  // a terminal that is gone takes nothing more
  }
  waiting_.erase(0, written);
  return waiting_.empty();
}

bool Terminal::given_back() { return suspended_terminal != 0; }

bool Terminal::take_lost_bytes() {
  const bool lost = lost_bytes_;
  lost_bytes_ = false;
  return lost;
}

}  // namespace player
