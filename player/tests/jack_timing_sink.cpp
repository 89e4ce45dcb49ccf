// A JACK MIDI sink for the benchmark: a client "timing-sink" with one MIDI input port "in". It
// writes every message it receives as a line: the monotonic time in nanoseconds at which it has
// the message (its cycle's call, where a synthesizer would take it) and its bytes in hex.
// "ready" is written once the port is there.
//
//   jack_timing_sink [NAME [MS]]    a client NAME (timing-sink), active MS milliseconds after its
//                                   port is listed (0), as a client that is slow to start is
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct received {
  long long at_ns;
  unsigned char length;
  unsigned char bytes[3];
};

static jack_client_t* client;
static jack_port_t* port;
static jack_ringbuffer_t* queue;
static volatile sig_atomic_t stop;

static long long monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

static int process(jack_nframes_t frames, void*) {
  void* buffer = jack_port_get_buffer(port, frames);
  const long long now = monotonic_ns();
  const jack_nframes_t count = jack_midi_get_event_count(buffer);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    received message = {};
    message.at_ns = now;
    message.length = event.size > 3 ? 3 : static_cast<unsigned char>(event.size);
    memcpy(message.bytes, event.buffer, message.length);
    if (jack_ringbuffer_write_space(queue) >= sizeof message) {
      jack_ringbuffer_write(queue, reinterpret_cast<const char*>(&message), sizeof message);
    }
  }
  return 0;
}

static void end(int) {
  stop = 1;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "timing-sink";
  const int late_ms = argc > 2 ? atoi(argv[2]) : 0;
  jack_status_t status;
  client = jack_client_open(name, JackNoStartServer, &status);
  if (client == nullptr) {
    fprintf(stderr, "timing-sink: no JACK server\n");
    return 1;
  }
  queue = jack_ringbuffer_create(1 << 16);
  port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client, process, nullptr);
  if (port == nullptr) return 1;
  if (late_ms > 0) usleep(static_cast<useconds_t>(late_ms) * 1000);
  if (jack_activate(client) != 0) return 1;
  signal(SIGTERM, end);
  signal(SIGINT, end);
  printf("ready\n");
  fflush(stdout);
  while (!stop) {
    struct received message;
    while (jack_ringbuffer_read_space(queue) >= sizeof message) {
      jack_ringbuffer_read(queue, reinterpret_cast<char*>(&message), sizeof message);
      printf("%lld", message.at_ns);
      for (int i = 0; i < message.length; ++i) printf(" %02x", message.bytes[i]);
      printf("\n");
    }
    fflush(stdout);
    usleep(1000);
  }
  jack_client_close(client);
  return 0;
}
