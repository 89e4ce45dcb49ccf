// The screen of the performance: banner, status fields, the picture of the 32 playable keys and
// the octave digits under its three C keys.
#pragma once

#include <stdint.h>

// Show the cursor, then clear the screen and home the cursor: written on the way out.
extern const char exit_text[];

void draw_screen();
void show_channel();
void show_program();
void show_velocity();
void draw_octave_labels(int16_t octave_shift);
// Lights (lit non-zero) or clears the square of a key-map note 56..87.
void draw_key(int8_t note, uint8_t lit);
