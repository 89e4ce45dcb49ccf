#include "player/midi_out/synthesizer_stream.h"

#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>

#include "player/midi_out/synthesizer_messages.h"
#include "player/midi_out/synthesizer_rendering.h"

namespace player {
namespace {

// The buffer asked of each server, in ms: tlength, what the server holds in all, and minreq,
// what it asks for at a time. PulseAudio (with PA_STREAM_ADJUST_LATENCY) splits tlength between
// its sink and the stream. PipeWire's pulse server (0.3) gives no stream less than 256 frames a
// request (5.3 ms at 48 kHz) and three of them a buffer, 16 ms, and runs its graph in quanta of a
// request: a note comes about 20 ms after its key. (Held to 12 ms by writing less than the
// server asks, it came 4 ms sooner, but ran dry on a busy machine where a plain stream of 16 ms
// played on: a clean sound first.) PipeWire takes the synthesizer into its own graph instead,
// where it holds no more than a quantum (synthesizer_pipewire.cpp); this stream is only for a
// PipeWire that takes no such stream, and there keeps 24 ms as on PulseAudio: at 16 ms it ran
// dry, a quantum at a time, on a machine busy on every core where a plain stream of 16 ms
// played on.
struct Latency {
  const char* server;
  unsigned tlength_ms, minreq_ms;
};
const Latency latencies[] = {{"PulseAudio", 24, 8}, {"PipeWire", 24, 8}};

// A server that answered the question of which it is (sound_server.cpp) but gives no stream in
// this long is taken for one that gives none.
const pa_usec_t opening_patience_us = 2 * PA_USEC_PER_SEC;

class SynthesizerStream : public synthesizer_rendering::SoundServerStream {
 public:
  SynthesizerStream(fluid_settings_t* settings, fluid_synth_t* synth, const SoundServer& server)
      : SoundServerStream(server), owned_(settings, synth), synth_(synth) {}
  SynthesizerStream(const SynthesizerStream&) = delete;
  SynthesizerStream& operator=(const SynthesizerStream&) = delete;

  ~SynthesizerStream() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    closing_ = true;
    if (stream_ != nullptr) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool open();

