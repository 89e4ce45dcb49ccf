/*
 * Asks the PulseAudio client library's default server for its name and sample rate, turning the
 * library's main loop by hand on the calling thread for about a second at most. The callback
 * writes the answer into a structure on the asker's stack; a refusal, a failure or a timeout
 * leaves the name empty and the rate 0.
 */
#include "player/midi_out/sound_server.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <cstring>

namespace player {
namespace {

struct Asking {
  bool done = false;
  SoundServer server;
};

void server_told(pa_context*, const pa_server_info* info, void* data) {
  Asking& asking = *static_cast<Asking*>(data);
  // PipeWire's server names itself "PulseAudio (on PipeWire 0.3.65)".
  if (info != nullptr && info->server_name != nullptr) {
    asking.server.name = std::strstr(info->server_name, "PipeWire") != nullptr ? "PipeWire" : "PulseAudio";
    asking.server.rate = static_cast<int>(info->sample_spec.rate);
  }
  // Set without an answer too (info null), so that a refused question ends the loop at once
  // instead of running to the deadline.
  asking.done = true;
}

}  // namespace

SoundServer answering_sound_server() {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "SONAPAD");
  Asking asking;
  // Never a server started for the question: one that is not running is not there.
  if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool asked = false;
    while (!asking.done && std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !asked) {
        pa_operation* operation = pa_context_get_server_info(context, server_told, &asking);
        if (operation == nullptr) break;
        pa_operation_unref(operation);
        asked = true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      // A negative timeout would make the poll wait without limit, so time already run out counts
      // as 0.
      if (pa_mainloop_prepare(loop, static_cast<int>(left.count() > 0 ? left.count() : 0)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    pa_context_disconnect(context);
  }
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  return asking.server;
}

}  // namespace player
