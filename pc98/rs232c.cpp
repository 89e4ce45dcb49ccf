#include "pc98/rs232c.h"

namespace pc98 {

namespace {
constexpr uint16_t usart_data = 0x30, usart_control_port = 0x32, ppi_control = 0x37, system_port_b = 0x42,
                   counter_2 = 0x75, timer_control = 0x77;
constexpr uint8_t tx_enable = 0x01, dtr = 0x02, rx_enable = 0x04, send_break = 0x08, rts = 0x20,
                  internal_reset = 0x40;
constexpr uint8_t tx_ready = 0x01, tx_empty = 0x04;

// A BCD count of 0 stands for 10000 and a binary one for 65536, as the counter wraps before it
// reaches zero again.
uint32_t count_value(uint16_t raw, bool bcd) {
  if (!bcd) return raw == 0 ? 0x10000 : raw;
  uint32_t value = 0;
  for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + ((raw >> shift) & 0x0F);
  return value == 0 ? 10000 : value;
}
}  // namespace

Rs232c::Rs232c(bool clock_1_9968_mhz, bool stuck, std::vector<uint8_t>& midi_line)
    : clock_1_9968_mhz_(clock_1_9968_mhz), stuck_(stuck), midi_line_(midi_line) {}

bool Rs232c::claims(uint16_t port) {
  switch (port) {
    case usart_data: case usart_control_port: case ppi_control: case system_port_b: case counter_2:
    case timer_control:
      return true;
  }
  return false;
}

uint8_t Rs232c::read(uint16_t port) {
  switch (port) {
    case usart_data: return 0x00;  // the receive buffer: nothing ever arrives
    case usart_control_port: {
      if (stuck_) return 0x00;
      const uint8_t status = (busy_reads_ ? 0 : tx_ready) | (empty_reads_ ? 0 : tx_empty);
      if (busy_reads_) --busy_reads_;
      if (empty_reads_) --empty_reads_;
      return status;
    }
    case system_port_b: return clock_1_9968_mhz_ ? 0x20 : 0x00;
  }
  return 0xFF;
}

void Rs232c::write(uint16_t port, uint8_t value) {
  switch (port) {
    case usart_data:
      // Break holds TxD low, so a character written meanwhile never reaches the instrument.
      // A byte written over one still waiting in the buffer is lost (an overrun).
      if (asynchronous() && (command_ & (tx_enable | send_break)) == tx_enable && !stuck_ &&
          busy_reads_ == 0) {
        midi_line_.push_back(value);
        busy_reads_ = reads_until_ready;
        empty_reads_ = reads_until_empty;
      } else {
        ++unsent_;
      }
      break;
    case usart_control_port:
      usart_control(value);
      break;
    case ppi_control:
      if (value & 0x80) {
        mode_set_seen_ = true;  // the 8255 clears its outputs on a mode word
        port_c_ = 0;
      } else {
        const uint8_t bit = 1u << ((value >> 1) & 0x07);
        port_c_ = (value & 1) ? port_c_ | bit : port_c_ & ~bit;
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
      break;
  }
}

// The 8251A takes mode, sync characters and commands through the same port, in that order; only
// an internal reset command leads back to the mode word. Three 0x00 then 0x40 therefore reach the
// mode state from anywhere: 0x00 as a mode word is synchronous with two sync characters, which
// the next two 0x00 fill, leaving 0x40 to be taken as a command.
void Rs232c::usart_control(uint8_t value) {
  switch (expect_) {
    case Expect::mode:
      mode_ = value;
      command_ = 0;
      if ((value & 0x03) != 0) expect_ = Expect::command;
      else expect_ = (value & 0x80) ? Expect::sync_2 : Expect::sync_1;  // bit 7: a single sync character
      break;
    case Expect::sync_1: expect_ = Expect::sync_2; break;
    case Expect::sync_2: expect_ = Expect::command; break;
    case Expect::command:
      if (value & internal_reset) {
        expect_ = Expect::mode;
        command_ = 0;
      } else {
        command_ = value;  // error reset (bit 4) is a one-shot action with nothing to clear here
      }
      break;
  }
}

uint32_t Rs232c::clock_factor() const {
  static const uint32_t factors[] = {0, 1, 16, 64};
  return asynchronous() ? factors[mode_ & 0x03] : 0;
}

uint32_t Rs232c::bit_rate() const {
  if (!asynchronous() || !periodic_ || count_ == 0) return 0;
  const uint32_t clock = clock_1_9968_mhz_ ? 1996800 : 2457600;
  return clock / count_ / clock_factor();
}

std::string Rs232c::describe() const {
  std::string text = "serial ";
  if (asynchronous()) {
    static const char* const stops[] = {"?", "1", "1.5", "2"};
    static const char parities[] = {'N', 'O', 'N', 'E'};  // index: bit 5 even, bit 4 enable
    text += char('5' + ((mode_ >> 2) & 0x03));
    text += parities[(mode_ >> 4) & 0x03];
    text += stops[mode_ >> 6];
    text += " x" + std::to_string(clock_factor());
  } else {
    text += expect_ == Expect::mode ? "no-mode -" : "sync -";
  }
  const uint32_t rate = bit_rate();
  text += rate ? " " + std::to_string(rate) + " bit/s" : " ? bit/s";
  static const struct { uint8_t bit; const char* name; } lines[] = {
      {tx_enable, " tx"}, {rx_enable, " rx"}, {dtr, " dtr"}, {rts, " rts"}, {send_break, " break"}};
  bool any = false;
  for (const auto& line : lines)
    if (command_ & line.bit) {
      text += line.name;
      any = true;
    }
  if (!any) text += " idle";
  text += (port_c_ & 0x01) ? " rx-int enabled" : " rx-int masked";
  text += " unsent " + std::to_string(unsent_);
  if (mode_set_seen_) text += " 8255-mode-set";
  return text;
}

}  // namespace pc98
