// A serial MIDI adapter on a host serial device. MIDI's 31250 bit/s is no standard rate of the
// termios speeds; termios2 with BOTHER asks the driver for it as a number.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/new_file.h"
#include "player/terminal/outside_text.h"

namespace host {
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

}  // namespace

std::unique_ptr<MidiOutput> open_serial_device(const std::string& path, std::string& error) {
  // Without waiting: a pipe that no one reads is refused (ENXIO), not waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? outside_text(path) + ": no one reads this pipe" : file_trouble(path, errno);
    return nullptr;
  }
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    ::close(fd);
    error = outside_text(path) + ": a regular file, not a serial device (--record makes a MIDI file)";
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

}  // namespace host
