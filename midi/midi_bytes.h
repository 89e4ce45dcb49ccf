// The bytes of MIDI messages, named once for the program and for the homes that read its line:
// the status of each kind of channel message (the kind in the high nibble, the channel 0..15 in
// the low one), the system statuses, the controllers that SONAPAD and its players send or
// follow, and how long each message is.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace midi {

// A byte from first_status up is a status byte; below it, a data byte.
const uint8_t first_status = 0x80;
const uint8_t kind_mask = 0xF0;
const uint8_t channel_mask = 0x0F;

// Channel messages.
const uint8_t note_off = 0x80;          // note, release velocity
const uint8_t note_on = 0x90;           // note, velocity (0: a note off)
const uint8_t key_pressure = 0xA0;      // note, pressure
const uint8_t control_change = 0xB0;    // controller, value
const uint8_t program_change = 0xC0;    // program
const uint8_t channel_pressure = 0xD0;  // pressure
const uint8_t pitch_bend = 0xE0;        // low 7 bits, high 7 bits

// System messages: common ones from first_system, real-time ones (one byte each, which may
// stand between the bytes of another message) from first_real_time.
const uint8_t first_system = 0xF0;
const uint8_t system_exclusive = 0xF0;  // up to end_of_exclusive
const uint8_t time_code_quarter_frame = 0xF1;
const uint8_t song_position = 0xF2;
const uint8_t song_select = 0xF3;
const uint8_t end_of_exclusive = 0xF7;
const uint8_t first_real_time = 0xF8;

// Controllers.
const uint8_t damper_pedal = 64;  // 64..127 down
const uint8_t all_sound_off = 120;
const uint8_t reset_all_controllers = 121;
const uint8_t all_notes_off = 123;

inline uint8_t channel_status(uint8_t kind, uint8_t channel) {
  return static_cast<uint8_t>(kind | (channel & channel_mask));
}

// How many bytes a message of this status byte has, the status included: 0 for system
// exclusive, whose length its end byte tells.
inline size_t message_length(uint8_t status) {
  if (status < first_system) {
    const uint8_t kind = static_cast<uint8_t>(status & kind_mask);
    return kind == program_change || kind == channel_pressure ? 2 : 3;
  }
  switch (status) {
    case time_code_quarter_frame: case song_select: return 2;
    case song_position: return 3;
    case system_exclusive: case end_of_exclusive: return 0;
  }
  return 1;
}

}  // namespace midi
