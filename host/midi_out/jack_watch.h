// The JACK server as the player's outputs see it: which of their ports are there, and whether
// the server has stopped under them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "host/midi_out/midi_stream.h"

namespace host {

// A client of the player's own beside the one an output plays through, never activated, so it
// costs the server no cycle: it lists the server's ports, and JACK tells it when the server
// stops, which output_trouble_descriptor() then tells the player.
class JackWatch {
 public:
  JackWatch() = default;
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;
  ~JackWatch();

  bool open();  // false: no JACK server runs
  // The full names of the MIDI output ports whose own name is port_name.
  std::vector<std::string> midi_outputs_named(const char* port_name) const;
  bool gone() const { return gone_; }
  const char* reason() const { return reason_; }

 private:
  static void stopped(jack_status_t, const char* reason, void* self);

  jack_client_t* client_ = nullptr;
  std::atomic<bool> gone_{false};
  char reason_[128] = {};
};

// output, which plays through the JACK server: once the server stops, it takes nothing more and
// its trouble says it was lost. No JACK server: output as it is.
std::unique_ptr<MidiOutput> failing_with_jack_server(std::unique_ptr<MidiOutput> output);

}  // namespace host
