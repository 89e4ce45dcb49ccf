// The system's MIDI through RtMidi: a port named SONAPAD, on the ALSA sequencer or on JACK.
#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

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
  RtMidiOutput(std::unique_ptr<RtMidiOut> port, bool jack, std::string description)
      : port_(std::move(port)), jack_(jack), description_(std::move(description)) {
    port_->setErrorCallback(keep_error, &last_error_);
  }

  void send(const uint8_t* message, size_t length, double) override {
    port_->sendMessage(message, length);
  }

  void finish(double) override {
    // JACK takes the messages out in its next period: a few periods pass before the port goes
    // (a fixed wait is too short on a busy machine, and the last Note Offs were lost).
    if (jack_) {
      wait_for_jack_cycles(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    port_->closePort();
  }

  std::string describe() const override { return description_; }

 private:
  std::unique_ptr<RtMidiOut> port_;
  bool jack_;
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
  try {
    auto port = std::make_unique<RtMidiOut>(jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA, port_name);
    port->setErrorCallback(keep_error, &last_error);
    std::string description;
    if (connect_to.empty()) {
      port->openVirtualPort(port_name);
      description = std::string(api_name) + " port " + port_name;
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
      if (jack && port->isPortOpen()) wait_for_jack_cycles(3);
      description = std::string(api_name) + " port " + port_name + " -> " + port->getPortName(found);
    }
    if (!port->isPortOpen()) {
      error = std::string(api_name) + ": " + (last_error.empty() ? "no port" : last_error);
      return nullptr;
    }
    return std::make_unique<RtMidiOutput>(std::move(port), jack, description);
  } catch (const RtMidiError& failure) {
    error = std::string(api_name) + ": " + failure.getMessage();
    return nullptr;
  }
}

}  // namespace host
