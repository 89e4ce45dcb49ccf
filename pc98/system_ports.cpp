#include "pc98/system_ports.h"

#include "pc98/io_bus.h"

namespace pc98 {

namespace {

// A BCD count of 0 stands for 10000 and a binary one for 65536, as the counter wraps before it
// reaches zero again.
uint32_t count_value(uint16_t raw, bool bcd) {
  if (!bcd) return raw == 0 ? 0x10000 : raw;
  uint32_t value = 0;
  for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + ((raw >> shift) & 0x0F);
  return value == 0 ? 10000 : value;
}

}  // namespace

SystemPorts::SystemPorts(const Settings& settings) : clock_1_9968_mhz_(settings.clock_1_9968_mhz) {}

void SystemPorts::claim_ports(IoBus& bus) {
  bus.attach(*this, {ppi_control, system_port_b, counter_2, timer_control});
}

uint8_t SystemPorts::read(uint16_t port) {
  if (port == system_port_b) return clock_1_9968_mhz_ ? 0x20 : 0x00;
  return 0xFF;
}

void SystemPorts::write(uint16_t port, uint8_t value) {
  switch (port) {
    case ppi_control:
      if (value & 0x80) {
        mode_set_seen_ = true;  // the 8255 clears its outputs on a mode word
        port_c_ = 0;
      } else {
        const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 0x07));
        port_c_ = (value & 1) ? static_cast<uint8_t>(port_c_ | bit) : static_cast<uint8_t>(port_c_ & ~bit);
      }
      break;
    case timer_control:
      if ((value >> 6) != 2) break;   // other counters drive other hardware
      if ((value & 0x30) == 0) break; // counter latch: the count stays
      rw_mode_ = (value >> 4) & 0x03;
      periodic_ = (value & 0x04) != 0;  // modes 2 and 3 (and their aliases 6 and 7) run freely
      bcd_ = value & 0x01;
      low_next_ = true;
      count_ = 0;  // a control word stops the counter until a new count arrives
      break;
    case counter_2:
      load_count(value);
      break;
  }
}

void SystemPorts::load_count(uint8_t value) {
  if (rw_mode_ == 1) {
    count_ = count_value(value, bcd_);
  } else if (rw_mode_ == 2) {
    count_ = count_value(uint16_t(value << 8), bcd_);
  } else if (rw_mode_ == 3) {
    if (low_next_) {
      count_low_ = value;  // a running counter keeps its old count until the high byte
    } else {
      count_ = count_value(uint16_t(value << 8 | count_low_), bcd_);
    }
    low_next_ = !low_next_;
  }
}

}  // namespace pc98
