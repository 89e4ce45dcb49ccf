// One channel message played on FluidSynth, for the synthesizer on the sound card and the one
// rendered into a WAV file alike.
#pragma once

#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>

#include "midi/midi_bytes.h"

namespace player {

inline void play_on_synthesizer(fluid_synth_t* synth, const uint8_t* message, size_t length) {
  const int channel = message[0] & midi::channel_mask;
  const int data_1 = length > 1 ? message[1] : 0, data_2 = length > 2 ? message[2] : 0;
  switch (message[0] & midi::kind_mask) {
    case midi::note_off: fluid_synth_noteoff(synth, channel, data_1); break;
    case midi::note_on: fluid_synth_noteon(synth, channel, data_1, data_2); break;
    case midi::key_pressure: fluid_synth_key_pressure(synth, channel, data_1, data_2); break;
    case midi::control_change: fluid_synth_cc(synth, channel, data_1, data_2); break;
    case midi::program_change: fluid_synth_program_change(synth, channel, data_1); break;
    case midi::channel_pressure: fluid_synth_channel_pressure(synth, channel, data_1); break;
    case midi::pitch_bend: fluid_synth_pitch_bend(synth, channel, data_1 | (data_2 << 7)); break;
    default: break;
  }
}

}  // namespace player
