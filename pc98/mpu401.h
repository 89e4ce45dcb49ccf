// The MPU-401 compatible MIDI interface of the virtual PC-98, at the usual PC-98 ports 0xE0D0 and
// 0xE0D2. Only what a UART-mode program touches is modelled: reset, UART mode, the acknowledgement
// byte and the two status bits. A behaviour in its settings makes the interface misbehave in the
// ways real boards (or a missing board) do.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "pc98/io_device.h"

namespace pc98 {

// How the simulated MPU-401 misbehaves (or not).
//  ready            always accepts; every command is acknowledged with the acknowledgement byte
//                   of the settings (0xFE unless they give another, as every behaviour does).
//  never_ready      no board: both ports read 0xFF, and writes reach nothing (the report still
//                   lists what was written to the command port).
//  no_ack           commands act, but after the first one the data port reads 0x00 for good and
//                   the status always shows a byte waiting.
//  no_uart_ack      0xFF is acknowledged; 0x3F is not obeyed, and from then on the data port
//                   reads 0x00 for good with the status showing a byte waiting.
//  zero_ack         as ready, but the first zero_acks data reads made while an acknowledgement
//                   waits give 0x00 and leave it waiting.
//  busy_after_open  as ready until UART mode is entered; from then on the status shows busy
//                   (0x40) for good, and "byte waiting" only while the acknowledgement of a
//                   command waits (so the acknowledgement of 0x3F can still be read, then 0xC0).
//                   Data writes still reach the MIDI line; commands still act.
//  silent           commands act, but nothing ever comes back: the status shows nothing to
//                   read (0x80) for good and the data port reads 0x00.
//  no_close_ack     as ready, but the reset that takes it out of UART mode is not acknowledged,
//                   as on boards that answer nothing in UART mode; with nothing to read, the
//                   data port then reads 0x00.
// Otherwise a data port with nothing to read reads 0xFF, which a program that takes any
// nonzero byte for an acknowledgement takes for one.
enum class MpuBehaviour {
  ready, never_ready, no_ack, no_uart_ack, zero_ack, busy_after_open, silent, no_close_ack
};

// A behaviour by the name that scenario files and reports give it ("never-ready"), and back; a
// name that is none gives nothing.
const char* name_of(MpuBehaviour behaviour);
std::optional<MpuBehaviour> mpu_behaviour_named(const std::string& name);

class Mpu401 : public IoDevice {
 public:
  static constexpr uint16_t data_port = 0xE0D0, status_port = 0xE0D2;  // status_port also takes commands
  static constexpr uint8_t status_busy = 0x40;   // set: cannot accept a byte now
  static constexpr uint8_t status_empty = 0x80;  // set: no byte waiting at the data port
  static constexpr uint8_t cmd_reset = 0xFF, cmd_uart = 0x3F, ack = 0xFE;

  struct Settings {
    MpuBehaviour behaviour = MpuBehaviour::ready;
    uint32_t zero_acks = 0;        // for MpuBehaviour::zero_ack only
    uint8_t acknowledgement = ack;  // the byte that acknowledges a command
  };
  // Bytes sent in UART mode are appended to midi_line, which must outlive the device.
  Mpu401(const Settings& settings, std::vector<uint8_t>& midi_line);

  void claim_ports(IoBus& bus) override;
  uint8_t read(uint16_t port) override;   // ports of others read 0xFF
  void write(uint16_t port, uint8_t value) override;

  bool uart_mode() const;
  const std::vector<uint8_t>& commands() const;  // every byte written to the command port, in order
  uint32_t unsent() const;                       // data writes that did not reach the MIDI line

  // "mpu <behaviour> <mode> commands <list> unsent <n>", e.g.
  // "mpu ready intelligent commands FF 3F FF unsent 0" or "mpu zero-ack 3 uart commands FF 3F unsent 2":
  // <behaviour> is its name in scenario files (zero-ack followed by its count), <mode> is "uart" or
  // "intelligent" (the reset state), <list> the command bytes in upper-case hex or "none".
  std::string describe() const override;

 private:
  void command(uint8_t value);
  bool byte_waiting() const { return ack_waiting_ || reads_zero_; }
  static bool is_own(uint16_t port) { return port == data_port || port == status_port; }

  const MpuBehaviour behaviour_;
  uint32_t zero_acks_;     // zero_ack: how many reads of a waiting acknowledgement still give 0x00
  const uint32_t zero_acks_at_start_;
  const uint8_t ack_byte_;
  std::vector<uint8_t>& midi_line_;
  bool uart_ = false;
  bool ack_waiting_ = false;
  bool reads_zero_ = false;  // no_ack / no_uart_ack: the data port is stuck at 0x00
  bool busy_ = false;        // busy_after_open: set once UART mode was entered
  bool closed_ = false;      // no_close_ack: the reset out of UART mode has come
  std::vector<uint8_t> commands_;
  uint32_t unsent_ = 0;
};

}  // namespace pc98
