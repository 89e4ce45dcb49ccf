// The MIDI line's bytes, as the device put them out, read into whole messages and handed to
// every output the player has: a live port, a recording, a synthesizer, a serial device.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace player {

class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // One whole message; seconds: the time since the player started.
  virtual void send(const uint8_t* message, size_t length, double seconds) = 0;
  // Finishes the output (writes out a file, lets the last messages go); the last call.
  virtual void finish(double seconds) { (void)seconds; }
  // What went wrong with the output, for the player's last words; empty when nothing did.
  virtual std::string trouble() const { return ""; }
  // What the player's line and its last words say of it: "ALSA port SONAPAD:0".
  virtual std::string describe() const = 0;
  // A word for the player's last words that is no trouble: where a recording went.
  virtual std::string notice() const { return ""; }

  // The descriptor the stream watches: an output that meets trouble outside send() (on a
  // thread of its own) says so through it, so that the player shows it at once.
  void set_trouble_signal(int fd) { trouble_signal_ = fd; }

 protected:
  void signal_trouble() const;

 private:
  int trouble_signal_ = -1;
};

class MidiStream {
 public:
  MidiStream();
  ~MidiStream();
  void add(std::unique_ptr<MidiOutput> output);
  const std::vector<std::unique_ptr<MidiOutput>>& outputs() const { return outputs_; }

  void put(uint8_t byte);
  // Notes still sounding when the program was ended without its farewell (the break interrupt)
  // are let go, and the damper with them, so that no note hangs on the instrument; then every
  // output is finished. Only the first call acts.
  void finish();
  double seconds() const;

  // Called once with each output's trouble, as soon as the stream sees it: after every message,
  // and by check_troubles() when trouble_descriptor() has become readable.
  std::function<void(const std::string&)> on_trouble;
  int trouble_descriptor() const { return trouble_signal_; }
  void check_troubles();

 private:
  void deliver();
  void follow(const uint8_t* message, size_t length);

  std::vector<std::unique_ptr<MidiOutput>> outputs_;
  std::chrono::steady_clock::time_point start_;
  uint8_t message_[3] = {0, 0, 0};
  size_t length_ = 0, expected_ = 0;
  std::array<std::array<bool, 128>, 16> sounding_{};
  std::array<bool, 16> damper_{};
  bool finished_ = false;
  int trouble_signal_ = -1;
  std::vector<std::string> troubles_shown_;
};

}  // namespace player
