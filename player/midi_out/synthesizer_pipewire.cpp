// The built-in synthesizer on PipeWire itself: a stream of the player's own in PipeWire's graph,
// which FluidSynth fills in the graph's own cycle. Through PipeWire's PulseAudio server a stream
// can hold no less than three requests of 256 frames (16 ms at 48 kHz), and a note comes about
// 20 ms after its key; in the graph itself the stream holds nothing but the quantum it asks for,
// and the note comes a cycle or two after the key.
//
//   main thread: send() -> FluidSynth (its own lock) ; the stream made active if it rested
//   graph's thread, every quantum: process() -> FluidSynth renders the quantum into the buffer
//                                  silent long enough -> asks the loop's thread to rest
//   loop's thread: the stream's state (an error: the server stopped), the rest
#include <fluidsynth.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "player/midi_out/synthesizer_messages.h"
#include "player/midi_out/synthesizer_rendering.h"
#include "player/midi_out/synthesizer_stream.h"

namespace player {
namespace {

// The quantum the stream asks of the graph, in frames at the server's rate: the least that
// PipeWire's own PulseAudio server gives its streams, which the desktop's graph runs at already
// wherever such a stream plays. (The server takes the least any stream asks for.)
const unsigned quantum_frames = 256;
// A server that gives no stream in this long is taken for one that gives none.
const int64_t opening_patience_ns = 2 * SPA_NSEC_PER_SEC;

class SynthesizerPipeWire : public synthesizer_rendering::SoundServerStream {
 public:
  SynthesizerPipeWire(fluid_settings_t* settings, fluid_synth_t* synth, const SoundServer& server)
      : SoundServerStream(server), owned_(settings, synth), synth_(synth) {}
  SynthesizerPipeWire(const SynthesizerPipeWire&) = delete;
  SynthesizerPipeWire& operator=(const SynthesizerPipeWire&) = delete;

  ~SynthesizerPipeWire() override {
    if (loop_ != nullptr) {
      pw_thread_loop_lock(loop_);
      closing_ = true;
      // The stream first: its graph's thread may signal the rest until then.
      if (stream_ != nullptr) {
        if (core_listener_.link.next != nullptr) spa_hook_remove(&core_listener_);
        pw_stream_destroy(stream_);
      }
      if (rest_event_ != nullptr) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), rest_event_);
      pw_thread_loop_unlock(loop_);
      pw_thread_loop_stop(loop_);
      pw_thread_loop_destroy(loop_);
    }
  }

  bool open();

  void send(const uint8_t* message, size_t length, double) override {
    if (gone()) return;
    play_on_synthesizer(synth_, message, length);
    quiet_frames_ = 0;
    if (!resting_.load()) return;
    pw_thread_loop_lock(loop_);
    if (resting_ && !gone()) {
      pw_stream_set_active(stream_, true);
      resting_ = false;
    }
    pw_thread_loop_unlock(loop_);
  }

 private:
  static void state_changed(void* self, enum pw_stream_state, enum pw_stream_state state, const char*);
  static void process(void* self);
  static void core_error(void* self, uint32_t id, int, int result, const char*);
  static void rest(void* self, uint64_t);

  synthesizer_rendering::OwnedSynthesizer owned_;  // deleted after the loop has stopped
  fluid_synth_t* synth_;
  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_source* rest_event_ = nullptr;
  pw_stream_events events_ = {};
  spa_hook core_listener_ = {};
  pw_core_events core_events_ = {};
  bool closing_ = false;          // under the loop's lock
  bool prioritized_ = false;      // the graph's thread's own
  size_t rest_frames_ = 0;
  std::atomic<size_t> quiet_frames_{0};
  std::atomic<bool> rest_asked_{false};
  std::atomic<bool> resting_{true};  // the stream starts standing still
};

// On the loop's thread.
void SynthesizerPipeWire::state_changed(void* self, enum pw_stream_state, enum pw_stream_state state, const char*) {
  SynthesizerPipeWire& me = *static_cast<SynthesizerPipeWire*>(self);
  if ((state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) && me.owned_.taken() && !me.closing_) {
    me.lose();
  }
  pw_thread_loop_signal(me.loop_, false);
}

// On the loop's thread: the connection to the server broke (it stopped).
void SynthesizerPipeWire::core_error(void* self, uint32_t id, int, int result, const char*) {
  SynthesizerPipeWire& me = *static_cast<SynthesizerPipeWire*>(self);
  if (id == PW_ID_CORE && result == -EPIPE && me.owned_.taken() && !me.closing_) me.lose();
  pw_thread_loop_signal(me.loop_, false);
}

