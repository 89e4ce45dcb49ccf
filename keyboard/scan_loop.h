// The main loop of the performance: sweep the physical key states, report every change, drain
// the characters the keys still deliver to DOS.
#pragma once

#include <stdint.h>

// Last seen state of every key, 0 up or 1 down, bit-major: group g, bit b at b * 16 + g.
extern uint8_t key_state[128];
[[gnu::always_inline]] constexpr int key_state_index(int group, int bit) { return bit * 16 + group; }

void performance_loop();
int16_t scan_keyboard();
uint8_t poll_key_group(uint16_t group);
void key_sense_delay();
void drain_key_buffer();
