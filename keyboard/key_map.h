// What each key of scan codes 0x00..0x3F does: 1..127 a note before transposition, 0 nothing,
// 0xF8..0xFF a control action.
#pragma once

#include <stdint.h>

const uint8_t KC_VELOCITY_DOWN = 0xF8;
const uint8_t KC_VELOCITY_UP = 0xF9;
const uint8_t KC_OCTAVE_UP = 0xFA;
const uint8_t KC_OCTAVE_DOWN = 0xFB;
const uint8_t KC_PROGRAM_DOWN = 0xFC;
const uint8_t KC_PROGRAM_UP = 0xFD;
const uint8_t KC_ALL_NOTES_OFF = 0xFE;
const uint8_t KC_QUIT = 0xFF;

// The entry of group 0..7, bit 0..7: group-major, as the scan code is.
[[gnu::always_inline]] constexpr int key_map_index(int group, int bit) { return group * 8 + bit; }

// Keys of scan codes 0x40..0x7F have no entry; only SHIFT among them acts.
const uint8_t SHIFT_GROUP = 14;  // scan code 0x70
const uint8_t SHIFT_BIT = 0;

extern const uint8_t key_map[64];
