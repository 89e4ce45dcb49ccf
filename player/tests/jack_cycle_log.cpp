// Preloaded into a JACK client for the tests: logs, into the file named by JACK_CYCLE_LOG, every
// MIDI message the client has put in its output ports when its cycle's call returns, when that
// call ran, and when the next one began (which clears the port). A message stays in the port
// between the two; a sink that logs when it ran (jack_counting_sink) and ran in between must
// have it. A sink that did not run in between lost it to the server (an xrun), not to the client.
//
//   run T0 T1 F      a call that put out messages: its start and end (monotonic, ns), the frame
//                    time of its cycle; then its messages, one a line: "  90 3c 40"
//   next T           the start of the call after it
//   xrun T           the server told the client of an xrun, at T
//
// A line is written as it comes, from the client's own thread: a process that ends at once
// after its last cycle (as one killed by a signal may) leaves nothing unwritten.
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <time.h>

#include <atomic>

extern "C" {

namespace {

int log_fd = -1;
jack_client_t* logged_client;
JackProcessCallback client_process;
JackXRunCallback client_xrun;  // the client's own, called after the log's
void* client_xrun_argument;
jack_client_t* client_xrun_of;
jack_port_t* midi_outputs[8];
std::atomic<int> midi_output_count{0};

bool last_call_put_out;  // the client's thread's own

void put(const char* line, size_t length) {
  if (write(log_fd, line, length) < 0) return;
}

long long monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int process(jack_nframes_t frames, void* argument) {
  char text[4096];
  size_t length = 0;
  const long long started = monotonic_ns();
  if (last_call_put_out) length += static_cast<size_t>(snprintf(text, sizeof text, "next %lld\n", started));
  const int result = client_process(frames, argument);
  const long long ended = monotonic_ns();
  bool put_out = false;
  for (int p = 0; p < midi_output_count.load(); ++p) {
    void* buffer = jack_port_get_buffer(midi_outputs[p], frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count && length < sizeof text - 200; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      if (!put_out) {
        length += static_cast<size_t>(snprintf(text + length, sizeof text - length, "run %lld %lld %u\n", started,
                                               ended, jack_last_frame_time(logged_client)));
        put_out = true;
      }
      length += static_cast<size_t>(snprintf(text + length, sizeof text - length, " "));
      for (size_t b = 0; b < event.size && b < 3; ++b) {
        length += static_cast<size_t>(snprintf(text + length, sizeof text - length, " %02x", event.buffer[b]));
      }
      text[length++] = '\n';
    }
  }
  last_call_put_out = put_out;
  if (length > 0) put(text, length);
  return result;
}

int xrun(void*) {
  char line[64];
  put(line, static_cast<size_t>(snprintf(line, sizeof line, "xrun %lld\n", monotonic_ns())));
  return client_xrun != nullptr ? client_xrun(client_xrun_argument) : 0;
}

}  // namespace

#define NEXT(name) \
  static decltype(&name) next = nullptr; \
  if (next == nullptr) next = reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name))

jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                unsigned long size) {
  NEXT(jack_port_register);
  jack_port_t* port = next(client, name, type, flags, size);
  const int count = midi_output_count.load();
  if (port != nullptr && (flags & JackPortIsOutput) != 0 && strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0 && count < 8) {
    midi_outputs[count] = port;
    midi_output_count.store(count + 1);
  }
  return port;
}

int jack_set_xrun_callback(jack_client_t* client, JackXRunCallback callback, void* argument) {
  NEXT(jack_set_xrun_callback);
  if (getenv("JACK_CYCLE_LOG") == nullptr || (logged_client != nullptr && client != logged_client)) {
    return next(client, callback, argument);
  }
  if (logged_client == nullptr) next(client, callback, argument);  // a client that may never be logged
  client_xrun_of = client;
  client_xrun = callback;
  client_xrun_argument = argument;
  return 0;
}

int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* argument) {
  NEXT(jack_set_process_callback);
  if (getenv("JACK_CYCLE_LOG") == nullptr || logged_client != nullptr) return next(client, callback, argument);
  logged_client = client;
  client_process = callback;
  if (client_xrun_of != client) client_xrun = nullptr;
  using SetXrun = int (*)(jack_client_t*, JackXRunCallback, void*);
  reinterpret_cast<SetXrun>(dlsym(RTLD_NEXT, "jack_set_xrun_callback"))(client, xrun, nullptr);
  log_fd = open(getenv("JACK_CYCLE_LOG"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return next(client, process, argument);
}

}  // extern "C"
