// The one record of performance settings: the key actions change it, the MIDI messages and the
// display read it.
#pragma once

#include <stdint.h>

struct PerformanceState {
  uint8_t program;        // 0..127, shown as 1..128
  int16_t velocity;       // 0..127 after start-up; 1..127 once a velocity key has acted
  int16_t octave_shift;   // -5..4
  uint8_t sustain_value;  // 0 or 127, follows SHIFT
  int16_t channel;        // 0..15, shown as 1..16; fixed at start-up
  // Press latches: 1 exactly while their key is down, so that the action runs once per press.
  uint8_t program_up_latch;
  uint8_t program_down_latch;
  uint8_t octave_down_latch;
  uint8_t octave_up_latch;
  uint8_t all_notes_off_latch;
};

extern PerformanceState performance;
