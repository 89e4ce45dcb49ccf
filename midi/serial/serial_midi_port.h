// SerialMidiPort: the PC-98's built-in RS-232C port (8251A USART clocked by 8253 counter 2) at
// 31200 or 30720 bit/s, 8 data bits, no parity, 1 stop bit, for a serial MIDI adapter.
#pragma once

#include <stdint.h>

// Divisors of counter 2 for MIDI's 31250 bit/s: 4 on the 1.9968 MHz clock (31200 bit/s),
// 5 on the 2.4576 MHz clock (30720 bit/s), by bit 5 of port 0x42.
extern const uint8_t serial_divisors[2];
