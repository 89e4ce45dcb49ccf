// The player's own JACK MIDI client "SONAPAD" with one output port "SONAPAD". The player's
// thread puts each message into a ring buffer; JACK's thread takes them out in its next cycle,
// at the start of the period.
//
//   player thread            ring buffer             JACK thread (every period)
//   send() ----------------> [len b0 b1 b2] ... ----> process(): connected? -> port buffer
//
// A connection asked for (--connect) is confirmed: the server refuses one to a client that is
// not active yet, which JACK clients are for a while after their port is listed, so the player
// asks again until it is made. Until JACK's own thread sees the connection in its graph, the
// messages wait in the ring: the first notes of a performance are not played to no one. At the
// end the player waits until its last messages have left in a cycle the sink has had. A server
// that has stopped answering holds the player at neither end: a few seconds, and it says so.
//
// A busy machine can make the server run a cycle without the sink (an xrun, not always told):
// what the player put out in it is lost to the sink, and if that was the ending, the
// synthesizer would hold its notes for good. The ending (the messages that let the sound go:
// the note offs, the damper up, the All Notes Off the performance ends with) goes once more
// once the graph has run clean, and again while the server tells of xruns after it.
//
// The same loss at the start would leave the synthesizer on the wrong tone: JACK's thread
// keeps each channel's program (and its bank select) as it hands them over, and once the graph
// has run clean after the first one, and again after each xrun, puts that program in once more
// at the start of a cycle, before what the ring holds. It is the program the channel has then,
// never an older one; a channel waits for it while a note or the damper holds on it, or a bank
// select waits for its program change, so that nothing that sounds, or is about to, is changed.
// A synthesizer connected later (the virtual port, or a second one to --connect's) gets each
// channel's program the same way: else it would play on its own first tone.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "player/midi_out/midi_outputs.h"

namespace player {
namespace {

const char port_name[] = "SONAPAD";
// One message as it waits in the ring: its length, then up to three bytes.
const size_t record_size = 4;
const size_t ring_size = 1 << 14;  // 4096 messages: many seconds of the fastest playing

// A new connection is in the graph the player's client sees a cycle before the sink is run
// after it: what the player sends in that first cycle reaches no one (two of three times, on
// jackd 1.9). The messages wait until the client has seen the connection this many cycles.
const int cycles_to_trust_a_connection = 3;

// The server tells of an xrun on a thread of the client's own, some time after the cycle that
// missed: the graph is taken as clean once this long and this many cycles have passed without one.
const auto quiet_after_ending = std::chrono::milliseconds(40);
const unsigned long cycles_after_ending = 8;
// The last this many messages of the ending are kept: 16 channels' All Notes Off, Reset All
// Controllers and two more each.
const size_t ending_room = 64;

// A channel's program as JACK's thread has handed it over, and what sounds on it then.
struct ChannelProgram {
  int program = -1;               // none yet
  int bank[2] = {-1, -1};         // the bank select (MSB, LSB) the program came with; -1: none
  int bank_now[2] = {-1, -1};     // the bank select since, which waits for a program change
  uint64_t keys[2] = {0, 0};      // the notes on
  bool damper = false;            // down

  // Notes what a message handed over changes.
  void hand_over(const uint8_t* message, size_t length) {
    const uint8_t kind = message[0] & 0xF0;
    if (kind == 0xC0 && length == 2) {
      program = message[1] & 0x7F;
      bank[0] = bank_now[0];
      bank[1] = bank_now[1];
    } else if (length == 3 && (kind == 0x80 || kind == 0x90)) {
      const uint64_t key = uint64_t{1} << (message[1] & 63);
      if (kind == 0x90 && message[2] > 0) {
        keys[message[1] >> 6 & 1] |= key;
      } else {
        keys[message[1] >> 6 & 1] &= ~key;
      }
    } else if (length == 3 && kind == 0xB0) {
      if (message[1] == 0 || message[1] == 32) bank_now[message[1] == 32] = message[2];
      if (message[1] == 64) damper = message[2] >= 64;
      if (message[1] == 121) damper = false;                   // Reset All Controllers
      if (message[1] == 120 || message[1] >= 123) keys[0] = keys[1] = 0;  // All Sound/Notes Off
    }
  }

