#include "pc98/rs232c.h"

#include "pc98/io_bus.h"

namespace pc98 {

namespace {
constexpr uint8_t tx_enable = 0x01, dtr = 0x02, rx_enable = 0x04, send_break = 0x08, rts = 0x20,
                  internal_reset = 0x40;
constexpr uint8_t tx_ready = 0x01, tx_empty = 0x04;

}  // namespace

Rs232c::Rs232c(const Settings& settings, const SystemPorts& system, std::vector<uint8_t>& midi_line)
    : stuck_(settings.stuck), system_(system), midi_line_(midi_line) {}

void Rs232c::claim_ports(IoBus& bus) { bus.attach(*this, {data_port, control_port}); }

uint8_t Rs232c::read(uint16_t port) {
  switch (port) {
    case data_port: return 0x00;  // the receive buffer: nothing ever arrives
    case control_port: {
      if (stuck_) return 0x00;
      const uint8_t status = (busy_reads_ ? 0 : tx_ready) | (empty_reads_ ? 0 : tx_empty);
      if (busy_reads_) --busy_reads_;
      if (empty_reads_) --empty_reads_;
      return status;
    }
  }
  return 0xFF;
}

void Rs232c::write(uint16_t port, uint8_t value) {
  switch (port) {
    case data_port:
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
    case control_port:
      usart_control(value);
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
  const uint32_t period = system_.counter_2_period();
  if (!asynchronous() || period == 0) return 0;
  return system_.clock_hz() / period / clock_factor();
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
  text += (system_.port_c() & 0x01) ? " rx-int enabled" : " rx-int masked";
  text += " unsent " + std::to_string(unsent_);
  if (system_.mode_set_seen()) text += " 8255-mode-set";
  return text;
}

}  // namespace pc98
