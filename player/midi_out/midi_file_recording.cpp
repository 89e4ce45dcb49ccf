// A Standard MIDI File of the performance: format 0, one track, 1000 ticks a quarter note at
// 60 quarter notes a minute, so that a tick is a millisecond of real time.
//
// The file is a whole file from its opening on: its header is written when it is opened (so
// that a disk that cannot take it is known before the performance), and after every message the
// notes that sound are let go and the damper lifted (All Notes Off, damper up, at the time of the
// last message), the track is ended and its length right. The next message is written over that
// ending. Whatever ends the player (a crash, SIGKILL, a lost X display) or whatever fails (a full
// disk, the file-size limit, a file made immutable), the file holds the performance up to its
// last message, with no note left on. Room for the next message and its ending is kept
// allocated past the file's end, so that a full disk shows before a write can fail; when the
// room cannot be had, or a write fails (and is undone), the recording ends there; so it does when
// another program removes the file or cuts it short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "midi/midi_bytes.h"
#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/new_file.h"
#include "player/terminal/outside_text.h"

namespace player {
namespace {

const uint8_t file_start[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,  // format 0, one track, 1000 ticks
    'M', 'T', 'r', 'k', 0, 0, 0, 0,                          // the track's length, kept right
    0x00, 0xFF, 0x03, 7, 'S', 'O', 'N', 'A', 'P', 'A', 'D',  // the track's name
    0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};               // 1,000,000 microseconds a quarter
const off_t track_length_at = 18;
const off_t track_start = 22;
// The most an ending takes: a delta, All Notes Off and the damper lifted on every channel, the
// end of the track; and a message before it, its delta long.
const size_t closing_room = 4 + 16 * 2 * 4 + 4 + 7 * 8;
const off_t reserve_ahead = 4096;

void put_quantity(uint32_t value, std::vector<uint8_t>& into) {
  // Seven bits a byte, most significant first.
  uint8_t bytes[4];
  int count = 0;
  do {
    bytes[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 4);
  while (count > 0) {
    --count;
    into.push_back(static_cast<uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
  }
}

class MidiFileRecording : public MidiOutput {
 public:
  MidiFileRecording(int fd, std::string path, std::string asked)
      : fd_(fd), path_(std::move(path)), asked_(std::move(asked)) {}
  ~MidiFileRecording() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // The empty track, ended; false (and the file removed) when the disk cannot take it.
  bool begin(std::string& error) {
    end_ = sizeof file_start;
    tail_ = ending(notes_, 0);
    std::vector<uint8_t> bytes(file_start, file_start + sizeof file_start);
    bytes.insert(bytes.end(), tail_.begin(), tail_.end());
    bytes[track_length_at + 3] = static_cast<uint8_t>(bytes.size() - track_start);
    if (!keep_room(0) || !write_all_at(fd_, bytes.data(), bytes.size(), 0)) {
      error = file_trouble(path_, errno);
      ::close(fd_);
      fd_ = -1;
      ::unlink(path_.c_str());
      return false;
    }
    return true;
  }

  void send(const uint8_t* message, size_t length, double seconds) override {
    // Only channel messages have a place in a track; a real-time 0xFF would read as a meta event.
    if (length == 0 || message[0] < midi::first_status || message[0] >= midi::first_system || !taking_) return;
    if (!still_ours()) return;
    const uint64_t delta = delta_to(seconds);
    std::vector<uint8_t> bytes;
    put_midi_file_delta(delta, bytes);
    bytes.insert(bytes.end(), message, message + length);
    Notes after = notes_;
    follow(message, length, after);
    const std::vector<uint8_t> tail = ending(after, 0);
    if (!keep_room(bytes.size() + tail.size())) {
      stop(delta, errno);
      return;
    }
    const int failed = write_over_tail(bytes, tail);
    if (failed != 0) {
      stop(delta, failed);
      return;
    }
    last_tick_ += delta;
    notes_ = after;
    played_ = true;
    still_ours();
  }

  void finish(double seconds) override {
    if (fd_ < 0) return;
    if (!played_ && trouble_.empty()) {
      // Nothing was played (the program ended before its performance): no file is left.
      struct stat ours, named;
      if (::fstat(fd_, &ours) == 0 && ::stat(path_.c_str(), &named) == 0 && ours.st_ino == named.st_ino &&
          ours.st_dev == named.st_dev) {
        ::unlink(path_.c_str());
      }
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if (taking_ && played_) still_ours();
    if (taking_) {
      // The ending moved to the time the performance ended.
      const uint64_t delta = delta_to(seconds);
      const std::vector<uint8_t> tail = ending(notes_, delta);
      if (keep_room(tail.size())) write_over_tail({}, tail);
      taking_ = false;
    }
    const off_t size = end_ + static_cast<off_t>(tail_.size());
    if (reserved_to_ > size) ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size, reserved_to_ - size);
    const std::string finished = finish_new_file(fd_, path_, "recording");
    if (trouble_.empty()) trouble_ = finished;
    fd_ = -1;
  }

  std::string describe() const override { return "recording " + outside_text(path_); }
  std::string trouble() const override { return trouble_; }
  std::string notice() const override {
    if (path_ == asked_ || !played_) return "";
    return "the performance was recorded to " + outside_text(path_) + " (" + outside_text(asked_) +
           " was there)";
  }

 private:
  struct Notes {
    std::array<std::array<bool, 128>, 16> on{};
    std::array<int, 16> sounding{};
    std::array<bool, 16> damper{};
  };

  // Whether the file is still the recording's alone: not removed, and as long as it was left,
  // its first bytes its header. A file cut short (truncate, a shell's > take.mid) lost what was
  // played, and a write past its new end would leave a gap of zeros in it: the recording ends
  // there, nothing more is written, and the player says so.
  bool still_ours() {
    struct stat status;
    if (::fstat(fd_, &status) != 0) return true;
    const off_t size = end_ + static_cast<off_t>(tail_.size());
    const char* reason = nullptr;
    uint8_t start[sizeof file_start];
    if (status.st_nlink == 0) {
      reason = ": removed while recording";
    } else if (status.st_size < size || ::pread(fd_, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
               std::memcmp(start, file_start, track_length_at) != 0) {
      reason = ": cut short by another program while recording";
    } else if (status.st_size > size) {
      reason = ": written to by another program while recording";
    }
    if (reason == nullptr) return true;
    taking_ = false;
    trouble_ = outside_text(path_) + reason;
    signal_trouble();
    return false;
  }

  // The ticks from the last message written to this time: never back, never round.
  uint64_t delta_to(double seconds) const {
    const uint64_t tick = seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * 1000.0)) : 0;
    return tick > last_tick_ ? tick - last_tick_ : 0;
  }

  // What ends the track after the last message, delta ticks after it: All Notes Off where notes
  // sound, the damper lifted where it is down, the end of the track.
  static std::vector<uint8_t> ending(const Notes& notes, uint64_t delta) {
    std::vector<uint8_t> bytes;
    put_midi_file_delta(std::min<uint64_t>(delta, 0x0FFFFFFF), bytes);  // within its room
    bool first = true;
    auto put = [&](std::initializer_list<uint8_t> event) {
      if (!first) bytes.push_back(0x00);
      bytes.insert(bytes.end(), event);
      first = false;
    };
    for (uint8_t channel = 0; channel < 16; ++channel) {
      if (notes.sounding[channel] != 0) put({midi::channel_status(midi::control_change, channel), midi::all_notes_off, 0x00});
      if (notes.damper[channel]) put({midi::channel_status(midi::control_change, channel), midi::damper_pedal, 0x00});
    }
    put({0xFF, 0x2F, 0x00});
    return bytes;
  }

  // Room for count more bytes after the last message, allocated, within the file-size limit;
  // false with errno set when it cannot be had.
  bool keep_room(size_t count) {
    const off_t file_end = end_ + static_cast<off_t>(count + closing_room);
    if (file_end > file_size_limit()) {
      errno = EFBIG;
      return false;
    }
    if (!reserving_ || file_end <= reserved_to_) return true;
    // A page more than needed, so that the room is asked for once in many messages.
    const off_t asked = std::min(file_end + reserve_ahead, file_size_limit());
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, asked) == 0) {
      reserved_to_ = asked;
      return true;
    }
    if (errno == ENOSPC && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, file_end) == 0) {
      reserved_to_ = file_end;  // the last room there is
      return true;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    reserving_ = false;  // a file system without it: only a failed write is undone
    return true;
  }