  // Whether the program can go again now without changing what sounds, or what a bank select
  // sent is waiting for.
  bool can_go_again() const {
    return program >= 0 && keys[0] == 0 && keys[1] == 0 && !damper && bank_now[0] == bank[0] &&
           bank_now[1] == bank[1];
  }
};

// A message that lets sound go: a note off, the damper up, or a channel mode message
// (controller 120, All Sound Off, to 127).
bool lets_sound_go(const uint8_t* message, size_t length) {
  const uint8_t kind = message[0] & 0xF0;
  if (length != 3) return false;
  if (kind == 0x80 || (kind == 0x90 && message[2] == 0)) return true;
  return kind == 0xB0 && (message[1] >= 120 || (message[1] == 64 && message[2] < 64));
}

void silent_jack(const char*) {}

using Clock = std::chrono::steady_clock;

// Waits, looking every millisecond, until done() or the time is up; true when done.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds longest) {
  const auto deadline = Clock::now() + longest;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A server that is there but does not answer (stopped, hung) would hold the player in
// jack_client_open for ever, deaf to Ctrl+C: the client is opened on a thread of its own, and
// given five seconds. answered: false when they passed.
jack_client_t* open_client(bool& answered) {
  struct Opening {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    jack_client_t* client = nullptr;
  };
  auto opening = std::make_shared<Opening>();  // the thread's too, should it outlast the wait
  std::thread([opening] {
    jack_status_t status;
    jack_client_t* client = jack_client_open(port_name, JackNoStartServer, &status);
    const std::lock_guard<std::mutex> held(opening->lock);
    opening->client = client;
    opening->finished = true;
    opening->done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> held(opening->lock);
  answered = opening->done.wait_for(held, std::chrono::seconds(5), [&] { return opening->finished; });
  return answered ? opening->client : nullptr;
}

class JackMidiOutput : public MidiOutput {
 public:
  ~JackMidiOutput() override { close(); }

  // false, with error said, when there is no server or no port.
  bool open(std::string& error) {
    jack_set_error_function(silent_jack);
    jack_set_info_function(silent_jack);
    bool answered = true;
    client_ = open_client(answered);
    if (client_ == nullptr) {
      error = answered ? "JACK: no JACK server is running" : "JACK: the JACK server does not answer";
      return false;
    }
    port_ = jack_port_register(client_, port_name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ring_ = jack_ringbuffer_create(ring_size);
    if (port_ == nullptr || ring_ == nullptr) {
      error = "JACK: the port SONAPAD was not made";
      return false;
    }
    jack_ringbuffer_mlock(ring_);
    jack_set_process_callback(client_, process, this);
    jack_set_xrun_callback(client_, xrun, this);
    jack_on_info_shutdown(client_, stopped, this);
    if (jack_activate(client_) != 0) {
      error = "JACK: the client SONAPAD could not be started";
      return false;
    }
    active_ = true;
    description_ = std::string("JACK port ") + jack_port_name(port_);
    return true;
  }

  // Connects the port to the first MIDI input whose name holds connect_to, in any case.
  bool connect(const std::string& connect_to, std::string& error) {
    std::string target;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    for (const char** port = ports; port != nullptr && *port != nullptr && target.empty(); ++port) {
      if (port_name_holds(*port, connect_to)) target = *port;
    }
    if (ports != nullptr) jack_free(ports);
    if (target.empty()) {
      error = "JACK: no port named " + connect_to;
      return false;
    }
    hold_until_connected_ = true;
    int made = -1;
    wait_until(
        [&] {
          made = jack_connect(client_, jack_port_name(port_), target.c_str());
          return made == 0 || made == EEXIST || gone_;
        },
        std::chrono::seconds(3));
    if (made != 0 && made != EEXIST) {
      error = "JACK: the port SONAPAD could not be connected to " + target;
      return false;
    }
    // By the client's name, which the server makes SONAPAD-02 and so on when SONAPAD is taken.
    description_ = std::string("JACK port ") + jack_get_client_name(client_) + " -> " + target;
    return true;
  }

  void send(const uint8_t* message, size_t length, double) override {
    if (gone_ || length == 0 || length >= record_size) return;
    char record[record_size] = {static_cast<char>(length)};
    std::memcpy(record + 1, message, length);
    keep_ending(record, lets_sound_go(message, length));
    put(record);
  }

  void finish(double) override {
    if (!active_) return;
    finishing_ = true;  // the programs go no more: the ending lets go of everything
    if (!gone_) {
      // The last messages leave in a cycle; the cycle after it has passed, the sink has them.
      // A server that runs no cycles (stopped, or hung) passes nothing either way, and would
      // not answer the client's goodbye either: the player does not wait on it for ever.
      bool answering = sent_out();
      // A busy server can run a cycle without the sink, and does not always tell of it: once
      // the graph has run clean, the ending goes once more. An xrun since the ending was put in
      // the ring may have cost the sink the cycle that carried it: again once the graph runs
      // clean, until it has gone with no xrun after it, or a server that xruns on and on has
      // had two seconds of it.
      const auto give_up_at = Clock::now() + std::chrono::seconds(2);
      for (int sent_again = 0; answering && ending_length_ > 0 && Clock::now() < give_up_at; ++sent_again) {
        const bool clean = ran_clean(give_up_at, answering);
        if ((clean && sent_again > 0) || !answering) break;
        xruns_before_ending_ = xruns_.load();
        const size_t kept = ending_length_ < ending_room ? ending_length_ : ending_room;
        for (size_t at = ending_length_ - kept; at < ending_length_; ++at) put(ending_[at % ending_room]);
        answering = sent_out();
      }
      silent_server_ = !answering;
    }
    close();
  }

  std::string trouble() const override {
    if (gone_) return description_ + ": lost (" + reason_ + ")";
    if (silent_server_) return description_ + ": the JACK server stopped answering (its last messages may be lost)";
    if (overflowed_) return description_ + ": messages lost (JACK took none for a while)";
    return "";
  }

  std::string describe() const override { return description_; }

 private:
  void put(const char* record) {
    if (jack_ringbuffer_write_space(ring_) < record_size) {
      overflowed_ = true;
      signal_trouble();
      return;
    }
    jack_ringbuffer_write(ring_, record, record_size);
  }

  // The ending is the run of messages that let sound go that the performance ends with (its
  // last ending_room kept); the xruns are counted from just before its first one.
  void keep_ending(const char* record, bool letting_go) {
    if (!letting_go) {
      ending_length_ = 0;
      return;
    }
    if (ending_length_ == 0) xruns_before_ending_ = xruns_.load();
    std::memcpy(ending_[ending_length_++ % ending_room], record, record_size);
  }

  // Waits until the ring is empty and the sink has had the cycle after the one that emptied it;
  // false when the server ran no cycles for two seconds.
  bool sent_out() {
    const auto cycle_now = [this] { return cycles_.load(); };
    bool answering = wait_until(
        [&] { return jack_ringbuffer_read_space(ring_) == 0 || hold_until_connected_; }, std::chrono::seconds(2));
    if (answering) {
      const unsigned long emptied = cycle_now();
      answering = wait_until([&] { return cycle_now() >= emptied + 2; }, std::chrono::seconds(2));
    }
    return answering;
  }

  // Waits until the graph has run cycles_after_ending cycles and quiet_after_ending with no
  // xrun told; true when that was so from the moment the ending was put in the ring on, false
  // when an xrun came first (or the time ran out). answering: false when the server ran no
  // cycle for the last two seconds.
  bool ran_clean(Clock::time_point give_up_at, bool& answering) {
    unsigned long seen = xruns_before_ending_;
    unsigned long cycle_mark = cycles_.load();
    auto time_mark = Clock::now();
    unsigned long cycle_seen = cycle_mark;
    auto cycle_seen_at = time_mark;
    answering = true;
    while (true) {
      const auto now = Clock::now();
      const unsigned long cycle = cycles_.load();
      const unsigned long xruns = xruns_.load();
      if (xruns != seen) {
        seen = xruns;
        cycle_mark = cycle;
        time_mark = now;
      }
      if (cycle != cycle_seen) {
        cycle_seen = cycle;
        cycle_seen_at = now;
      }
      if (cycle >= cycle_mark + cycles_after_ending && now >= time_mark + quiet_after_ending) break;
      if (now >= cycle_seen_at + std::chrono::seconds(2)) {
        answering = false;
        return false;
      }
      if (now >= give_up_at) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen == xruns_before_ending_;
  }

  void close() {
    // A silent server is left to see the player go; JACK's thread may still wake and take from
    // the ring, which is left to the end of the process.
    if (client_ == nullptr || silent_server_) return;
    if (!gone_) {
      if (active_) jack_deactivate(client_);
      jack_client_close(client_);
    }
    client_ = nullptr;
    active_ = false;
    if (ring_ != nullptr) jack_ringbuffer_free(ring_);
    ring_ = nullptr;
  }

  // JACK's thread, once a period: no lock, no allocation, nothing that waits.
  static int process(jack_nframes_t frames, void* self) {
    JackMidiOutput& output = *static_cast<JackMidiOutput*>(self);
    void* buffer = jack_port_get_buffer(output.port_, frames);
    jack_midi_clear_buffer(buffer);
    if (output.hold_until_connected_) {
      output.connected_cycles_ = jack_port_connected(output.port_) > 0 ? output.connected_cycles_ + 1 : 0;
      if (output.connected_cycles_ < cycles_to_trust_a_connection) {
        output.cycles_.fetch_add(1);
        return 0;
      }
      output.hold_until_connected_ = false;
    }
    // A connection the graph did not have: the channels' programs go again, for whoever came.
    const int connections = jack_port_connected(output.port_);
    if (connections > output.connections_seen_) {
      // They go as soon as the new connection carries data, before any note the user plays next.
      output.owe_programs(static_cast<unsigned long>(cycles_to_trust_a_connection), Clock::duration::zero());
    }
    output.connections_seen_ = connections;
    output.programs_again(buffer);
    char record[record_size];
    while (jack_ringbuffer_read_space(output.ring_) >= record_size) {
      jack_ringbuffer_peek(output.ring_, record, record_size);
      const size_t length = static_cast<unsigned char>(record[0]);
      jack_midi_data_t* room = jack_midi_event_reserve(buffer, 0, length);
      if (room == nullptr) break;  // the period's buffer is full: the rest go in the next one
      std::memcpy(room, record + 1, length);
      jack_ringbuffer_read_advance(output.ring_, record_size);
      const uint8_t* message = reinterpret_cast<const uint8_t*>(record + 1);
      if (message[0] >= 0x80 && message[0] < 0xF0) {
        ChannelProgram& channel = output.channels_[message[0] & 0x0F];
        channel.hand_over(message, length);
        if ((message[0] & 0xF0) == 0xC0 && !output.opening_owed_) {  // the first program: the opening
          output.opening_owed_ = true;
          output.owe_programs(cycles_after_ending, quiet_after_ending);
        }
      }
    }
    output.cycles_.fetch_add(1);
    return 0;
  }

  // JACK's thread, at the start of a cycle: each channel's program again, once the graph has
  // run clean since the opening or the last xrun told, or a new connection carries data, where
  // the channel can take it now.
  void programs_again(void* buffer) {
    const unsigned long xruns = xruns_.load();
    const auto now = Clock::now();
    if (xruns != xruns_seen_) {
      xruns_seen_ = xruns;
      owe_programs(cycles_after_ending, quiet_after_ending);
    }
    if (programs_owed_ == 0 || finishing_ || cycles_.load() < owed_from_cycle_ || now < owed_from_) {
      return;
    }
    for (int c = 0; c < 16; ++c) {
      const ChannelProgram& channel = channels_[c];
      if ((programs_owed_ & 1u << c) == 0) continue;
      if (channel.program < 0) {
        programs_owed_ &= ~(1u << c);
        continue;
      }
      if (!channel.can_go_again()) continue;
      uint8_t messages[3][3];
      size_t count = 0;
      for (int b = 0; b < 2; ++b) {
        if (channel.bank[b] < 0) continue;
        messages[count][0] = static_cast<uint8_t>(0xB0 | c);
        messages[count][1] = b == 0 ? 0 : 32;
        messages[count++][2] = static_cast<uint8_t>(channel.bank[b]);
      }
      messages[count][0] = static_cast<uint8_t>(0xC0 | c);
      messages[count++][1] = static_cast<uint8_t>(channel.program);
      for (size_t m = 0; m < count; ++m) {
        const size_t length = (messages[m][0] & 0xF0) == 0xC0 ? 2 : 3;
        jack_midi_data_t* room = jack_midi_event_reserve(buffer, 0, length);
        if (room == nullptr) return;  // the period's buffer is full: the whole of it in the next one
        std::memcpy(room, messages[m], length);
      }
      programs_owed_ &= ~(1u << c);
    }
  }

  // JACK's thread: every channel's program goes again once the graph has run this many cycles,
  // and this long, from now.
  // Where they are owed already, the later of the two holds.
  void owe_programs(unsigned long cycles, Clock::duration quiet) {
    const unsigned long from_cycle = cycles_.load() + cycles;
    const Clock::time_point from = Clock::now() + quiet;
    const bool owed = programs_owed_ != 0;
    programs_owed_ = 0xFFFF;
    owed_from_cycle_ = owed ? std::max(owed_from_cycle_, from_cycle) : from_cycle;
    owed_from_ = owed ? std::max(owed_from_, from) : from;
  }

  // A thread of JACK's, when the server tells of an xrun.
  static int xrun(void* self) {
    static_cast<JackMidiOutput*>(self)->xruns_.fetch_add(1);
    return 0;
  }

  // A thread of JACK's, when the server stops: note why, and wake the player.
  static void stopped(jack_status_t, const char* reason, void* self) {
    JackMidiOutput& output = *static_cast<JackMidiOutput*>(self);
    std::strncpy(output.reason_, reason != nullptr && *reason != 0 ? reason : "the JACK server stopped",
                 sizeof output.reason_ - 1);
    output.gone_ = true;
    output.signal_trouble();
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  jack_ringbuffer_t* ring_ = nullptr;
  bool active_ = false;
  std::atomic<bool> hold_until_connected_{false};
  int connected_cycles_ = 0;  // JACK's thread's own
  std::atomic<unsigned long> cycles_{0};
  std::atomic<bool> gone_{false};
  std::atomic<bool> overflowed_{false};
  std::atomic<unsigned long> xruns_{0};
  unsigned long xruns_before_ending_ = 0;
  char ending_[ending_room][record_size] = {};
  size_t ending_length_ = 0;  // of the whole run; the last ending_room are in ending_
  bool silent_server_ = false;  // it ran no cycle at the end
  std::atomic<bool> finishing_{false};
  // JACK's thread's own: the channels' programs handed over, which channels' are owed again
  // (a bit a channel), and since when the graph has had to run clean for them.
  ChannelProgram channels_[16];
  bool opening_owed_ = false;
  int connections_seen_ = 0;
  unsigned programs_owed_ = 0;
  unsigned long xruns_seen_ = 0;
  unsigned long owed_from_cycle_ = 0;
  Clock::time_point owed_from_;
  char reason_[128] = {};
  std::string description_;
};

}  // namespace

std::unique_ptr<MidiOutput> open_jack_midi_output(const std::string& connect_to, std::string& error) {
  auto output = std::make_unique<JackMidiOutput>();
  if (!output->open(error)) return nullptr;
  if (!connect_to.empty() && !output->connect(connect_to, error)) return nullptr;
  return output;
}

}  // namespace player
