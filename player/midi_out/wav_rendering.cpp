// FluidSynth rendered into a WAV file: 16-bit stereo PCM, as time goes. A thread of its own
// renders the synthesizer up to the present every few hundredths of a second, the silence of a
// pause with it, and plays each message at its time, so that the file keeps the real timing and
// the player never waits for it. After every block the header's sizes are set to match the data:
// the file is a whole WAV at every moment. A failed write is cut back to the last whole block; a
// WAV holds at most 4 GiB, and the rendering stops cleanly before that.
#include "player/midi_out/wav_rendering.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/midi_bytes.h"
#include "player/midi_out/new_file.h"
#include "player/midi_out/synthesizer_messages.h"
#include "player/terminal/outside_text.h"

namespace player {
namespace {

using Clock = std::chrono::steady_clock;

const double tail_seconds = 2.0;  // the last notes' release, after the program's end
const auto render_every = std::chrono::milliseconds(50);
const size_t header_bytes = 44;
const uint64_t largest_data = (0xFFFFFFFFull - (header_bytes - 8)) / 4 * 4;

void put_le(uint8_t* at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A PCM WAV header for 16-bit stereo at the sample rate, data_bytes long.
void wav_header(uint8_t* h, int sample_rate, uint32_t data_bytes) {
  const char* names = "RIFF....WAVEfmt ";
  std::copy(names, names + 16, h);
  put_le(h + 4, static_cast<uint32_t>(header_bytes - 8) + data_bytes, 4);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);  // PCM
  put_le(h + 22, 2, 2);  // channels
  put_le(h + 24, static_cast<uint32_t>(sample_rate), 4);
  put_le(h + 28, static_cast<uint32_t>(sample_rate) * 4, 4);  // bytes a second
  put_le(h + 32, 4, 2);                                       // bytes a frame
  put_le(h + 34, 16, 2);                                      // bits a sample
  std::copy("data", "data" + 4, h + 36);
  put_le(h + 40, data_bytes, 4);
}

struct Message {
  uint8_t bytes[3];
  double seconds;
};

class WavRendering : public MidiOutput {
 public:
  WavRendering(fluid_settings_t* settings, fluid_synth_t* synth, int fd, std::string path, int sample_rate)
      : settings_(settings), synth_(synth), fd_(fd), path_(std::move(path)), sample_rate_(sample_rate),
        origin_(Clock::now()) {}

  ~WavRendering() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    wake_.notify_one();
    stop();
    if (fd_ >= 0) ::close(fd_);
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }

