// The system's MIDI through RtMidi: a port named SONAPAD, on the ALSA sequencer or on JACK.
#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/midi_outputs.h"

namespace host {
namespace {

const char port_name[] = "SONAPAD";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// ALSA and JACK tell of a system without them on standard error, which is the player's screen;
// whether the port could be had is what counts, and the player says that itself.
void silent_alsa(const char*, int, const char*, int, const char*, ...) {}
void silent_jack(const char*) {}

// RtMidi reports its troubles through this once the port is there, instead of throwing.
void keep_error(RtMidiError::Type, const std::string& text, void* last_error) {
  *static_cast<std::string*>(last_error) = text;
}

// Written to when an output fails on its own (the JACK server stopped): the player waits on the
// other end and shows it at once.
int trouble_pipe[2] = {-1, -1};

void make_trouble_pipe() {
  if (trouble_pipe[0] >= 0) return;
  if (::pipe2(trouble_pipe, O_CLOEXEC | O_NONBLOCK) != 0) trouble_pipe[0] = trouble_pipe[1] = -1;
}

// A client of the player's own beside RtMidi's, never activated, so it costs the server no
// cycle: it finds the ports RtMidi made, and JACK tells it when the server stops.
class JackWatch {
 public:
  bool open() {
    jack_status_t status;
    client_ = jack_client_open("SONAPAD-watch", JackNoStartServer, &status);
    if (client_ == nullptr) return false;
    make_trouble_pipe();
    jack_on_info_shutdown(client_, stopped, this);
    return true;
  }

  // The full names of the MIDI output ports named SONAPAD.
  std::vector<std::string> sonapad_ports() const {
    std::vector<std::string> found;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (ports == nullptr) return found;
    for (const char** port = ports; *port != nullptr; ++port) {
      const char* colon = std::strchr(*port, ':');
      if (colon != nullptr && std::strcmp(colon + 1, port_name) == 0) found.push_back(*port);
    }
    jack_free(ports);
    return found;
  }

  bool gone() const { return gone_; }
  const char* reason() const { return reason_; }

 private:
  static void stopped(jack_status_t, const char* reason, void* self) {
    JackWatch& watch = *static_cast<JackWatch*>(self);
    std::strncpy(watch.reason_, reason != nullptr && *reason != 0 ? reason : "the JACK server stopped",
                 sizeof watch.reason_ - 1);
    watch.gone_ = true;
    const char byte = 1;
    if (::write(trouble_pipe[1], &byte, 1) < 0) return;
  }

  jack_client_t* client_ = nullptr;
  std::atomic<bool> gone_{false};
  char reason_[128] = {};
};

// The ALSA sequencer's readable ports named SONAPAD of this process's clients, as "client:port"
// numbers: a client of the check's own lists them, and goes.
std::vector<std::string> alsa_sonapad_ports() {
  std::vector<std::string> found;
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return found;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  const unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int pid = snd_seq_client_info_get_pid(client);  // -1 where the kernel does not tell
    if (pid >= 0 && pid != ::getpid()) continue;
    const int id = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      if (std::strcmp(snd_seq_port_info_get_name(port), port_name) != 0) continue;
      if ((snd_seq_port_info_get_capability(port) & readable) != readable) continue;
      found.push_back(std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port)));
    }
  }
  snd_seq_close(seq);
  return found;
}

// The port among now that was not among before: the one just made.
std::string new_port(const std::vector<std::string>& before, const std::vector<std::string>& now) {
  for (const std::string& port : now) {
    if (std::find(before.begin(), before.end(), port) == before.end()) return port;
  }
  return "";
}

// A connection that JACK has made carries data only from a later cycle of its graph on: what is
// sent before then is lost (the starting Program Change, typically). A client of the player's
// own counts a few cycles of the graph, which has the connection by then. It gives up after two
// seconds: a server that runs no cycles passes no data either way.
void wait_for_jack_cycles(int cycles) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("SONAPAD-wait", JackNoStartServer, &status);
  if (client == nullptr) return;
  std::atomic<int> count{0};
  jack_set_process_callback(
      client,
      [](jack_nframes_t, void* counter) {
        ++*static_cast<std::atomic<int>*>(counter);
        return 0;
      },
      &count);
  if (jack_activate(client) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (count < cycles && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    jack_deactivate(client);
  }
  jack_client_close(client);
}

