// A Standard MIDI File of the performance: format 0, one track, 1000 ticks a quarter note at
// 60 quarter notes a minute, so that a tick is a millisecond of real time.
//
// The file is written as the performance goes, and after every message it is a whole file, its
// track ended and its length right: whatever ends the player (a crash, SIGKILL, a lost X display)
// leaves the performance up to its last message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/midi_outputs.h"

namespace host {
namespace {

const uint8_t file_start[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  // format 0, one track, 1000 ticks
    'M', 'T', 'r', 'k', 0, 0, 0, 0,                          // the track's length, kept right
    0x00, 0xFF, 0x03, 7, 'S', 'O', 'N', 'A', 'P', 'A', 'D',  // the track's name
    0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};               // 1,000,000 microseconds a quarter
const off_t track_length_at = 18;
const off_t track_start = 22;
const uint8_t end_of_track[] = {0xFF, 0x2F, 0x00};

class MidiFileRecording : public MidiOutput {
 public:
  MidiFileRecording(std::string path, bool made_by_probe) : path_(std::move(path)), made_by_probe_(made_by_probe) {}
  ~MidiFileRecording() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void send(const uint8_t* message, size_t length, double seconds) override {
    // Only channel messages have a place in a track; a real-time 0xFF would read as a meta event.
    if (length == 0 || message[0] < 0x80 || message[0] >= 0xF0) return;
    if (fd_ < 0 && !begin()) return;
    std::vector<uint8_t> bytes;
    put_delta(seconds, bytes);
    bytes.insert(bytes.end(), message, message + length);
    append(bytes);
  }

  void finish(double seconds) override {
    if (fd_ < 0) {
      // Nothing was played (the program ended before its performance): an older file of this
      // name stays as it was, and none is left behind where there was none.
      if (made_by_probe_ && trouble_.empty()) ::unlink(path_.c_str());
      return;
    }
    // The end of the track, moved to the time the performance ended.
    std::vector<uint8_t> bytes;
    put_delta(seconds, bytes);
    bytes.insert(bytes.end(), end_of_track, end_of_track + sizeof end_of_track);
    if (write_at(bytes.data(), bytes.size(), end_)) set_track_length(end_ + static_cast<off_t>(bytes.size()));
    if (::close(fd_) != 0 && trouble_.empty()) trouble_ = "cannot write " + path_ + ": " + std::strerror(errno);
    fd_ = -1;
  }

  std::string describe() const override { return "recording " + path_; }
  std::string trouble() const override { return trouble_; }

 private:
  bool begin() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      trouble_ = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
    if (!write_at(file_start, sizeof file_start, 0)) return false;
    end_ = sizeof file_start;
    return true;
  }

  // The bytes go where the end of the track stood, the end of the track after them, and the
  // track's length is set to match.
  void append(std::vector<uint8_t>& bytes) {
    const size_t kept = bytes.size();
    bytes.push_back(0x00);
    bytes.insert(bytes.end(), end_of_track, end_of_track + sizeof end_of_track);
    if (!write_at(bytes.data(), bytes.size(), end_)) return;
    end_ += static_cast<off_t>(kept);
    set_track_length(end_ + 4);
  }

  void set_track_length(off_t file_end) {
    const uint32_t length = static_cast<uint32_t>(file_end - track_start);
    const uint8_t bytes[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    write_at(bytes, 4, track_length_at);
  }

  bool write_at(const uint8_t* bytes, size_t count, off_t at) {
    while (count > 0) {
      const ssize_t done = ::pwrite(fd_, bytes, count, at);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        if (trouble_.empty()) trouble_ = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
      }
      bytes += done;
      count -= static_cast<size_t>(done);
      at += done;
    }
    return true;
  }

  void put_delta(double seconds, std::vector<uint8_t>& into) {
    long long tick = static_cast<long long>(seconds * 1000.0);
    if (tick < last_tick_) tick = last_tick_;
    uint32_t delta = static_cast<uint32_t>(tick - last_tick_);
    last_tick_ = tick;
    // A variable-length quantity: seven bits a byte, most significant first.
    uint8_t bytes[5];
    int count = 0;
    do {
      bytes[count++] = static_cast<uint8_t>(delta & 0x7F);
      delta >>= 7;
    } while (delta != 0 && count < 5);
    while (count > 0) {
      --count;
      into.push_back(static_cast<uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
    }
  }

  std::string path_;
  bool made_by_probe_;
  int fd_ = -1;
  off_t end_ = 0;  // where the end of the track begins
  long long last_tick_ = 0;
  std::string trouble_;
};

}  // namespace

std::unique_ptr<MidiOutput> open_midi_file_recording(const std::string& path, std::string& error) {
  // Tried now, so that a folder that cannot take the file is known before the performance; an
  // older file of this name is replaced only once a performance begins.
  struct stat status;
  const bool existed = ::stat(path.c_str(), &status) == 0;
  const int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (probe < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  ::close(probe);
  return std::make_unique<MidiFileRecording>(path, !existed);
}

}  // namespace host
