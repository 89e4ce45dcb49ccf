// The MS-DOS functions (INT 21h) beneath the shared parts of the platform services. Each of the
// two implementations (platform/dos/, platform/virtual/) provides these; text files, standard
// output and the program's end are built on them once, in the same way everywhere.
#pragma once

#include <stdint.h>

int16_t dos_open(const char* path);                                        // 3D00h: handle or -1
int16_t dos_read(int16_t handle, uint8_t* buffer, uint16_t count);         // 3Fh: count or -1
int16_t dos_write(int16_t handle, const uint8_t* buffer, uint16_t count);  // 40h: count or -1
void dos_close(int16_t handle);                                            // 3Eh
uint8_t dos_get_break();                                                   // 3300h: 0 off, 1 on
void dos_set_break(uint8_t on);                                            // 3301h
int16_t dos_input_ready();                  // 4406h on handle 0: -1 a character waits, else 0
[[noreturn]] void dos_exit(uint8_t status);  // 4Ch

const int16_t standard_output = 1;
