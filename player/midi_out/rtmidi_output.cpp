// The ALSA sequencer's MIDI through RtMidi: a port named SONAPAD. (JACK has the player's own
// client, in jack_midi_output.cpp.)
//
// An instrument subscribed to the virtual port later, as the user connects a synthesizer once
// the player plays, would play on its own first tone: a client of the player's own watches the
// sequencer's announcements, and to each new subscriber of the port it sends, itself, each
// channel's program (and bank select) as the player last sent them. The others hear nothing of it.
//
//   player thread: send() -- port SONAPAD (RtMidi) --> every subscriber
//                    `-> the channels' programs, kept
//   watcher thread: "port subscribed" (announce port) -> programs --> that new subscriber only
#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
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

// Each channel's program and bank select as the player last sent them; -1: none yet.
class ChannelPrograms {
 public:
  void note(const uint8_t* message, size_t length) {
    const int channel = message[0] & 0x0F;
    std::lock_guard<std::mutex> hold(lock_);
    if ((message[0] & 0xF0) == 0xC0 && length == 2) {
      programs_[channel] = message[1];
    } else if ((message[0] & 0xF0) == 0xB0 && length == 3 && (message[1] == 0 || message[1] == 32)) {
      banks_[channel][message[1] == 0 ? 0 : 1] = message[2];
    }
  }

  // The messages that tell an instrument just connected what each channel plays.
  std::vector<std::array<uint8_t, 3>> messages() const {
    std::vector<std::array<uint8_t, 3>> told;
    std::lock_guard<std::mutex> hold(lock_);
    for (int c = 0; c < 16; ++c) {
      if (programs_[c] < 0) continue;
      for (int b = 0; b < 2; ++b) {
        if (banks_[c][b] >= 0) {
          told.push_back({static_cast<uint8_t>(0xB0 | c), static_cast<uint8_t>(b == 0 ? 0 : 32),
                          static_cast<uint8_t>(banks_[c][b])});
        }
      }
      told.push_back({static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(programs_[c]), 0});
    }
    return told;
  }

 private:
  mutable std::mutex lock_;
  int programs_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int banks_[16][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                       {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
};

// The sequencer client that tells each new subscriber of the port the channels' programs. Where
// it cannot be had, the port plays on without it.
class SubscriberWatch {
 public:
  SubscriberWatch(int client, int port, const ChannelPrograms& programs) : programs_(programs) {
    watched_.client = static_cast<unsigned char>(client);
    watched_.port = static_cast<unsigned char>(port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      seq_ = nullptr;
      return;
    }
    snd_seq_set_client_name(seq_, "SONAPAD programs");
    // Written to by the announcements only: no other client may subscribe to it.
    own_port_ = snd_seq_create_simple_port(seq_, "programs", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                           SND_SEQ_PORT_TYPE_APPLICATION);
    if (own_port_ < 0 ||
        snd_seq_connect_from(seq_, own_port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
      return;
    }
    thread_ = std::thread([this] { watch(); });
  }

  ~SubscriberWatch() {
    if (thread_.joinable()) {
      const char stop = 0;
      if (::write(stop_[1], &stop, 1) == 1) thread_.join();
      else thread_.detach();
    }
    if (seq_ != nullptr) snd_seq_close(seq_);
    for (int fd : stop_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  void watch() {
    std::vector<struct pollfd> wanted(static_cast<size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)) + 1);
    wanted[0] = {stop_[0], POLLIN, 0};
    snd_seq_poll_descriptors(seq_, wanted.data() + 1, static_cast<unsigned int>(wanted.size() - 1), POLLIN);
    for (;;) {
      if (::poll(wanted.data(), wanted.size(), -1) < 0 && errno != EINTR) return;
      if ((wanted[0].revents & POLLIN) != 0) return;
      snd_seq_event_t* event = nullptr;
      while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
        if (event->type == SND_SEQ_EVENT_PORT_SUBSCRIBED && event->data.connect.sender.client == watched_.client &&
            event->data.connect.sender.port == watched_.port) {
          tell(event->data.connect.dest);
        }
      }
    }
  }

  void tell(snd_seq_addr_t subscriber) {
    for (const auto& message : programs_.messages()) {
      snd_seq_event_t event;
      snd_seq_ev_clear(&event);
      snd_seq_ev_set_source(&event, static_cast<unsigned char>(own_port_));
      snd_seq_ev_set_dest(&event, subscriber.client, subscriber.port);
      snd_seq_ev_set_direct(&event);
      const unsigned char channel = message[0] & 0x0F;
      if ((message[0] & 0xF0) == 0xC0) {
        snd_seq_ev_set_pgmchange(&event, channel, message[1]);
      } else {
        snd_seq_ev_set_controller(&event, channel, message[1], message[2]);
      }
      snd_seq_event_output_direct(seq_, &event);
    }
  }

  const ChannelPrograms& programs_;
  snd_seq_addr_t watched_ = {};
  snd_seq_t* seq_ = nullptr;
  int own_port_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

class RtMidiOutput : public MidiOutput {
 public:
  RtMidiOutput(std::unique_ptr<RtMidiOut> port, std::string description, const std::string& virtual_port)
      : port_(std::move(port)), description_(std::move(description)) {
    port_->setErrorCallback(keep_error, &last_error_);
    int client = 0, number = 0;
    if (!virtual_port.empty() && std::sscanf(virtual_port.c_str(), "%d:%d", &client, &number) == 2) {
      watch_ = std::make_unique<SubscriberWatch>(client, number, programs_);
    }
  }

  void send(const uint8_t* message, size_t length, double) override {
    if (watch_ != nullptr) programs_.note(message, length);
    port_->sendMessage(message, length);
  }

  void finish(double) override {
    watch_.reset();  // no program for whoever comes now: the performance is over
    port_->closePort();
  }

  std::string describe() const override { return description_; }

 private:
  std::unique_ptr<RtMidiOut> port_;
  std::string description_;
  std::string last_error_;
  ChannelPrograms programs_;
  std::unique_ptr<SubscriberWatch> watch_;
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
    std::string description, made;
    if (connect_to.empty()) {
      // RtMidi does not say whether its virtual port is there (ALSA keeps no such flag): the
      // sequencer's own list of ports tells.
      const std::vector<std::string> before = alsa_sonapad_ports();
      port->openVirtualPort(port_name);
      made = new_port(before, alsa_sonapad_ports());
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
    return std::make_unique<RtMidiOutput>(std::move(port), description, made);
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
