// The built-in synthesizer on the desktop's sound server: a stream of the player's own, which
// FluidSynth fills as the server asks. On PipeWire, a stream in its own graph
// (synthesizer_pipewire.cpp); on PulseAudio, or a PipeWire that takes no such stream, one
// through the PulseAudio protocol (synthesizer_stream.cpp).
#pragma once

#include <fluidsynth.h>

#include <memory>
#include <string>

#include "player/midi_out/midi_stream.h"
#include "player/midi_out/sound_server.h"

namespace player {

// A stream on server for synth, rendered at server.rate. It stands still (corked) while nothing
// sounds, so that the player at rest costs neither it nor the server a cycle, and starts again
// at the next message. Takes settings and synth on success, and on failure leaves them to the
// caller; no output when the server takes no stream.
std::unique_ptr<MidiOutput> open_synthesizer_stream(fluid_settings_t* settings, fluid_synth_t* synth,
                                                    const SoundServer& server);
std::unique_ptr<MidiOutput> open_synthesizer_pipewire(fluid_settings_t* settings, fluid_synth_t* synth,
                                                      const SoundServer& server);

}  // namespace player