  bool begin(std::string& error) {
    uint8_t header[header_bytes];
    wav_header(header, sample_rate_, 0);
    if (!write_all_at(fd_, header, header_bytes, 0)) {
      error = file_trouble(path_, errno);
      ::close(fd_);
      fd_ = -1;
      ::unlink(path_.c_str());
      return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void send(const uint8_t* message, size_t length, double seconds) override {
    if (length == 0 || message[0] < midi::first_status || message[0] >= midi::first_system) return;
    Message m = {{message[0], length > 1 ? message[1] : uint8_t{0}, length > 2 ? message[2] : uint8_t{0}},
                 seconds};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The player's clock, as the messages give it, for the rendering between them.
      origin_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      messages_.push_back(m);
      played_ = true;
    }
    wake_.notify_one();
  }

  void finish(double seconds) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd_ < 0 || finishing_) return;
      finishing_ = true;
      end_seconds_ = seconds + tail_seconds;
    }
    wake_.notify_one();
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!played_ && trouble_.empty()) {
      ::unlink(path_.c_str());  // nothing was played: no file is left
      if (::close(fd_) != 0 && trouble_.empty()) trouble_ = file_trouble(path_, errno);
    } else {
      const std::string finished = finish_new_file(fd_, path_, "rendering");
      if (trouble_.empty()) trouble_ = finished;
    }
    fd_ = -1;
  }

  std::string describe() const override { return "FluidSynth into " + outside_text(path_); }
  std::string trouble() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return trouble_;
  }
  std::string notice() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_ ? notice_ : "";
  }
  void set_notice(std::string notice) { notice_ = std::move(notice); }

 private:
  void stop() {
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, render_every, [this] { return !messages_.empty() || finishing_; });
      while (!messages_.empty()) {
        const Message m = messages_.front();
        messages_.pop_front();
        lock.unlock();
        render_until(m.seconds);
        play(m);
        lock.lock();
      }
      const bool last = finishing_;
      const double until = last ? end_seconds_ : std::chrono::duration<double>(Clock::now() - origin_).count();
      lock.unlock();
      render_until(until);
      lock.lock();
      if (last) return;
    }
  }

  void play(const Message& m) { play_on_synthesizer(synth_, m.bytes, sizeof m.bytes); }

  // On the rendering thread only: the synthesizer run up to the time, into the file.
  void render_until(double seconds) {
    if (failed_) return;
    const uint64_t due = static_cast<uint64_t>(std::max(0.0, seconds) * sample_rate_);
    const uint64_t block_frames = 8192;
    frames_.resize(2 * block_frames);
    while (frames_written_ < due && !failed_) {
      uint64_t count = std::min<uint64_t>(block_frames, due - frames_written_);
      const uint64_t room = (largest_data - frames_written_ * 4) / 4;
      if (room == 0) {
        fail(outside_text(path_) + ": a WAV file holds no more than 4 GiB");
        return;
      }
      count = std::min(count, room);
      for (uint64_t done = 0; done < count; done += 1024) {
        const int part = static_cast<int>(std::min<uint64_t>(1024, count - done));
        int16_t* into = frames_.data() + 2 * done;
        fluid_synth_write_s16(synth_, part, into, 0, 2, into, 1, 2);
      }
      append(count);
    }
  }

  // The block after the data, then the header's sizes set to match; a failed write is cut back.
  void append(uint64_t count) {
    const off_t data_end = static_cast<off_t>(header_bytes + frames_written_ * 4);
    const uint64_t data_bytes = (frames_written_ + count) * 4;
    uint8_t header[header_bytes];
    wav_header(header, sample_rate_, static_cast<uint32_t>(data_bytes));
    if (!write_all_at(fd_, frames_.data(), static_cast<size_t>(count * 4), data_end) ||
        !write_all_at(fd_, header, header_bytes, 0)) {
      const int failed = errno;
      wav_header(header, sample_rate_, static_cast<uint32_t>(frames_written_ * 4));
      write_all_at(fd_, header, header_bytes, 0);
      if (::ftruncate(fd_, data_end) != 0) {
        // the header still tells the data's size; the bytes after it are no part of the WAV
      }
      fail(file_trouble(path_, failed));
      return;
    }
    frames_written_ += count;
  }

  void fail(const std::string& trouble) {
    failed_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      trouble_ = trouble;
    }
    signal_trouble();
  }

  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  int fd_;
  std::string path_;
  std::string notice_;
  const int sample_rate_;

  mutable std::mutex mutex_;  // what follows, shared with the rendering thread
  std::condition_variable wake_;
  std::deque<Message> messages_;
  Clock::time_point origin_;  // when the player's clock stood at 0
  bool finishing_ = false;
  double end_seconds_ = 0;
  bool played_ = false;
  std::string trouble_;

  // The rendering thread's own.
  std::thread thread_;
  bool failed_ = false;
  uint64_t frames_written_ = 0;
  std::vector<int16_t> frames_;
};

}  // namespace

std::unique_ptr<MidiOutput> open_wav_rendering(fluid_settings_t* settings, fluid_synth_t* synth,
                                               const std::string& path, int sample_rate, std::string& error) {
  std::string name;
  const int fd = create_new_file(path, name, error);
  if (fd < 0) {
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return nullptr;
  }
  auto rendering = std::make_unique<WavRendering>(settings, synth, fd, name, sample_rate);
  if (!rendering->begin(error)) return nullptr;
  if (name != path) {
    rendering->set_notice("the rendering was written to " + outside_text(name) + " (" +
                          outside_text(path) + " was there)");
  }
  return rendering;
}

}  // namespace player
