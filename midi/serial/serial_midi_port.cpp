#include "midi/serial/serial_midi_port.h"

#include "midi/midi_port.h"
#include "platform/services.h"

const uint8_t serial_divisors[2] = {4, 5};

namespace {

const uint16_t usart_data = 0x30;
const uint16_t usart_control = 0x32;  // mode or command word on write, status on read
const uint16_t system_ppi_control = 0x37;
const uint16_t clock_selection = 0x42;
const uint16_t counter2_count = 0x75;
const uint16_t timer_control = 0x77;

const uint8_t clock_is_1_9968_mhz = 0x20;
const uint8_t tx_ready = 0x01;

// 8251A words.
const uint8_t usart_reset_filler = 0x00;    // three of these reach command state from any state
const uint8_t usart_internal_reset = 0x40;  // the next word is a mode word
const uint8_t usart_mode_8n1_x16 = 0x4E;    // async, clock x16, 8 data bits, no parity, 1 stop bit
const uint8_t command_rts_on = 0x35;        // TxEN, RxEN, error reset, RTS
const uint8_t command_dtr_rts_on = 0x37;   // 0x35 with DTR
const uint8_t command_dtr_rts_off = 0x15;  // transmitter and receiver stay enabled

// System 8255 bit set/reset word: port C bit 0 cleared, the RS-232C receive-ready interrupt off.
const uint8_t mask_receive_interrupt = 0x00;
// 8253 control word: counter 2, low byte then high byte, mode 3 (square wave), binary.
const uint8_t counter2_square_wave = 0xB6;

// TxRDY is awaited for at most this many status reads, then the byte is written anyway, so
// that a transmitter that never gets ready cannot freeze the performance and ESC still ends it.
// A byte takes 320 us at 31250 bit/s; 8192 reads of the status port take longer than that on
// any PC-98 bus, so a working port is never cut short.
const uint16_t poll_limit = 8192;

void write_then_wait(uint16_t port, uint8_t value) {
  port_out(port, value);
  io_wait();
}

}  // namespace

void midi_open() {
  const uint8_t divisor = serial_divisors[(port_in(clock_selection) & clock_is_1_9968_mhz) ? 0 : 1];
  write_then_wait(system_ppi_control, mask_receive_interrupt);
  // Three zeros, then an internal reset, leave the 8251A expecting a mode word from whatever
  // state it was in (a zero mode word is a sync mode that then takes two sync characters).
  for (uint16_t i = 0; i < 3; ++i) write_then_wait(usart_control, usart_reset_filler);
  write_then_wait(usart_control, usart_internal_reset);
  write_then_wait(usart_control, usart_mode_8n1_x16);
  write_then_wait(usart_control, command_rts_on);
  write_then_wait(timer_control, counter2_square_wave);
  write_then_wait(counter2_count, divisor);  // the count, low byte then high byte
  write_then_wait(counter2_count, 0x00);
  port_out(usart_control, command_dtr_rts_on);
}

void midi_put(uint8_t byte) {
  for (uint16_t poll = 0; poll < poll_limit; ++poll) {
    if (port_in(usart_control) & tx_ready) break;
  }
  port_out(usart_data, byte);
}

void midi_close() {
  io_wait();
  port_out(usart_control, command_dtr_rts_off);
}
