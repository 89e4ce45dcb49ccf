// The system ports of the virtual PC-98 that a program driving the RS-232C port touches: the
// system 8255's control port (0x37, bit set/reset of port C; port C bit 0 enables the RS-232C
// receive-ready interrupt), port 0x42 whose bit 5 tells the 8253's clock (set: 1.9968 MHz,
// clear: 2.4576 MHz), and counter 2 of the 8253 (0x75 count, 0x77 control), whose output is the
// RS-232C baud clock. Port 0x5F, the I/O wait port, is named here too: a write to it is a short
// pause that no device answers (Machine::port_out).
#pragma once

#include <stdint.h>

#include <string>

#include "pc98/io_device.h"

namespace pc98 {

class SystemPorts : public IoDevice {
 public:
  static constexpr uint16_t ppi_control = 0x37, system_port_b = 0x42, counter_2 = 0x75,
                            timer_control = 0x77;
  static constexpr uint16_t io_wait_port = 0x5F;

  struct Settings {
    bool clock_1_9968_mhz = true;  // port 0x42 bit 5: the 8253's clock
  };
  explicit SystemPorts(const Settings& settings);

  void claim_ports(IoBus& bus) override;
  uint8_t read(uint16_t port) override;  // the write-only ports (0x37, 0x75, 0x77) read 0xFF
  void write(uint16_t port, uint8_t value) override;
  // Nothing of its own: the RS-232C port's line tells its clock and its interrupt mask.
  std::string describe() const override { return ""; }

  uint32_t clock_hz() const { return clock_1_9968_mhz_ ? 1996800 : 2457600; }
  // Counter 2's count while it runs freely (mode 2 or 3) with a complete count loaded; 0 else.
  uint32_t counter_2_period() const { return periodic_ ? count_ : 0; }
  uint8_t port_c() const { return port_c_; }  // system 8255 port C as set through 0x37
  // Whether a mode word ever reached 0x37 (it would clear port C on the real machine, and
  // reprogram the system 8255).
  bool mode_set_seen() const { return mode_set_seen_; }

 private:
  void load_count(uint8_t value);

  const bool clock_1_9968_mhz_;
  // 8253 counter 2
  uint8_t rw_mode_ = 0;           // bits 5..4 of its last control word; 0 before any
  bool periodic_ = false, bcd_ = false;
  bool low_next_ = true;          // read/write mode 11: the next count byte is the low one
  uint8_t count_low_ = 0;
  uint32_t count_ = 0;            // 0 until a complete count is loaded
  // 8255
  uint8_t port_c_ = 0x01;         // the receive interrupt starts enabled
  bool mode_set_seen_ = false;
};

}  // namespace pc98
