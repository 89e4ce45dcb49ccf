// A JACK MIDI sink for the tests that keeps account of its cycles: a client NAME with one MIDI
// input port "input" that writes when it ran, every time, and what it received then, so that a
// message a client put out while this sink did not run (jack_cycle_log says when it was in the
// client's port) is told from one that never came:
//
//   ready              the client is active
//   run T F            a call of its cycle: when it began (monotonic, ns), the cycle's frame time;
//                      then the messages it received, one a line: "  90 3c 40"
//   missed F1 F2       the server ran cycles from F1 up to F2 without this sink
//   xrun T             the server told this sink of an xrun, at T
//
//   jack_counting_sink [NAME [MS]]    a client NAME (midi-sink), active MS milliseconds after
//                                     its port is listed (0), as a client that is slow to start is
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

struct Entry {
  enum Kind : unsigned char { run, message, missed, xrun } kind;
  unsigned char length;
  unsigned char bytes[3];
  jack_nframes_t frame;
  jack_nframes_t until;  // missed: the first frame of the cycle that ran
  long long at_ns;       // run: when it began; xrun: when it was told
};

long long monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

jack_client_t* client;
jack_port_t* port;
jack_ringbuffer_t* queue;
std::atomic<jack_nframes_t> last_frame{0};
std::atomic<bool> ran{false};
std::atomic<bool> overflowed{false};
volatile sig_atomic_t stop;

void put(const Entry& entry) {
  if (jack_ringbuffer_write_space(queue) < sizeof entry) {
    overflowed = true;
    return;
  }
  jack_ringbuffer_write(queue, reinterpret_cast<const char*>(&entry), sizeof entry);
}

int process(jack_nframes_t frames, void*) {
  const long long started = monotonic_ns();
  const jack_nframes_t frame = jack_last_frame_time(client);
  if (ran && frame != last_frame + frames) put(Entry{Entry::missed, 0, {}, last_frame + frames, frame, 0});
  put(Entry{Entry::run, 0, {}, frame, 0, started});
  void* buffer = jack_port_get_buffer(port, frames);
  const jack_nframes_t count = jack_midi_get_event_count(buffer);
  for (jack_nframes_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    Entry entry = {Entry::message, static_cast<unsigned char>(event.size > 3 ? 3 : event.size), {}, frame, 0, 0};
    memcpy(entry.bytes, event.buffer, entry.length);
    put(entry);
  }
  last_frame = frame;
  ran = true;
  return 0;
}

int xrun(void*) {
  put(Entry{Entry::xrun, 0, {}, 0, 0, monotonic_ns()});
  return 0;
}

void end(int) { stop = 1; }

void write_entries() {
  Entry entry;
  while (jack_ringbuffer_read_space(queue) >= sizeof entry) {
    jack_ringbuffer_read(queue, reinterpret_cast<char*>(&entry), sizeof entry);
    if (entry.kind == Entry::run) {
      printf("run %lld %u\n", entry.at_ns, entry.frame);
    } else if (entry.kind == Entry::xrun) {
      printf("xrun %lld\n", entry.at_ns);
    } else if (entry.kind == Entry::missed) {
      printf("missed %u %u\n", entry.frame, entry.until);
    } else {
      printf(" ");
      for (int i = 0; i < entry.length; ++i) printf(" %02x", entry.bytes[i]);
      printf("\n");
    }
  }
  if (overflowed.exchange(false)) printf("overflowed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "midi-sink";
  const int late_ms = argc > 2 ? atoi(argv[2]) : 0;
  jack_status_t status;
  client = jack_client_open(name, JackNoStartServer, &status);
  if (client == nullptr) {
    fprintf(stderr, "jack_counting_sink: no JACK server\n");
    return 1;
  }
  queue = jack_ringbuffer_create(1 << 18);
  port = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port == nullptr || queue == nullptr) return 1;
  jack_ringbuffer_mlock(queue);
  jack_set_process_callback(client, process, nullptr);
  jack_set_xrun_callback(client, xrun, nullptr);
  signal(SIGTERM, end);
  signal(SIGINT, end);
  if (late_ms > 0) usleep(static_cast<useconds_t>(late_ms) * 1000);
  if (jack_activate(client) != 0) return 1;
  printf("ready\n");
  fflush(stdout);
  while (!stop) {
    write_entries();
    fflush(stdout);
    usleep(1000);
  }
  jack_deactivate(client);
  write_entries();
  fflush(stdout);
  jack_client_close(client);
  return 0;
}
