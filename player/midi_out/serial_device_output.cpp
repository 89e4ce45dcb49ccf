// A serial MIDI adapter on a host serial device. MIDI's 31250 bit/s is no standard rate of the
// termios speeds; termios2 with BOTHER asks the driver for it as a number.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/new_file.h"
#include "player/terminal/outside_text.h"

namespace player {
namespace {

const unsigned midi_bit_rate = 31250;
// A device that takes no byte for this long (a pipe no one reads on, a stalled adapter) has
// failed: the player does not wait on it.
const int stalled_ms = 1000;

class SerialDevice : public MidiOutput {
 public:
  SerialDevice(int fd, std::string path, std::string description)
      : fd_(fd), path_(std::move(path)), description_(std::move(description)) {}
  ~SerialDevice() override { ::close(fd_); }

  void send(const uint8_t* message, size_t length, double) override {
    while (length > 0 && trouble_.empty()) {
      const ssize_t done = ::write(fd_, message, length);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0 && errno == EAGAIN) {
        struct pollfd writable = {fd_, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, stalled_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) continue;  // writable, or an error the next write tells
        fail("takes no more bytes");
        return;
      }
      if (done <= 0) {
        fail(std::strerror(done < 0 ? errno : EIO));
        return;
      }
      message += done;
      length -= static_cast<size_t>(done);
    }
  }

  void finish(double) override {
    if (trouble_.empty()) ::ioctl(fd_, TCSBRK, 1);  // tcdrain: the last bytes go out
  }

  std::string trouble() const override { return trouble_; }
  std::string describe() const override { return description_; }

 private:
  void fail(const std::string& reason) {
    trouble_ = outside_text(path_) + ": " + reason;
  }

  int fd_;
  std::string path_, description_;
  std::string trouble_;
};

// Whether the device is the player's own terminal: the controlling terminal (/dev/tty, or the
// terminal by its own name, which /proc tells), or standard input's or output's. Raw MIDI bytes
// written there would land on the screen and its modes be set to MIDI's.
bool is_players_terminal(dev_t device) {
  if (device == makedev(5, 0)) return true;  // /dev/tty
  for (int fd : {0, 1}) {
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device) return true;
  }
  // /proc/self/stat: pid (name) state ppid pgrp session tty_nr ...; the name may hold spaces.
  char text[1024];
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = 0;
  const char* after_name = std::strrchr(text, ')');
  char state;
  int parent, group, session_id;
  unsigned long terminal = 0;
  if (after_name == nullptr ||
      std::sscanf(after_name + 1, " %c %d %d %d %lu", &state, &parent, &group, &session_id, &terminal) != 5) {
    return false;
  }
  // tty_nr holds the major number in bits 15..8 and the minor in 31..20 and 7..0.
  const unsigned major_number = (terminal >> 8) & 0xFF;
  const unsigned minor_number = (terminal & 0xFF) | ((terminal >> 12) & 0xFFF00);
  return terminal != 0 && device == makedev(major_number, minor_number);
}

}  // namespace

std::unique_ptr<MidiOutput> open_serial_device(const std::string& path, std::string& error) {
  // Without waiting: a pipe that no one reads is refused (ENXIO), not waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? outside_text(path) + ": no one reads this pipe" : file_trouble(path, errno);
    return nullptr;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) status.st_mode = 0;
  if (S_ISREG(status.st_mode)) {
    ::close(fd);
    error = outside_text(path) + ": a regular file, not a serial device (--record makes a MIDI file)";
    return nullptr;
  }
  if (S_ISCHR(status.st_mode) && is_players_terminal(status.st_rdev)) {
    ::close(fd);
    error = outside_text(path) + " is this player's terminal, not a serial MIDI adapter (/dev/ttyUSB0, say)";
    return nullptr;
  }
  std::string description = "serial " + outside_text(path);
  struct termios2 modes;
  if (::ioctl(fd, TCGETS2, &modes) == 0) {
    modes.c_iflag = 0;
    modes.c_oflag = 0;
    modes.c_lflag = 0;
    modes.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | CSTOPB | CRTSCTS);
    modes.c_cflag |= BOTHER | CS8 | CLOCAL;
    modes.c_ospeed = modes.c_ispeed = midi_bit_rate;
    ::ioctl(fd, TCSETS2, &modes);
    struct termios2 now;
    if (::ioctl(fd, TCGETS2, &now) == 0) description += " at " + std::to_string(now.c_ospeed) + " bit/s";
  }
  return std::make_unique<SerialDevice>(fd, path, description);
}

}  // namespace player
