// A serial MIDI adapter on a host serial device. MIDI's 31250 bit/s is no standard rate of the
// termios speeds; termios2 with BOTHER asks the driver for it as a number.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/midi_outputs.h"

namespace host {
namespace {

const unsigned midi_bit_rate = 31250;

class SerialDevice : public MidiOutput {
 public:
  SerialDevice(int fd, std::string description) : fd_(fd), description_(std::move(description)) {}
  ~SerialDevice() override { ::close(fd_); }

  void send(const uint8_t* message, size_t length, double) override {
    while (length > 0) {
      const ssize_t done = ::write(fd_, message, length);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return;
      message += done;
      length -= static_cast<size_t>(done);
    }
  }

  void finish(double) override { ::ioctl(fd_, TCSBRK, 1); }  // tcdrain: the last bytes go out

  std::string describe() const override { return description_; }

 private:
  int fd_;
  std::string description_;
};

}  // namespace

std::unique_ptr<MidiOutput> open_serial_device(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string description = "serial " + path;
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
  return std::make_unique<SerialDevice>(fd, description);
}

}  // namespace host
