// The I/O bus of the virtual PC-98: its devices, and the log of every port write and I/O wait
// (port 0x5F) in order, runs of waits counted rather than listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc98/mpu401.h"
#include "pc98/rs232c.h"
#include "pc98/scenario.h"

namespace pc98 {

class IoBus {
 public:
  static constexpr uint16_t wait_port = 0x5F;

  explicit IoBus(const Scenario& scenario);

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // An I/O wait that the log shows. Inline: a dead interface is waited on millions of times.
  void wait() {
    if (!log_.empty() && log_.back().waits > 0) {
      ++log_.back().waits;
    } else {
      log_.push_back({wait_port, 0, 1, 0});
    }
  }

  const std::vector<uint8_t>& midi_line() const { return midi_line_; }
  // Bytes reaching the console, noted in their place among the port writes for trace().
  void console_output();

  std::string log() const;    // "wE0D2=FF wait*8192 ...": port writes and waits
  std::string trace() const;  // the same with "con*N" where N console bytes came in between
  std::string reads() const; // how often each port was read: "E0D0=2 E0D2=24576"
  const Mpu401& mpu() const { return mpu_; }
  const Rs232c& serial() const { return serial_; }

 private:
  struct Entry {
    uint16_t port;
    uint8_t value;
    uint64_t waits;          // nonzero: a run of this many I/O waits
    uint64_t console_bytes;  // nonzero: a run of this many bytes to the console
  };
  std::string render(bool with_console) const;
  std::vector<uint8_t> midi_line_;  // both MIDI outputs feed the one line to the instrument
  Mpu401 mpu_;
  Rs232c serial_;
  std::vector<Entry> log_;
  std::vector<uint64_t> reads_ = std::vector<uint64_t>(0x10000);  // by port: a dead interface is polled millions of times
};

}  // namespace pc98