class RtMidiOutput : public MidiOutput {
 public:
  RtMidiOutput(std::unique_ptr<RtMidiOut> port, std::unique_ptr<JackWatch> watch, std::string description)
      : port_(std::move(port)), watch_(std::move(watch)), description_(std::move(description)) {
    port_->setErrorCallback(keep_error, &last_error_);
  }

  void send(const uint8_t* message, size_t length, double) override {
    if (lost()) return;  // a port of a stopped server takes nothing more
    port_->sendMessage(message, length);
  }

  void finish(double) override {
    if (lost()) return;  // nothing to let go, and the client is no more to close
    // JACK takes the messages out in its next period; give it a few before the port goes.
    if (watch_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port_->closePort();
  }

  std::string trouble() const override {
    if (!lost()) return "";
    return description_ + ": lost (" + watch_->reason() + ")";
  }

  std::string describe() const override { return description_; }

 private:
  bool lost() const { return watch_ && watch_->gone(); }

  std::unique_ptr<RtMidiOut> port_;
  std::unique_ptr<JackWatch> watch_;
  std::string description_;
  std::string last_error_;
};

}  // namespace

int output_trouble_descriptor() { return trouble_pipe[0]; }

bool take_output_trouble() {
  if (trouble_pipe[0] < 0) return false;
  char bytes[16];
  bool any = false;
  while (::read(trouble_pipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

std::unique_ptr<MidiOutput> open_rtmidi_output(const std::string& api, const std::string& connect_to,
                                               std::string& error) {
  const bool jack = api == "jack";
  const char* api_name = jack ? "JACK" : "ALSA";
  std::string last_error;
  snd_lib_error_set_handler(silent_alsa);
  jack_set_error_function(silent_jack);
  jack_set_info_function(silent_jack);
  std::unique_ptr<JackWatch> watch;
  if (jack) {
    watch = std::make_unique<JackWatch>();
    if (!watch->open()) {
      error = "JACK: no JACK server is running";
      return nullptr;
    }
  }
  try {
    auto port = std::make_unique<RtMidiOut>(jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA, port_name);
    port->setErrorCallback(keep_error, &last_error);
    std::string description;
    if (connect_to.empty()) {
      // RtMidi does not say whether its virtual port is there (it reports it closed on JACK,
      // and ALSA keeps no such flag): the system's own list of ports tells.
      const std::vector<std::string> before = jack ? watch->sonapad_ports() : alsa_sonapad_ports();
      port->openVirtualPort(port_name);
      const std::string made = new_port(before, jack ? watch->sonapad_ports() : alsa_sonapad_ports());
      if (made.empty()) {
        error = std::string(api_name) + ": " + (last_error.empty() ? "the port SONAPAD was not made" : last_error);
        return nullptr;
      }
      description = std::string(api_name) + " port " + made;
    } else {
      const unsigned int count = port->getPortCount();
      unsigned int found = count;
      for (unsigned int i = 0; i < count && found == count; ++i) {
        if (lower(port->getPortName(i)).find(lower(connect_to)) != std::string::npos) found = i;
      }
      if (found == count) {
        error = std::string(api_name) + ": no port named " + connect_to;
        return nullptr;
      }
      port->openPort(found, port_name);
      if (!port->isPortOpen()) {
        error = std::string(api_name) + ": " + (last_error.empty() ? "no port" : last_error);
        return nullptr;
      }
      if (jack) wait_for_jack_cycles(3);
      description = std::string(api_name) + " port " + port_name + " -> " + port->getPortName(found);
    }
    return std::make_unique<RtMidiOutput>(std::move(port), std::move(watch), description);
  } catch (const RtMidiError& failure) {
    error = std::string(api_name) + ": " + failure.getMessage();
    return nullptr;
  }
}

}  // namespace host
