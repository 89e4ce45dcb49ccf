// The PC-98 RS-232C port of the virtual PC-98: 8251A USART (0x30 data, 0x32 mode/command/status),
// 8253 counter 2 as its baud clock (0x75 count, 0x77 control), system 8255 control port (0x37, bit
// set/reset of port C; port C bit 0 enables the RS-232C receive-ready interrupt), and port 0x42
// whose bit 5 tells the 8253 clock (set: 1.9968 MHz, clear: 2.4576 MHz).
// Only the transmit side is modelled; nothing is ever received.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pc98/io_device.h"

namespace pc98 {

class Rs232c : public IoDevice {
 public:
  // stuck: the transmitter never becomes ready (TxRDY and TxEMPTY stay clear) and bytes written
  // anyway never leave. Sent bytes are appended to midi_line, which must outlive the device.
  Rs232c(bool clock_1_9968_mhz, bool stuck, std::vector<uint8_t>& midi_line);

  static bool claims(uint16_t port);   // 0x30, 0x32, 0x37, 0x42, 0x75, 0x77
  uint8_t read(uint16_t port) override;         // write-only ports (0x37, 0x75, 0x77) and unclaimed ones read 0xFF
  void write(uint16_t port, uint8_t value) override;

  // 8253 clock / count / USART clock factor, once the 8251A is in an asynchronous mode and counter
  // 2 holds a complete count in a periodic mode (2 or 3); 0 otherwise.
  uint32_t bit_rate() const;

  // What the 8251A expects next at 0x32.
  enum class Expect { mode, sync_1, sync_2, command };
  Expect expecting() const { return expect_; }
  uint8_t command_word() const { return command_; }  // 0 after power-on and internal reset
  uint8_t port_c() const { return port_c_; }           // system 8255 port C as set through 0x37
  uint32_t unsent() const { return unsent_; }          // data writes that did not reach the line

  // "serial <framing> <factor> <rate> bit/s <lines> rx-int <masked|enabled> unsent <n>", e.g.
  // "serial 8N1 x16 31200 bit/s tx rx dtr rts rx-int masked unsent 0":
  //  <framing>  data bits, parity N/E/O, stop bits 1/1.5/2 (? for the invalid 00); "sync" for a
  //             synchronous mode, "no-mode" while the 8251A waits for a mode word
  //  <factor>   x1, x16, x64, or - when not asynchronous
  //  <rate>     bit_rate(), or ? while it is not known
  //  <lines>    those of tx rx dtr rts break the command word turns on, in that order; "idle" if none
  // " 8255-mode-set" is appended if a mode word ever reached 0x37 (it would clear port C on the
  // real machine, and reprogram the system 8255).
  std::string describe() const override;

 private:
  void usart_control(uint8_t value);
  bool asynchronous() const { return expect_ == Expect::command && (mode_ & 0x03) != 0; }
  uint32_t clock_factor() const;

  const bool clock_1_9968_mhz_, stuck_;
  std::vector<uint8_t>& midi_line_;
  // 8251A
  Expect expect_ = Expect::mode;  // power-on: the first word is a mode word
  uint8_t mode_ = 0, command_ = 0;
  // 8253 counter 2
  uint8_t rw_mode_ = 0;           // bits 5..4 of its last control word; 0 before any
  bool periodic_ = false, bcd_ = false;
  bool low_next_ = true;          // read/write mode 11: the next count byte is the low one
  uint8_t count_low_ = 0;
  uint32_t count_ = 0;            // 0 until a complete count is loaded
  // 8255
  uint8_t port_c_ = 0x01;         // the receive interrupt starts enabled
  bool mode_set_seen_ = false;
  uint32_t unsent_ = 0;
  // A written byte goes from the transmit buffer into the shift register at once when that is
  // empty, so TxRDY clears only briefly, and TxEMPTY stays clear while the byte is shifted out.
  // Counted in status reads: a program that writes again before TxRDY is back loses a byte.
  static constexpr uint32_t reads_until_ready = 2, reads_until_empty = 4;
  uint32_t busy_reads_ = 0;   // status reads left with TxRDY clear
  uint32_t empty_reads_ = 0;  // status reads left with TxEMPTY clear
};

}  // namespace pc98
