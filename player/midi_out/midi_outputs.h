// The outputs the MIDI line can feed. Each opener gives no output and says why in error when
// the output cannot be had.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player/midi_out/midi_stream.h"

namespace player {

// A port SONAPAD on one of the system's MIDI systems (the player's table of them is in
// player/outputs.h). With connect_to empty, a virtual port that any instrument can connect to;
// otherwise the port connected to the first port whose name holds connect_to.
//
// ALSA's sequencer, through RtMidi.
std::unique_ptr<MidiOutput> open_alsa_midi_output(const std::string& connect_to, std::string& error);
// JACK: the player's own client, which confirms the connection before it counts and sees its
// last messages leave before it goes.
std::unique_ptr<MidiOutput> open_jack_midi_output(const std::string& connect_to, std::string& error);
// Whether a port's name holds part, in any case: the port --connect NAME takes.
bool port_name_holds(const std::string& name, const std::string& part);

// Readable when an output has failed on its own, between the player's messages (its JACK server
// stopped): the outputs' trouble() then says how. -1 while no output can fail so.
int output_trouble_descriptor();
// Empties that descriptor; true when something had come.
bool take_output_trouble();

// A Standard MIDI File (format 0, one tick a millisecond) of every channel message at the time
// it was sent, a whole file at every moment. Never an older file: a new file of the name, or of
// the next free one (take-2.mid), whose name is put in taken. A run that plays nothing leaves
// no file. A disk that cannot take it shows here, before the performance.
std::unique_ptr<MidiOutput> open_midi_file_recording(const std::string& path, std::string& error,
                                                     std::string* taken = nullptr);

// The time before an event of a Standard MIDI File: a variable-length quantity of at most four
// bytes, and before it, for a time longer than four bytes hold, empty text events.
void put_midi_file_delta(uint64_t ticks, std::vector<uint8_t>& into);

// A serial device for a serial MIDI adapter: raw, 8 data bits, no parity, 1 stop bit, at 31250
// bit/s where the device allows it. A pipe is written as it is; a regular file, or a pipe that
// no one reads, is refused.
std::unique_ptr<MidiOutput> open_serial_device(const std::string& path, std::string& error);

// FluidSynth with a General MIDI sound font, playing through the sound card, or, with wav_path
// given, rendered into that WAV file as the performance goes (a new file, named as a recording
// is).
std::unique_ptr<MidiOutput> open_synthesizer(const std::string& sound_font, const std::string& wav_path,
                                             std::string& error);

}  // namespace player
