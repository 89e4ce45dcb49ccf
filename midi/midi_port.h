// MidiPort, the one point of variation between the two programs: how a MIDI byte reaches the
// instrument. Each program links exactly one port, MpuUartPort (midi/mpu401/) or SerialMidiPort
// (midi/serial/); nothing is chosen at run time.
#pragma once

#include <stdint.h>

// Brings the interface up before the first byte; may end the program when it cannot.
void midi_open();
// Returns once the byte is in the interface's transmit register. Never reports a failure.
void midi_put(uint8_t byte);
// Puts the interface back into its idle state at the ordinary end.
void midi_close();
