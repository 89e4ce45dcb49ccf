// Every MIDI message the program sends: channel messages only, each sent whole with its own
// status byte (no running status), on the channel of the performance.
#pragma once

#include <stdint.h>

void send_program_change();                    // C0+ch, program
void send_note_on(uint8_t note);               // 90+ch, note, velocity
void send_note_off(uint8_t note);              // 80+ch, note, 64
void send_damper();                            // B0+ch, 64, sustain value
void send_all_notes_off();                     // B0+ch, 123, 0
void send_farewell();                          // All Notes Off, then Reset All Controllers
