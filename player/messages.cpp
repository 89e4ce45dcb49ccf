#include "player/messages.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "player/terminal/outside_text.h"

namespace player {

std::string player_name = "sonapad";

namespace {

const int last_words_wait_ms = 2000;  // a terminal that does not read gets the last words no later
int said_fd = 2;  // the real standard error, while the library's messages are held back
int held_messages_fd = -1;

}  // namespace

void say(const std::string& text) {
  const std::string line = player_name + ": " + outside_text(text) + "\n";
  struct pollfd writable = {said_fd, POLLOUT, 0};
  if (::poll(&writable, 1, last_words_wait_ms) != 1 || (writable.revents & POLLOUT) == 0) return;
  if (::write(said_fd, line.data(), line.size()) < 0) return;
}

bool hold_library_messages() {
  char name[] = "/tmp/sonapad-messages-XXXXXX";
  const int held = ::mkstemp(name);
  if (held < 0) return false;
  ::unlink(name);
  // Standard error is kept on a descriptor of its own first: without one (too many open files),
  // nothing is held, and the player's own lines would have nowhere to go.
  const int real = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (real < 0 || ::dup2(held, 2) < 0) {
    if (real >= 0) ::close(real);
    ::close(held);
    return false;
  }
  said_fd = real;
  held_messages_fd = held;
  return true;
}

void drop_held_messages() {
  if (held_messages_fd < 0) return;
  if (::ftruncate(held_messages_fd, 0) != 0) return;
  ::lseek(held_messages_fd, 0, SEEK_SET);
}

void tell_of_held_messages() {
  if (held_messages_fd < 0) return;
  ::dup2(said_fd, 2);
  ::lseek(held_messages_fd, 0, SEEK_SET);
  std::string first;
  int lines = 0;
  bool in_line = false;
  char bytes[4096];
  ssize_t got;
  while ((got = ::read(held_messages_fd, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] == '\n') {
        in_line = false;
        continue;
      }
      if (!in_line) ++lines;
      in_line = true;
      if (lines == 1 && first.size() < 160) first += bytes[i];
    }
  }
  ::close(held_messages_fd);
  held_messages_fd = -1;
  if (lines == 0) return;
  say("a sound or MIDI library said: " + first +
      (lines > 1 ? " (and " + std::to_string(lines - 1) + " more lines)" : ""));
}

}  // namespace player
