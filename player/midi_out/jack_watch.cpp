#include "player/midi_out/jack_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <jack/jack.h>

#include "player/midi_out/midi_outputs.h"

namespace player {
namespace {

// Written to when an output fails on its own, between the player's messages: the player waits
// on the other end and shows it at once.
int trouble_pipe[2] = {-1, -1};

// A client of the player's own beside the one an output plays through, never activated, so it
// costs the server no cycle: JACK tells it when the server stops, which
// output_trouble_descriptor() then tells the player.
class JackWatch {
 public:
  JackWatch() = default;
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;
  ~JackWatch();

  bool open();  // false: no JACK server runs
  bool gone() const { return gone_; }
  const char* reason() const { return reason_; }

 private:
  static void stopped(jack_status_t, const char* reason, void* self);

  jack_client_t* client_ = nullptr;
  std::atomic<bool> gone_{false};
  char reason_[128] = {};
};

void make_trouble_pipe() {
  if (trouble_pipe[0] >= 0) return;
  if (::pipe2(trouble_pipe, O_CLOEXEC | O_NONBLOCK) != 0) trouble_pipe[0] = trouble_pipe[1] = -1;
}

void silent_jack(const char*) {}

class FailingWithJackServer : public MidiOutput {
 public:
  FailingWithJackServer(std::unique_ptr<MidiOutput> output, std::unique_ptr<JackWatch> watch)
      : output_(std::move(output)), watch_(std::move(watch)) {}

  void send(const uint8_t* message, size_t length, double seconds) override {
    if (!watch_->gone()) output_->send(message, length, seconds);
  }
  void finish(double seconds) override {
    if (!watch_->gone()) output_->finish(seconds);
  }
  std::string trouble() const override {
    const std::string own = output_->trouble();
    if (!own.empty() || !watch_->gone()) return own;
    return output_->describe() + ": lost (" + watch_->reason() + ")";
  }
  std::string describe() const override { return output_->describe(); }

 private:
  std::unique_ptr<MidiOutput> output_;
  std::unique_ptr<JackWatch> watch_;
};

}  // namespace

JackWatch::~JackWatch() {
  if (client_ != nullptr && !gone_) jack_client_close(client_);
}

bool JackWatch::open() {
  // What JACK says of a server that went away would land on the player's screen: the player
  // says it once, in its own words.
  jack_set_error_function(silent_jack);
  jack_set_info_function(silent_jack);
  jack_status_t status;
  client_ = jack_client_open("SONAPAD-watch", JackNoStartServer, &status);
  if (client_ == nullptr) return false;
  make_trouble_pipe();
  jack_on_info_shutdown(client_, stopped, this);
  return true;
}

// Called on a thread of JACK's: it only notes the reason and wakes the player.
void JackWatch::stopped(jack_status_t, const char* reason, void* self) {
  JackWatch& watch = *static_cast<JackWatch*>(self);
  std::strncpy(watch.reason_, reason != nullptr && *reason != 0 ? reason : "the JACK server stopped",
               sizeof watch.reason_ - 1);
  watch.gone_ = true;
  const char byte = 1;
  if (::write(trouble_pipe[1], &byte, 1) < 0) return;
}

std::unique_ptr<MidiOutput> failing_with_jack_server(std::unique_ptr<MidiOutput> output) {
  auto watch = std::make_unique<JackWatch>();
  if (!watch->open()) return output;
  return std::make_unique<FailingWithJackServer>(std::move(output), std::move(watch));
}

int output_trouble_descriptor() { return trouble_pipe[0]; }

bool take_output_trouble() {
  if (trouble_pipe[0] < 0) return false;
  char bytes[16];
  bool any = false;
  while (::read(trouble_pipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

}  // namespace player
