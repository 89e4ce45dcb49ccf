// The PC-98 RS-232C port of the virtual PC-98: the 8251A USART (0x30 data, 0x32 mode/command/
// status), clocked by the 8253's counter 2 and with its receive interrupt masked through the
// system 8255, both among the system ports (pc98/system_ports.h).
// Only the transmit side is modelled; nothing is ever received.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pc98/io_device.h"
#include "pc98/system_ports.h"

namespace pc98 {

class Rs232c : public IoDevice {
 public:
  static constexpr uint16_t data_port = 0x30, control_port = 0x32;

  struct Settings {
    // The transmitter never becomes ready (TxRDY and TxEMPTY stay clear) and bytes written
    // anyway never leave.
    bool stuck = false;
  };
  // Sent bytes are appended to midi_line; it and the system ports must outlive the device.
  Rs232c(const Settings& settings, const SystemPorts& system, std::vector<uint8_t>& midi_line);

  void claim_ports(IoBus& bus) override;
  uint8_t read(uint16_t port) override;
  void write(uint16_t port, uint8_t value) override;

  // 8253 clock / count / USART clock factor, once the 8251A is in an asynchronous mode and counter
  // 2 holds a complete count in a periodic mode (2 or 3); 0 otherwise.
  uint32_t bit_rate() const;

  // What the 8251A expects next at 0x32.
  enum class Expect { mode, sync_1, sync_2, command };
  Expect expecting() const { return expect_; }
  uint8_t command_word() const { return command_; }  // 0 after power-on and internal reset
  uint32_t unsent() const { return unsent_; }          // data writes that did not reach the line

  // "serial <framing> <factor> <rate> bit/s <lines> rx-int <masked|enabled> unsent <n>", e.g.
  // "serial 8N1 x16 31200 bit/s tx rx dtr rts rx-int masked unsent 0":
  //  <framing>  data bits, parity N/E/O, stop bits 1/1.5/2 (? for the invalid 00); "sync" for a
  //             synchronous mode, "no-mode" while the 8251A waits for a mode word
  //  <factor>   x1, x16, x64, or - when not asynchronous
  //  <rate>     bit_rate(), or ? while it is not known
  //  <lines>    those of tx rx dtr rts break the command word turns on, in that order; "idle" if none
  // rx-int is system 8255 port C bit 0; " 8255-mode-set" is appended if a mode word ever
  // reached the system 8255.
  std::string describe() const override;

 private:
  void usart_control(uint8_t value);
  bool asynchronous() const { return expect_ == Expect::command && (mode_ & 0x03) != 0; }
  uint32_t clock_factor() const;

  const bool stuck_;
  const SystemPorts& system_;
  std::vector<uint8_t>& midi_line_;
  // 8251A
  Expect expect_ = Expect::mode;  // power-on: the first word is a mode word
  uint8_t mode_ = 0, command_ = 0;
  uint32_t unsent_ = 0;
  // A written byte goes from the transmit buffer into the shift register at once when that is
  // empty, so TxRDY clears only briefly, and TxEMPTY stays clear while the byte is shifted out.
  // Counted in status reads: a program that writes again before TxRDY is back loses a byte.
  static constexpr uint32_t reads_until_ready = 2, reads_until_empty = 4;
  uint32_t busy_reads_ = 0;   // status reads left with TxRDY clear
  uint32_t empty_reads_ = 0;  // status reads left with TxEMPTY clear
};

}  // namespace pc98
