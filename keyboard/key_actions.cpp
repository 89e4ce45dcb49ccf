#include "keyboard/key_actions.h"

#include "keyboard/key_map.h"
#include "keyboard/scan_loop.h"
#include "lifecycle/performance_state.h"
#include "midi/messages.h"
#include "screen/layout.h"

namespace {

const int16_t lowest_octave_shift = -5;
const int16_t highest_octave_shift = 4;

// A latched action runs on the press only. Changes of a key alternate press, release, press,
// so flipping the latch on every change leaves it 1 exactly while the key is down.
bool latch_pressed(uint8_t& latch) {
  latch = latch ? 0 : 1;
  return latch != 0;
}

// The velocity keys act on press and on release alike: a press and release step twice.
void step_velocity(int16_t step) {
  int16_t v = static_cast<int16_t>(performance.velocity + step);
  if (v < 1) v = 1;
  if (v >= 127) v = 127;
  performance.velocity = v;
  show_velocity();
}

void step_octave(uint8_t& latch, int16_t step) {
  if (!latch_pressed(latch)) return;
  int16_t shift = static_cast<int16_t>(performance.octave_shift + step);
  if (shift > highest_octave_shift) shift = highest_octave_shift;
  if (shift < lowest_octave_shift) shift = lowest_octave_shift;
  performance.octave_shift = shift;
  draw_octave_labels(shift);
}

void step_program(uint8_t& latch, int16_t step) {
  if (!latch_pressed(latch)) return;
  // Modulo 128: 127 + 1 gives 0, 0 - 1 gives 127.
  performance.program = static_cast<uint8_t>((performance.program + step) & 0x7F);
  send_program_change();
  show_program();
}

}  // namespace

int16_t handle_key_change(int16_t group, int16_t bit) {
  if (group >= 8) {
    if (group == SHIFT_GROUP && bit == SHIFT_BIT) handle_note_key(DAMPER_GROUP, bit, 0);
    return 0;
  }
  const uint8_t code = key_map[key_map_index(group, bit)];
  if (code >= 1 && code <= 127) {
    handle_note_key(group, bit, code);
    return 0;
  }
  switch (code) {
    case KC_VELOCITY_DOWN: step_velocity(-1); break;
    case KC_VELOCITY_UP: step_velocity(1); break;
    case KC_OCTAVE_UP: step_octave(performance.octave_up_latch, 1); break;
    case KC_OCTAVE_DOWN: step_octave(performance.octave_down_latch, -1); break;
    case KC_PROGRAM_DOWN: step_program(performance.program_down_latch, -1); break;
    case KC_PROGRAM_UP: step_program(performance.program_up_latch, 1); break;
    case KC_ALL_NOTES_OFF:
      if (latch_pressed(performance.all_notes_off_latch)) send_all_notes_off();
      break;
    case KC_QUIT: return -1;
    default: break;
  }
  return 0;
}

void handle_note_key(int16_t group, int16_t bit, uint8_t key_code) {
  if (group == DAMPER_GROUP) {
    performance.sustain_value = performance.sustain_value == 0 ? 127 : 0;
    send_damper();
    return;
  }
  // Transposed anew at every change: a release takes the octave shift in force at the release.
  const int16_t note = static_cast<int16_t>(key_code + 12 * performance.octave_shift);
  if (note < 0 || note > 127) return;
  const uint8_t down = key_state[key_state_index(group, bit)];
  if (down) {
    send_note_on(static_cast<uint8_t>(note));
  } else {
    send_note_off(static_cast<uint8_t>(note));
  }
  draw_key(static_cast<int8_t>(key_code), down);
}
