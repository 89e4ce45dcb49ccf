// The player's outputs and the MIDI systems its ports are made on: what each is called, how
// it opens, and what the player's line and last words say of it.
#pragma once

#include <memory>
#include <string>

#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/midi_stream.h"

namespace player {

struct Options;

// The MIDI systems a port SONAPAD is made on, in the order they are tried when --midi-api
// names none.
struct MidiSystem {
  const char* word;  // the --midi-api value
  const char* name;  // as the help calls it
  std::unique_ptr<MidiOutput> (*open)(const std::string& connect_to, std::string& error);
};
inline const MidiSystem midi_systems[] = {
    {"alsa", "ALSA", open_alsa_midi_output},
    {"jack", "JACK", open_jack_midi_output},
};

// What became of the output the player plays through when none is named.
struct Fallback {
  std::string recording;  // the recording made in place of the synthesizer; empty: none
  std::string missing;    // why the synthesizer could not play
};

// Opens the outputs the options name, all of them or none (the player fails on the first that
// cannot be had); with none named, the built-in synthesizer through the sound card, and where
// that cannot play, a recording of its own name, which fallback tells of.
void open_outputs(const Options& options, MidiStream& midi, Fallback& fallback);

// The outputs on the player's line: a failed one by its trouble, first, so that its reason fits.
std::string outputs_status(const MidiStream& midi, const Fallback& fallback, const Options& options);
// The player's last words of its outputs, once they are finished: a recording's name, an
// output's trouble (true then: the player failed), the recording made in place of the sound.
bool say_outputs_farewell(const MidiStream& midi, const Fallback& fallback, bool performed);

}  // namespace player