  void send(const uint8_t* message, size_t length, double) override {
    if (gone()) return;
    play_on_synthesizer(synth_, message, length);
    // Under the loop's lock, so that the stream, about to stand still at this moment, starts
    // again all the same: what it holds is silence, and goes, so the note comes at once.
    pa_threaded_mainloop_lock(loop_);
    quiet_frames_ = 0;
    if (corked_ && !gone()) {
      pa_operation* flushed = pa_stream_flush(stream_, nullptr, nullptr);
      if (flushed != nullptr) pa_operation_unref(flushed);
      pa_operation* started = pa_stream_cork(stream_, 0, nullptr, nullptr);
      if (started != nullptr) pa_operation_unref(started);
      corked_ = false;
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void context_changed(pa_context* context, void* self);
  static void stream_changed(pa_stream* stream, void* self);
  static void wanted(pa_stream* stream, size_t bytes, void* self);
  static void out_of_patience(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  synthesizer_rendering::OwnedSynthesizer owned_;  // deleted after the loop has stopped
  fluid_synth_t* synth_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Under the loop's lock:
  bool corked_ = true;  // the stream starts standing still
  bool prioritized_ = false;  // the loop's thread has asked for its real-time priority
  bool closing_ = false;
  bool out_of_patience_ = false;
  size_t quiet_frames_ = 0;
  size_t rest_frames_ = 0;
};

void SynthesizerStream::context_changed(pa_context* context, void* self) {
  SynthesizerStream& me = *static_cast<SynthesizerStream*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && me.owned_.taken() && !me.closing_) me.lose();
  pa_threaded_mainloop_signal(me.loop_, 0);
}

void SynthesizerStream::stream_changed(pa_stream* stream, void* self) {
  SynthesizerStream& me = *static_cast<SynthesizerStream*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && me.owned_.taken() && !me.closing_) me.lose();
  pa_threaded_mainloop_signal(me.loop_, 0);
}

void SynthesizerStream::out_of_patience(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  SynthesizerStream& me = *static_cast<SynthesizerStream*>(self);
  me.out_of_patience_ = true;
  pa_threaded_mainloop_signal(me.loop_, 0);
}

// On the loop's thread, under its lock: the server wants bytes more.
void SynthesizerStream::wanted(pa_stream* stream, size_t bytes, void* self) {
  SynthesizerStream& me = *static_cast<SynthesizerStream*>(self);
  synthesizer_rendering::render_at_priority(me.prioritized_);
  const size_t frame = 2 * sizeof(float);
  while (bytes >= frame) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr || size < frame) return;
    const size_t frames = size / frame;
    float* samples = static_cast<float*>(data);
    fluid_synth_write_float(me.synth_, static_cast<int>(frames), samples, 0, 2, samples, 1, 2);
    const bool quiet = synthesizer_rendering::loudest(samples, 2 * frames) < synthesizer_rendering::silent;
    me.quiet_frames_ = quiet ? me.quiet_frames_ + frames : 0;
    if (pa_stream_write(stream, data, frames * frame, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= frames * frame;
  }
  if (!me.corked_ && me.quiet_frames_ >= me.rest_frames_ && fluid_synth_get_active_voice_count(me.synth_) == 0) {
    pa_operation* stopped = pa_stream_cork(stream, 1, nullptr, nullptr);
    if (stopped != nullptr) pa_operation_unref(stopped);
    me.corked_ = true;
  }
}

bool SynthesizerStream::open() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "SONAPAD");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "SONAPAD", properties);
  if (context_ == nullptr) {
    pa_proplist_free(properties);
    return false;
  }
  pa_context_set_state_callback(context_, context_changed, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    pa_proplist_free(properties);
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  pa_time_event* patience =
      pa_context_rttime_new(context_, pa_rtclock_now() + opening_patience_us, out_of_patience, this);
  pa_context_state_t context_state;
  while ((context_state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(context_state) &&
         !out_of_patience_) {
    pa_threaded_mainloop_wait(loop_);
  }
  bool ready = false;
  // FluidSynth's own samples, stereo, at the server's rate: nothing for the server to convert.
  const pa_sample_spec format = {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(server_.rate), 2};
  if (context_state == PA_CONTEXT_READY && !out_of_patience_) {
    stream_ = pa_stream_new_with_proplist(context_, "synthesizer", &format, nullptr, properties);
  }
  pa_proplist_free(properties);
  if (stream_ != nullptr) {
    Latency chosen = latencies[0];
    for (const Latency& latency : latencies) {
      if (server_.name == latency.server) chosen = latency;
    }
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(chosen.tlength_ms * PA_USEC_PER_MSEC, &format));
    attributes.minreq = static_cast<uint32_t>(pa_usec_to_bytes(chosen.minreq_ms * PA_USEC_PER_MSEC, &format));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    rest_frames_ = static_cast<size_t>(server_.rate) * synthesizer_rendering::rest_ms / 1000;
    pa_stream_set_state_callback(stream_, stream_changed, this);
    pa_stream_set_write_callback(stream_, wanted, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) >= 0) {
      pa_stream_state_t stream_state;
      while ((stream_state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(stream_state) &&
             !out_of_patience_) {
        pa_threaded_mainloop_wait(loop_);
      }
      ready = stream_state == PA_STREAM_READY;
    }
  }
  if (patience != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(patience);
  if (ready) owned_.take();
  pa_threaded_mainloop_unlock(loop_);
  return ready;
}

}  // namespace

std::unique_ptr<MidiOutput> open_synthesizer_stream(fluid_settings_t* settings, fluid_synth_t* synth,
                                                    const SoundServer& server) {
  if (server.name.empty() || server.rate < 8000) return nullptr;
  auto stream = std::make_unique<SynthesizerStream>(settings, synth, server);
  if (!stream->open()) return nullptr;
  return stream;
}

}  // namespace player
