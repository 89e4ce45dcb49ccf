#include "midi/mpu401/mpu_uart_port.h"

#include "midi/midi_port.h"
#include "platform/services.h"

namespace {

const uint16_t data_port = 0xE0D0;
const uint16_t status_port = 0xE0D2;  // also takes commands
const uint8_t cannot_accept = 0x40;
const uint8_t nothing_to_read = 0x80;
const uint8_t command_reset = 0xFF;
const uint8_t command_uart_mode = 0x3F;
const char cannot_initialize[] = "Can't initialize";

// The limit is a count of polls, not a time: a dead interface must not hang the program.
const uint16_t poll_limit = 8192;

int16_t wait_for_clear(uint8_t status_bit) {
  for (uint16_t poll = 0; poll < poll_limit; ++poll) {
    if ((port_in(status_port) & status_bit) == 0) return 0;
    io_wait();
  }
  return -1;
}

}  // namespace

int16_t mpu_wait_writable() { return wait_for_clear(cannot_accept); }

int16_t mpu_wait_readable() { return wait_for_clear(nothing_to_read); }

int16_t mpu_command(uint8_t command) {
  if (mpu_wait_writable() == -1) return -1;
  port_out(status_port, command);
  // Any nonzero byte counts as the acknowledgement; some interfaces read 0 for a while first.
  for (uint16_t attempt = 0; attempt < poll_limit; ++attempt) {
    mpu_wait_readable();
    if (port_in(data_port) != 0) return 0;
  }
  return -1;
}

void midi_open() {
  port_in(data_port);  // stale input from an earlier run
  if (mpu_wait_writable() == -1) {
    // Not ready: one reset written blind, to get a wedged interface listening again.
    port_out(status_port, command_reset);
    mpu_wait_readable();
    port_in(data_port);
  }
  if (mpu_command(command_reset) == -1) {
    put_line(cannot_initialize);
    end_program(255);
  }
  if (mpu_command(command_uart_mode) == -1) end_program(255);
}

void midi_put(uint8_t byte) {
  // Written even when the wait ran out: a slow interface must not stop the performance.
  mpu_wait_writable();
  port_out(data_port, byte);
}

void midi_close() { mpu_command(command_reset); }
