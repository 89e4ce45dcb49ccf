// FluidSynth rendered into a WAV file as the performance goes.
#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

#include "player/midi_out/midi_stream.h"

namespace player {

// Takes the settings and the synthesizer (a sound font loaded) in every case; gives no output
// and says why in error when the file cannot be made.
std::unique_ptr<MidiOutput> open_wav_rendering(fluid_settings_t* settings, fluid_synth_t* synth,
                                               const std::string& path, int sample_rate, std::string& error);

}  // namespace player
