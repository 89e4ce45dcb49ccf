// The I/O bus of the virtual PC-98: its devices, the MIDI line they feed, and (for a report) the
// log of every port write and I/O wait (port 0x5F) in order, runs of waits counted rather than
// listed.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pc98/mpu401.h"
#include "pc98/rs232c.h"
#include "pc98/io_device.h"
#include "pc98/parts.h"
#include "pc98/setup.h"

namespace pc98 {

class IoBus {
 public:
  static constexpr uint16_t wait_port = 0x5F;

  // log: whether the port writes, waits and console output are logged (for a report). midi:
  // where the MIDI line's bytes go as they come; none: the line keeps them (for a report).
  explicit IoBus(const MachineSetup& setup, bool log = true, MidiLine* midi = nullptr);
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // An I/O wait that the log shows. Inline: a dead interface is waited on millions of times.
  void wait() {
    if (!logging_) return;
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
  // Every device, in the order the report describes them.
  const std::vector<const IoDevice*>& devices() const { return devices_; }

 private:
  struct Entry {
    uint16_t port;
    uint8_t value;
    uint64_t waits;          // nonzero: a run of this many I/O waits
    uint64_t console_bytes;  // nonzero: a run of this many bytes to the console
  };
  std::string render(bool with_console) const;
  void attach(IoDevice& device, bool (*claims)(uint16_t port));
  void pass_on_midi();

  std::vector<uint8_t> midi_line_;  // both MIDI outputs feed the one line to the instrument
  MidiLine* midi_;
  bool logging_;
  // The devices: a MIDI interface and the RS-232C port, each answering the ports it claims.
  Mpu401 mpu_;
  Rs232c serial_;
  std::vector<IoDevice*> answering_;          // by the index that owner_ holds, less one
  std::vector<const IoDevice*> devices_;
  std::vector<uint8_t> owner_ = std::vector<uint8_t>(0x10000);  // by port: 0 for none
  std::vector<Entry> log_;
  // How often each port was read, by port: a dead interface is polled millions of times. A page
  // of 256 ports is made when one of its ports is first read (a run reads a few ports only).
  std::array<std::unique_ptr<std::array<uint64_t, 256>>, 256> reads_;
};

}  // namespace pc98
