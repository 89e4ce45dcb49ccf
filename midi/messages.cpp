#include "midi/messages.h"

#include "lifecycle/performance_state.h"
#include "midi/midi_port.h"

namespace {

const uint8_t note_off = 0x80;
const uint8_t note_on = 0x90;
const uint8_t control_change = 0xB0;
const uint8_t program_change = 0xC0;

const uint8_t damper_pedal = 64;
const uint8_t reset_all_controllers = 121;
const uint8_t all_notes_off = 123;
const uint8_t release_velocity = 64;

// The channel never exceeds 15, so adding it equals OR-ing it into the type nibble.
void put_status(uint8_t type) { midi_put(static_cast<uint8_t>(type + performance.channel)); }

void put_control_change(uint8_t controller, uint8_t value) {
  put_status(control_change);
  midi_put(controller);
  midi_put(value);
}

}  // namespace

void send_program_change() {
  put_status(program_change);
  midi_put(performance.program);
}

void send_note_on(uint8_t note) {
  put_status(note_on);
  midi_put(note);
  midi_put(static_cast<uint8_t>(performance.velocity));
}

void send_note_off(uint8_t note) {
  put_status(note_off);
  midi_put(note);
  midi_put(release_velocity);
}

void send_damper() { put_control_change(damper_pedal, performance.sustain_value); }

void send_all_notes_off() { put_control_change(all_notes_off, 0); }

void send_farewell() {
  put_control_change(all_notes_off, 0);
  put_control_change(reset_all_controllers, 0);
}
