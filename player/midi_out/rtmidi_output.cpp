// The ALSA sequencer's MIDI through RtMidi: a port named SONAPAD. (JACK has the player's own
// client, in jack_midi_output.cpp.)
#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "player/midi_out/midi_outputs.h"

namespace player {
namespace {

const char port_name[] = "SONAPAD";

// ALSA tells of a system without it on standard error, which is the player's screen; whether
// the port could be had is what counts, and the player says that itself.
void silent_alsa(const char*, int, const char*, int, const char*, ...) {}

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

class RtMidiOutput : public MidiOutput {
 public:
  RtMidiOutput(std::unique_ptr<RtMidiOut> port, std::string description)
      : port_(std::move(port)), description_(std::move(description)) {
    port_->setErrorCallback(keep_error, &last_error_);
  }

  void send(const uint8_t* message, size_t length, double) override { port_->sendMessage(message, length); }

  void finish(double) override { port_->closePort(); }

  std::string describe() const override { return description_; }

 private:
  std::unique_ptr<RtMidiOut> port_;
  std::string description_;
  std::string last_error_;
};

}  // namespace

std::unique_ptr<MidiOutput> open_alsa_midi_output(const std::string& connect_to, std::string& error) {
  std::string last_error;
  snd_lib_error_set_handler(silent_alsa);
  snd_seq_t* seq = nullptr;
  const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
  if (opened < 0) {
    error = std::string("ALSA: no MIDI sequencer here (") + snd_strerror(opened) + ")";
    return nullptr;
  }
  snd_seq_close(seq);
  try {
    auto port = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, port_name);
    port->setErrorCallback(keep_error, &last_error);
    std::string description;
    if (connect_to.empty()) {
      // RtMidi does not say whether its virtual port is there (ALSA keeps no such flag): the
      // sequencer's own list of ports tells.
      const std::vector<std::string> before = alsa_sonapad_ports();
      port->openVirtualPort(port_name);
      const std::string made = new_port(before, alsa_sonapad_ports());
      if (made.empty()) {
        error = "ALSA: " + (last_error.empty() ? std::string("the port SONAPAD was not made") : last_error);
        return nullptr;
      }
      description = "ALSA port " + made;
    } else {
      const unsigned int count = port->getPortCount();
      unsigned int found = count;
      for (unsigned int i = 0; i < count && found == count; ++i) {
        if (port_name_holds(port->getPortName(i), connect_to)) found = i;
      }
      if (found == count) {
        error = "ALSA: no port named " + connect_to;
        return nullptr;
      }
      port->openPort(found, port_name);
      if (!port->isPortOpen()) {
        error = "ALSA: " + (last_error.empty() ? std::string("no port") : last_error);
        return nullptr;
      }
      description = std::string("ALSA port ") + port_name + " -> " + port->getPortName(found);
    }
    return std::make_unique<RtMidiOutput>(std::move(port), description);
  } catch (const RtMidiError& failure) {
    error = "ALSA: " + failure.getMessage();
    return nullptr;
  }
}

bool port_name_holds(const std::string& name, const std::string& part) {
  const auto folded = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  return folded(name).find(folded(part)) != std::string::npos;
}

}  // namespace player
