// The system's MIDI through RtMidi: a port named SONAPAD, on the ALSA sequencer or on JACK.
#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/midi_out/jack_watch.h"
#include "host/midi_out/midi_outputs.h"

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
    // JACK takes the messages out in its next period: a few periods pass before the port goes
    // (a fixed wait is too short on a busy machine, and the last Note Offs were lost).
    if (watch_) {
      wait_for_jack_cycles(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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

std::unique_ptr<MidiOutput> open_rtmidi_output(const std::string& api, const std::string& connect_to,
                                               std::string& error) {
  const bool jack = api == "jack";
  const char* api_name = jack ? "JACK" : "ALSA";
  std::string last_error;
  snd_lib_error_set_handler(silent_alsa);
  jack_set_error_function(silent_jack);
  jack_set_info_function(silent_jack);
  std::unique_ptr<JackWatch> watch;
  if (!jack) {
    snd_seq_t* seq = nullptr;
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
    if (opened < 0) {
      error = std::string("ALSA: no MIDI sequencer here (") + snd_strerror(opened) + ")";
      return nullptr;
    }
    snd_seq_close(seq);
  } else {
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
      const std::vector<std::string> before = jack ? watch->midi_outputs_named(port_name) : alsa_sonapad_ports();
      port->openVirtualPort(port_name);
      const std::string made = new_port(before, jack ? watch->midi_outputs_named(port_name) : alsa_sonapad_ports());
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