  // The events go where the ending stood, the new ending after them, and the track's length is
  // set to match. Gives 0, or the errno of a failed write, which is undone.
  int write_over_tail(const std::vector<uint8_t>& events, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> bytes = events;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const off_t old_size = end_ + static_cast<off_t>(tail_.size());
    const off_t size = end_ + static_cast<off_t>(bytes.size());
    if (!write_all_at(fd_, bytes.data(), bytes.size(), end_) || !set_track_length(size) ||
        (size < old_size && ::ftruncate(fd_, size) != 0)) {
      const int failed = errno;
      write_all_at(fd_, tail_.data(), tail_.size(), end_);  // back to the file as it was
      set_track_length(old_size);
      if (::ftruncate(fd_, old_size) != 0) return failed;
      return failed;
    }
    end_ += static_cast<off_t>(events.size());
    tail_ = tail;
    return 0;
  }

  bool set_track_length(off_t file_end) {
    const uint32_t length = static_cast<uint32_t>(file_end - track_start);
    const uint8_t bytes[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    return write_all_at(fd_, bytes, 4, track_length_at);
  }

  // The recording ends here: the ending moved to this time where the room kept allows it (else
  // it stands at the last message's), and the reason kept for the player's line and its last
  // words.
  void stop(uint64_t delta, int error_number) {
    taking_ = false;
    trouble_ = file_trouble(path_, error_number);
    write_over_tail({}, ending(notes_, delta));
    signal_trouble();
  }

  static void follow(const uint8_t* message, size_t length, Notes& notes) {
    if (length < 3) return;
    const uint8_t kind = message[0] & midi::kind_mask, channel = message[0] & midi::channel_mask, data = message[1];
    auto set = [&](bool on) {
      if (notes.on[channel][data] != on) notes.sounding[channel] += on ? 1 : -1;
      notes.on[channel][data] = on;
    };
    if (kind == midi::note_on) set(message[2] != 0);
    if (kind == midi::note_off) set(false);
    if (kind != midi::control_change) return;
    if (data == midi::damper_pedal) notes.damper[channel] = message[2] >= 64;
    if (data == midi::reset_all_controllers) notes.damper[channel] = false;
    if (data == midi::all_notes_off || data == midi::all_sound_off) {
      notes.on[channel].fill(false);
      notes.sounding[channel] = 0;
    }
  }

  int fd_;
  std::string path_, asked_;
  off_t end_ = 0;                // where the last message ends and the ending begins
  std::vector<uint8_t> tail_;    // the ending as it stands in the file
  uint64_t last_tick_ = 0;       // of the last message written
  bool reserving_ = true;
  off_t reserved_to_ = 0;        // allocated up to here
  bool taking_ = true;
  bool played_ = false;
  Notes notes_;
  std::string trouble_;
};

}  // namespace

void put_midi_file_delta(uint64_t ticks, std::vector<uint8_t>& into) {
  // Four bytes of a variable-length quantity hold 0x0FFFFFFF ticks (74 hours); a longer time
  // passes in empty text events.
  const uint32_t largest = 0x0FFFFFFF;
  for (; ticks > largest; ticks -= largest) {
    put_quantity(largest, into);
    into.insert(into.end(), {0xFF, 0x01, 0x00});
  }
  put_quantity(static_cast<uint32_t>(ticks), into);
}

std::unique_ptr<MidiOutput> open_midi_file_recording(const std::string& path, std::string& error,
                                                     std::string* taken) {
  std::string name;
  const int fd = create_new_file(path, name, error);
  if (fd < 0) return nullptr;
  auto recording = std::make_unique<MidiFileRecording>(fd, name, path);
  if (!recording->begin(error)) return nullptr;
  if (taken != nullptr) *taken = name;
  return recording;
}

}  // namespace player
