// Preloaded into a keyboard program for the benchmark: logs the moment the program hands a
// note to its output, whatever the program, as the monotonic time in nanoseconds, one line per
// call, into the file named by HANDOFF_PROBE_LOG. The outputs seen: a JACK MIDI port (a program
// passes its messages to its JACK thread through a JACK ring buffer), a network MIDI output (a
// UDP datagram) and FluidSynth played in the program itself. Each line also gives the moment the
// calling thread's last poll returned with something to read: what lies before it is the system
// waking the program, what lies after it the program's own work on the key.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

extern "C" {

static int log_fd = -2;
static __thread long long woken = 0;

static long long now_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

static void note(const char* what) {
  if (log_fd == -2) {
    const char* path = getenv("HANDOFF_PROBE_LOG");
    log_fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  if (log_fd < 0) return;
  char line[80];
  const int length = snprintf(line, sizeof line, "%lld %lld %s\n", now_ns(), woken, what);
  if (write(log_fd, line, static_cast<size_t>(length)) < 0) return;
}

#define NEXT(name) \
  static decltype(&name) next = nullptr; \
  if (next == nullptr) next = reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name))

// The programs' main loops sleep in poll (GLib's, Qt's on GLib, the player's own) or ppoll.
int poll(struct pollfd* wanted, nfds_t count, int timeout_ms) {
  NEXT(poll);
  const int ready = next(wanted, count, timeout_ms);
  if (ready > 0) woken = now_ns();
  return ready;
}

int ppoll(struct pollfd* wanted, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  NEXT(ppoll);
  const int ready = next(wanted, count, timeout, mask);
  if (ready > 0) woken = now_ns();
  return ready;
}

struct jack_ringbuffer_t;
size_t jack_ringbuffer_write(jack_ringbuffer_t* buffer, const char* data, size_t count);
size_t jack_ringbuffer_write(jack_ringbuffer_t* buffer, const char* data, size_t count) {
  NEXT(jack_ringbuffer_write);
  note("jack");
  return next(buffer, data, count);
}

static int datagram(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

ssize_t sendto(int fd, const void* data, size_t count, int flags, const struct sockaddr* to, socklen_t size) {
  NEXT(sendto);
  if (datagram(fd)) note("udp");
  return next(fd, data, count, flags, to, size);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  NEXT(sendmsg);
  if (datagram(fd)) note("udp");
  return next(fd, message, flags);
}

struct fluid_synth_t;
int fluid_synth_noteon(fluid_synth_t* synth, int channel, int key, int velocity);
int fluid_synth_noteon(fluid_synth_t* synth, int channel, int key, int velocity) {
  NEXT(fluid_synth_noteon);
  note("fluidsynth");
  return next(synth, channel, key, velocity);
}

int fluid_synth_noteoff(fluid_synth_t* synth, int channel, int key);
int fluid_synth_noteoff(fluid_synth_t* synth, int channel, int key) {
  NEXT(fluid_synth_noteoff);
  note("fluidsynth");
  return next(synth, channel, key);
}

}  // extern "C"