// On the graph's thread, every quantum while the stream is active.
void SynthesizerPipeWire::process(void* self) {
  SynthesizerPipeWire& me = *static_cast<SynthesizerPipeWire*>(self);
  synthesizer_rendering::render_at_priority(me.prioritized_);
  pw_buffer* taken = pw_stream_dequeue_buffer(me.stream_);
  if (taken == nullptr) return;
  spa_data& data = taken->buffer->datas[0];
  const uint32_t frame = 2 * sizeof(float);
  if (data.data == nullptr) {
    pw_stream_queue_buffer(me.stream_, taken);
    return;
  }
  uint32_t frames = data.maxsize / frame;
  if (taken->requested != 0) frames = std::min(frames, static_cast<uint32_t>(taken->requested));
  float* samples = static_cast<float*>(data.data);
  fluid_synth_write_float(me.synth_, static_cast<int>(frames), samples, 0, 2, samples, 1, 2);
  const bool quiet = synthesizer_rendering::loudest(samples, 2 * frames) < synthesizer_rendering::silent;
  data.chunk->offset = 0;
  data.chunk->stride = static_cast<int32_t>(frame);
  data.chunk->size = frames * frame;
  pw_stream_queue_buffer(me.stream_, taken);
  const size_t quiet_frames = quiet ? me.quiet_frames_.load() + frames : 0;
  me.quiet_frames_ = quiet_frames;
  if (quiet_frames >= me.rest_frames_ && !me.rest_asked_.exchange(true)) {
    pw_loop_signal_event(pw_thread_loop_get_loop(me.loop_), me.rest_event_);
  }
}

// On the loop's thread, under its lock: the stream stands still, unless a message came since.
void SynthesizerPipeWire::rest(void* self, uint64_t) {
  SynthesizerPipeWire& me = *static_cast<SynthesizerPipeWire*>(self);
  me.rest_asked_ = false;
  if (me.resting_ || me.gone() || me.quiet_frames_.load() < me.rest_frames_ ||
      fluid_synth_get_active_voice_count(me.synth_) != 0) {
    return;
  }
  pw_stream_set_active(me.stream_, false);
  me.resting_ = true;
}

bool SynthesizerPipeWire::open() {
  pw_init(nullptr, nullptr);
  loop_ = pw_thread_loop_new("SONAPAD synthesizer", nullptr);
  if (loop_ == nullptr) return false;
  char latency[32];
  std::snprintf(latency, sizeof latency, "%u/%d", quantum_frames, server_.rate);
  char rate[32];
  std::snprintf(rate, sizeof rate, "1/%d", server_.rate);
  pw_properties* properties =
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
                        PW_KEY_APP_NAME, "SONAPAD", PW_KEY_NODE_NAME, "SONAPAD", PW_KEY_NODE_DESCRIPTION,
                        "SONAPAD synthesizer", PW_KEY_NODE_LATENCY, latency, PW_KEY_NODE_RATE, rate, nullptr);
  if (properties == nullptr) return false;
  events_.version = PW_VERSION_STREAM_EVENTS;
  events_.state_changed = state_changed;
  events_.process = process;
  rest_frames_ = static_cast<size_t>(server_.rate) * synthesizer_rendering::rest_ms / 1000;
  pw_thread_loop_lock(loop_);
  // Takes the properties, also when it fails.
  stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "synthesizer", properties, &events_, this);
  bool ready = false;
  if (stream_ != nullptr) {
    rest_event_ = pw_loop_add_event(pw_thread_loop_get_loop(loop_), rest, this);
    // FluidSynth's own samples, stereo, at the server's rate: nothing for the server to convert.
    spa_audio_info_raw format = {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = static_cast<uint32_t>(server_.rate);
    format.channels = 2;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    uint8_t room[1024];
    spa_pod_builder builder = {};
    spa_pod_builder_init(&builder, room, sizeof room);
    const spa_pod* parameters[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    if (rest_event_ != nullptr &&
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1) >= 0 &&
        pw_thread_loop_start(loop_) >= 0) {
      // The stream's connection to the server, made by pw_stream_connect: told when it breaks.
      pw_core* core = pw_stream_get_core(stream_);
      if (core != nullptr) {
        core_events_.version = PW_VERSION_CORE_EVENTS;
        core_events_.error = core_error;
        pw_core_add_listener(core, &core_listener_, &core_events_, this);
      }
      timespec deadline;
      pw_thread_loop_get_time(loop_, &deadline, opening_patience_ns);
      pw_stream_state state;
      while ((state = pw_stream_get_state(stream_, nullptr)) != PW_STREAM_STATE_PAUSED &&
             state != PW_STREAM_STATE_STREAMING && state != PW_STREAM_STATE_ERROR &&
             pw_thread_loop_timed_wait_full(loop_, &deadline) == 0) {
      }
      ready = state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING;
    }
  }
  if (ready) owned_.take();
  pw_thread_loop_unlock(loop_);
  return ready;
}

}  // namespace

std::unique_ptr<MidiOutput> open_synthesizer_pipewire(fluid_settings_t* settings, fluid_synth_t* synth,
                                                      const SoundServer& server) {
  if (server.name != "PipeWire" || server.rate < 8000) return nullptr;
  auto stream = std::make_unique<SynthesizerPipeWire>(settings, synth, server);
  if (!stream->open()) return nullptr;
  return stream;
}

}  // namespace player
