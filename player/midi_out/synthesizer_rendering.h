// What the synthesizer's streams on a sound server share (synthesizer_pipewire.cpp on PipeWire's
// graph, synthesizer_stream.cpp through the PulseAudio protocol): when the stream may stand
// still, the rendering thread's priority, the synthesizer each stream owns once it is had, and
// what the player is told of the stream and of its loss.
#pragma once

#include <fluidsynth.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>

#include "player/midi_out/midi_stream.h"
#include "player/midi_out/sound_server.h"

namespace player {
namespace synthesizer_rendering {

// A rendered sample below this is below the last step of a 16-bit sink: nothing sounds.
const float silent = 1.0f / 32768;
// After this much silence with no voice sounding (a reverberation's tail has died away by
// then), the stream stands still until the next message.
const unsigned rest_ms = 400;

// The loudest of count samples.
inline float loudest(const float* samples, size_t count) {
  float loudest = 0;
  for (size_t i = 0; i < count; ++i) loudest = std::fmax(loudest, std::fabs(samples[i]));
  return loudest;
}

// The thread that renders, the first time it does, asks for a real-time priority where the
// system lets it (root, or a user whose RLIMIT_RTPRIO allows it, as Debian's audio group does),
// as FluidSynth's own audio drivers do at this priority: else a machine busy with other work
// takes the processor from it for longer than the server holds, and the sound drops out. Where
// it may not, it plays as it is.
inline void render_at_priority(bool& asked) {
  if (asked) return;
  asked = true;
  sched_param priority{};
  priority.sched_priority = 60;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

// FluidSynth's settings and synthesizer: the caller's until a stream has them, then the
// stream's, deleted with it.
class OwnedSynthesizer {
 public:
  OwnedSynthesizer(fluid_settings_t* settings, fluid_synth_t* synth) : settings_(settings), synth_(synth) {}
  OwnedSynthesizer(const OwnedSynthesizer&) = delete;
  OwnedSynthesizer& operator=(const OwnedSynthesizer&) = delete;
  ~OwnedSynthesizer() {
    if (!taken_) return;
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  void take() { taken_ = true; }
  bool taken() const { return taken_; }
  fluid_synth_t* synth() const { return synth_; }

 private:
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  bool taken_ = false;
};

// A synthesizer's stream on server: what the status line and the last words say of it.
class SoundServerStream : public MidiOutput {
 public:
  explicit SoundServerStream(const SoundServer& server) : server_(server) {}

  std::string trouble() const override {
    return gone() ? describe() + ": lost (the sound server stopped)" : "";
  }
  std::string describe() const override { return "FluidSynth through " + server_.name; }

 protected:
  // On the stream's own thread: the server has stopped under the stream; the player is woken to
  // show it, once.
  void lose() {
    if (!gone_.exchange(true)) signal_trouble();
  }
  bool gone() const { return gone_.load(); }

  const SoundServer server_;

 private:
  std::atomic<bool> gone_{false};
};

}  // namespace synthesizer_rendering
}  // namespace player
