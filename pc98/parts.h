// The parts a home plugs into the virtual PC-98. The machine (pc98/machine.h) is the same for
// every home; what lies behind its keyboard, its drive and its MIDI line, and whether someone
// watches it in real time, is the home's:
//
//   part         scenario run, x86 bench, fuzzers     Linux player              browser
//   KeySource    the scenario's timeline              the computer's own keys   the page's keys
//   FileSystem   the scenario's files in memory       the user's folder as A:   files the user gives
//   MidiLine     none: the line is kept for a report  the player's outputs      the page's outputs
//   Home         none: runs flat out                  the terminal              the page
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc98 {

class Console;

// The key matrix, sweep by sweep, and what is typed and interrupted between sweeps. The keyboard
// BIOS reports keys in 16 groups of 8: bit b of group g is the key with scan code 8 * g + b.
class KeySource {
 public:
  // Both readings a sweep makes of each group (they differ only where a key changes in the
  // middle of a sweep, which only a timeline makes happen).
  struct Sweep {
    std::array<uint8_t, 16> first_reading{};
    std::array<uint8_t, 16> second_reading{};
  };
  // What happens between sweeps: a character for the DOS key buffer, or the break interrupt
  // (the STOP key, or a signal the home takes for one).
  struct Event {
    enum class Kind { typed, raise_break };
    Kind kind = Kind::typed;
    uint8_t byte = 0;
  };

  virtual ~KeySource() = default;

  // At the first reading of a sweep of a machine that a home watches: takes in what has come,
  // without blocking, and says whether a key change or a break waits. While none does, the home
  // sleeps.
  virtual bool change_waiting() { return true; }
  // The matrix of the sweep that begins; false when no sweep is to come (the run then stops,
  // for the reason why_no_sweep gives).
  virtual bool next_sweep(Sweep& sweep) = 0;
  virtual const char* why_no_sweep() const { return "no sweep is to come"; }
  // The events since the sweep in progress began, one a call, in order; false when none is left
  // before the next sweep. Taken at every DOS call but console output, and at each sweep's start.
  virtual bool next_event(Event& event) = 0;
  // True once, at the program's first DOS call of the kind ("open", "read", "close", "write")
  // during which the source raises the break interrupt, as a Ctrl+C typed just then would.
  virtual bool breaks_during(const char* call) {
    (void)call;
    return false;
  }
};

// The files of drive A:, read-only, as MS-DOS function 3Dh opens them. Handles 0..4 are the
// standard devices; the files' handles come after them.
class FileSystem {
 public:
  static constexpr int16_t first_handle = 5;

  virtual ~FileSystem() = default;
  // A handle, or -1: no such file, a directory or a device, or no handle free.
  virtual int16_t open(const char* path) = 0;
  // The bytes read (0 at the end), or -1 for a handle that is not open.
  virtual int16_t read(int16_t handle, uint8_t* buffer, uint16_t count) = 0;
  // 0, or -1 for a handle that is not open.
  virtual int16_t close(int16_t handle) = 0;
  virtual int16_t open_handles() const = 0;
};

// Where the bytes go that the MIDI devices put on the line, the moment they do.
class MidiLine {
 public:
  virtual ~MidiLine() = default;
  virtual void send(const uint8_t* bytes, size_t count) = 0;
};

// A home that watches the machine in real time: it shows the console at the start of every sweep
// (and while the program waits for a key), and sleeps while nothing waits.
class Home {
 public:
  virtual ~Home() = default;
  virtual void show(const Console& console) = 0;
  // Blocks until input may have come (a key, a typed character, a signal), and takes it in.
  virtual void sleep() = 0;
};

}  // namespace pc98
