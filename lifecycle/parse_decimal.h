#pragma once

#include <stdint.h>

// The decimal value of a NUL-ended text of digits, worked out modulo 65536 and read as signed;
// -1 when the text holds anything but digits. The empty text gives 0.
int16_t parse_decimal(const char* text);
