/*
 * Builds each MIDI message from the shared performance state and hands it to the linked port byte
 * by byte, status first. Channel, program, velocity and sustain value are read at the moment of
 * sending, so a change shows only from the next message on.
 */
#include "midi/messages.h"

#include "lifecycle/performance_state.h"
#include "midi/midi_bytes.h"
#include "midi/midi_port.h"

namespace {

using midi::all_notes_off;
using midi::control_change;
using midi::damper_pedal;
using midi::note_off;
using midi::note_on;
using midi::program_change;
using midi::reset_all_controllers;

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

// Uses the channel set now, so a note must be released before the channel changes or it goes on
// sounding.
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
