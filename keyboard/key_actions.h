// What a reported key change does.
#pragma once

#include <stdint.h>

// Group 0..15, bit 0..7 of the key that changed; its key_state entry already holds the new
// state. Gives -1 when the run is to end (ESC), else 0.
int16_t handle_key_change(int16_t group, int16_t bit);

// The group handle_note_key takes for the damper request from SHIFT.
const int16_t DAMPER_GROUP = -1;

// A note key (group 0..7) with its key code 1..127, or DAMPER_GROUP for the damper (SHIFT).
void handle_note_key(int16_t group, int16_t bit, uint8_t key_code);
