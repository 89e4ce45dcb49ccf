/*
 * Simulates the interface as a few flags that command writes set and port reads report. A byte
 * written to the command port goes through command, which switches the mode and decides whether an
 * acknowledgement waits; the data port then hands that out once. Data written in UART mode is
 * appended to the MIDI line shared with the bus, and other data is only counted. The chosen
 * behaviour bends single steps of this path.
 */
#include "pc98/mpu401.h"

#include <stdio.h>

#include "pc98/io_bus.h"

namespace pc98 {

namespace {

// Every behaviour, by the name scenario files and reports give it.
const struct {
  MpuBehaviour behaviour;
  const char* name;
} behaviour_names[] = {
    {MpuBehaviour::ready, "ready"},
    {MpuBehaviour::never_ready, "never-ready"},
    {MpuBehaviour::no_ack, "no-ack"},
    {MpuBehaviour::no_uart_ack, "no-uart-ack"},
    {MpuBehaviour::zero_ack, "zero-ack"},
    {MpuBehaviour::busy_after_open, "busy-after-open"},
    {MpuBehaviour::silent, "silent"},
    {MpuBehaviour::no_close_ack, "no-close-ack"},
};

}  // namespace

// A behaviour without a row in the table comes out as "?", so a new one needs its row there too.
const char* name_of(MpuBehaviour behaviour) {
  for (const auto& known : behaviour_names)
    if (known.behaviour == behaviour) return known.name;
  return "?";
}

std::optional<MpuBehaviour> mpu_behaviour_named(const std::string& name) {
  for (const auto& known : behaviour_names)
    if (name == known.name) return known.behaviour;
  return std::nullopt;
}

Mpu401::Mpu401(const Settings& settings, std::vector<uint8_t>& midi_line)
    : behaviour_(settings.behaviour),
      zero_acks_(settings.zero_acks),
      zero_acks_at_start_(settings.zero_acks),
      ack_byte_(settings.acknowledgement),
      midi_line_(midi_line) {}

void Mpu401::claim_ports(IoBus& bus) { bus.attach(*this, {data_port, status_port}); }

uint8_t Mpu401::read(uint16_t port) {
  // An empty slot on the bus floats high.
  if (behaviour_ == MpuBehaviour::never_ready || !is_own(port)) return 0xFF;
  // Reading the status changes nothing, so a program may poll it freely: 0x80 when idle, 0x00
  // while an acknowledgement waits.
  if (port == status_port) {
    uint8_t status = 0;
    if (busy_) status |= status_busy;
    if (!byte_waiting()) status |= status_empty;
    return status;
  }
  // Tested ahead of the waiting acknowledgement, so under no_uart_ack a later reset is
  // acknowledged inside but the port still gives 0x00.
  if (reads_zero_) return 0x00;
  if (!ack_waiting_) {
    const bool answers_nothing =
        behaviour_ == MpuBehaviour::silent || (behaviour_ == MpuBehaviour::no_close_ack && closed_);
    return answers_nothing ? 0x00 : 0xFF;
  }
  // The count runs over the whole life of the device, not per command: with 2, the reads after the
  // first command give 00, 00, FE, and the next command is answered at once.
  if (behaviour_ == MpuBehaviour::zero_ack && zero_acks_ > 0) {
    --zero_acks_;
    return 0x00;  // the acknowledgement is not yet latched; it stays waiting
  }
  ack_waiting_ = false;
  return ack_byte_;
}

void Mpu401::write(uint16_t port, uint8_t value) {
  if (!is_own(port)) return;
  if (port == status_port) {
    commands_.push_back(value);
    if (behaviour_ != MpuBehaviour::never_ready) command(value);
    return;
  }
  if (uart_ && behaviour_ != MpuBehaviour::never_ready)
    midi_line_.push_back(value);
  else
    ++unsent_;  // outside UART mode the board would take it as a command parameter, not MIDI
}

void Mpu401::command(uint8_t value) {
  bool acknowledged = behaviour_ != MpuBehaviour::silent;
  if (value == cmd_reset) {
    // Looks at the mode before it is cleared below: of the commands FF 3F FF only the last goes
    // unacknowledged, as the first reset comes outside UART mode.
    if (uart_ && behaviour_ == MpuBehaviour::no_close_ack) {
      acknowledged = false;
      closed_ = true;
    }
    uart_ = false;
  } else if (value == cmd_uart) {
    if (behaviour_ == MpuBehaviour::no_uart_ack) {
      reads_zero_ = true;
      acknowledged = false;
    } else {
      uart_ = true;
      if (behaviour_ == MpuBehaviour::busy_after_open) busy_ = true;
    }
  }
  // Comes after the mode change, so the command has taken effect although no answer follows.
  if (behaviour_ == MpuBehaviour::no_ack) {
    reads_zero_ = true;
    acknowledged = false;
  }
  if (acknowledged) ack_waiting_ = true;  // one byte of buffer: a new acknowledgement replaces the old
}

bool Mpu401::uart_mode() const { return uart_; }
const std::vector<uint8_t>& Mpu401::commands() const { return commands_; }
uint32_t Mpu401::unsent() const { return unsent_; }

std::string Mpu401::describe() const {
  std::string text = std::string("mpu ") + name_of(behaviour_);
  // Gives the count from the settings, since zero_acks_ itself runs down during the run.
  if (behaviour_ == MpuBehaviour::zero_ack) text += " " + std::to_string(zero_acks_at_start_);
  text += uart_ ? " uart commands" : " intelligent commands";
  if (commands_.empty()) text += " none";
  for (uint8_t value : commands_) {
    char hex[4];
    snprintf(hex, sizeof hex, " %02X", value);
    text += hex;
  }
  return text + " unsent " + std::to_string(unsent_);
}

}  // namespace pc98
