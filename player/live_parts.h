// The player's parts of the virtual PC-98, and the one machine of every home (pc98/machine.h)
// built from them: a key source over the key matrix that the key readers set, the console shown
// on a real terminal, the MIDI line fed to real outputs, and drive A: the folder of the player's
// executable. Nothing runs out: the machine sleeps until a key changes, as long as it takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "live/key_matrix.h"
#include "live/live_keys.h"
#include "pc98/host_folder.h"
#include "pc98/machine.h"
#include "pc98/parts.h"

namespace player {

using live::KeyMatrix;

class LiveParts {
 public:
  // What lies behind the devices.
  struct Parts {
    std::function<void()> take_input;      // reads what the key sources have, never blocks
    std::function<void()> wait_for_input;  // blocks until a key source or a signal wakes it
    std::function<void(const pc98::Console&)> show;       // draws what changed on the console
    std::function<void(const uint8_t*, size_t)> send_midi;  // the MIDI line's new bytes
  };

  // drive_a: the host folder that is drive A:; program_name: the executable's file name;
  // arguments: the program's command line.
  LiveParts(Parts parts, KeyMatrix& keys, std::string drive_a, const std::string& program_name,
              const std::vector<std::string>& arguments);
  LiveParts(const LiveParts&) = delete;
  LiveParts& operator=(const LiveParts&) = delete;

  // The machine to run the program on (platform/virtual/virtual_platform.h).
  pc98::Machine& machine() { return machine_; }
  // Once the run is over: the program's exit status, and whether the performance had begun.
  uint8_t exit_status() const { return machine_.exit_status().value_or(0); }
  bool performed() const { return machine_.sweeps() > 0; }

  // Characters typed on the terminal, for the DOS key buffer (which holds 16, as the BIOS's).
  void type(uint8_t character) { keys_.type(character); }

  const pc98::Console& console() const { return machine_.console(); }
  // The host path of a DOS path on drive A:, or the empty text for another drive.
  std::string host_path(const char* dos_path) const { return drive_a_.host_path(dos_path); }
  uint64_t sweeps() const { return machine_.sweeps(); }
  // Why the tone-name file (or another) could not be opened, as the host tells it; empty when
  // it simply is not there.
  const std::string& open_trouble() const { return drive_a_.open_trouble(); }
  // A file of drive A: that the program is given by a short name (drive_a.h).
  void add_short_name(const std::string& short_name, const std::string& host_name) {
    drive_a_.add_short_name(short_name, host_name);
  }

 private:
  // The machine's key source: the matrix as the key readers set it, what the terminal typed,
  // and the break the signals ask for.
  struct Keys : live::LiveKeys {
    Keys(Parts& parts, KeyMatrix& matrix);
    void take_input() override { parts.take_input(); }
    Parts& parts;
  };
  // The terminal, and the sleep until a key source or a signal wakes the player.
  struct Screen : pc98::Home {
    explicit Screen(Parts& parts) : parts(parts) {}
    void show(const pc98::Console& console) override { parts.show(console); }
    void sleep() override;
    Parts& parts;
  };
  struct Midi : pc98::MidiLine {
    explicit Midi(Parts& parts) : parts(parts) {}
    void send(const uint8_t* bytes, size_t count) override { parts.send_midi(bytes, count); }
    Parts& parts;
  };

  Parts parts_;
  Keys keys_;
  Screen screen_;
  Midi midi_;
  pc98::HostFolder drive_a_;
  pc98::Machine machine_;
};

}  // namespace player
