// The JACK server as the built-in synthesizer's sound card: whether it has stopped under it.
#pragma once

#include <memory>

#include "player/midi_out/midi_stream.h"

namespace player {

// output, which plays through the JACK server: once the server stops, it takes nothing more and
// its trouble says it was lost. No JACK server: output as it is.
std::unique_ptr<MidiOutput> failing_with_jack_server(std::unique_ptr<MidiOutput> output);

}  // namespace player
