// MpuUartPort: an MPU-401 compatible interface at 0xE0D0 (data) and 0xE0D2 (status, command),
// switched into UART mode so that every data byte goes out on MIDI OUT unchanged.
#pragma once

#include <stdint.h>

// Each gives 0 as soon as the status allows, -1 after 8192 polls that did not.
int16_t mpu_wait_writable();
int16_t mpu_wait_readable();
// Writes a command and awaits its acknowledgement: 0, or -1 when not written or not acknowledged.
int16_t mpu_command(uint8_t command);
