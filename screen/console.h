// Console output in the PC-98 console's own form, byte by byte through con_putc, unbuffered.
#pragma once

#include <stdint.h>

// Every byte before the NUL, unchanged; nothing added.
void con_puts(const char* text);
// 0..255 right-aligned in exactly three columns, spaces for leading zeros.
void con_put3(uint8_t value);
// ESC [ row ; column H with both numbers in three columns: always ten bytes.
void con_locate(uint8_t row, uint8_t column);
