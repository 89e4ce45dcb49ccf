// The I/O bus of the virtual PC-98: the devices plugged into it, each answering the ports it
// claimed, the MIDI line they feed, and (for a report) the log of every port write and I/O wait
// in order, runs of waits counted rather than listed. It knows no device by name.
#pragma once

#include <cstdint>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pc98/io_device.h"
#include "pc98/parts.h"

namespace pc98 {

class IoBus {
 public:
  // log: whether the port writes, waits and console output are logged (for a report). midi:
  // where the MIDI line's bytes go as they come; none: the line keeps them (for a report).
  explicit IoBus(bool log = true, MidiLine* midi = nullptr);
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;

  // A device claims its ports (IoDevice::claim_ports); the report lists the devices in the order
  // they were attached. A port claimed by two devices is a fault of the machine's wiring, and
  // ends the process with a message.
  void attach(IoDevice& device, std::initializer_list<uint16_t> ports);

  uint8_t in(uint16_t port);  // a port that no device claimed reads 0xFF
  void out(uint16_t port, uint8_t value);
  // An I/O wait that the log shows. Inline: a dead interface is waited on millions of times.
  void wait() {
    if (!logging_) return;
    if (!log_.empty() && log_.back().waits > 0) {
      ++log_.back().waits;
    } else {
      log_.push_back({0, 0, 1, 0});
    }
  }

  const std::vector<uint8_t>& midi_line() const { return midi_line_; }
  // Where the devices put the bytes that go out on the MIDI line.
  std::vector<uint8_t>& midi_line() { return midi_line_; }
  // Bytes reaching the console, noted in their place among the port writes for trace().
  void console_output();

  std::string log() const;    // "wE0D2=FF wait*8192 ...": port writes and waits
  std::string trace() const;  // the same with "con*N" where N console bytes came in between
  std::string reads() const; // how often each port was read: "E0D0=2 E0D2=24576"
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
  void pass_on_midi();

  std::vector<uint8_t> midi_line_;  // every MIDI output feeds the one line to the instrument
  MidiLine* midi_;
  bool logging_;
  std::vector<IoDevice*> answering_;          // by the index that owner_ holds, less one
  std::vector<const IoDevice*> devices_;
  std::vector<uint8_t> owner_ = std::vector<uint8_t>(0x10000);  // by port: 0 for none
  std::vector<Entry> log_;
  // How often each port was read, by port: a dead interface is polled millions of times. A page
  // of 256 ports is made when one of its ports is first read (a run reads a few ports only).
  std::array<std::unique_ptr<std::array<uint64_t, 256>>, 256> reads_;
};

}  // namespace pc98
