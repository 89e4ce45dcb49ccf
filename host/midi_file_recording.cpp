// A Standard MIDI File of the performance: format 0, one track, 1000 ticks a quarter note at
// 60 quarter notes a minute, so that a tick is a millisecond of real time.
#include <cstdio>
#include <vector>

#include "host/midi_outputs.h"

namespace host {
namespace {

class MidiFileRecording : public MidiOutput {
 public:
  explicit MidiFileRecording(std::string path) : path_(std::move(path)) {
    // The track's name, and its tempo: 1,000,000 microseconds a quarter note.
    const uint8_t name[] = {0x00, 0xFF, 0x03, 7, 'S', 'O', 'N', 'A', 'P', 'A', 'D'};
    const uint8_t tempo[] = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    track_.insert(track_.end(), name, name + sizeof name);
    track_.insert(track_.end(), tempo, tempo + sizeof tempo);
  }

  void send(const uint8_t* message, size_t length, double seconds) override {
    put_delta(seconds);
    track_.insert(track_.end(), message, message + length);
  }

  void finish(double seconds) override {
    put_delta(seconds);
    const uint8_t end_of_track[] = {0xFF, 0x2F, 0x00};
    track_.insert(track_.end(), end_of_track, end_of_track + sizeof end_of_track);
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8,
                                 'M', 'T', 'r', 'k'};
    const size_t length = track_.size();
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(length >> shift));
    file.insert(file.end(), track_.begin(), track_.end());
    if (FILE* out = std::fopen(path_.c_str(), "wb")) {
      written_ = std::fwrite(file.data(), 1, file.size(), out) == file.size();
      written_ = std::fclose(out) == 0 && written_;
    }
  }

  std::string describe() const override { return "recording " + path_; }

 private:
  void put_delta(double seconds) {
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
      track_.push_back(static_cast<uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
    }
  }

  std::string path_;
  std::vector<uint8_t> track_;
  long long last_tick_ = 0;
  bool written_ = false;
};

}  // namespace

std::unique_ptr<MidiOutput> open_midi_file_recording(const std::string& path, std::string& error) {
  // Made now, so that a folder that cannot take it is known before the performance.
  FILE* probe = std::fopen(path.c_str(), "ab");
  if (probe == nullptr) {
    error = "cannot write " + path;
    return nullptr;
  }
  std::fclose(probe);
  return std::make_unique<MidiFileRecording>(path);
}

}  // namespace host
