// The virtual PC-98: the machine as the program sees it, one for every home, built from the parts
// the home plugs in (pc98/parts.h). The services below are what the keyboard BIOS, MS-DOS and
// the I/O instructions answer.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pc98/console.h"
#include "pc98/devices.h"
#include "pc98/dos.h"
#include "pc98/io_bus.h"
#include "pc98/parts.h"
#include "pc98/setup.h"

namespace pc98 {

class Machine {
 public:
  // A run that makes more calls than this (BIOS, DOS, I/O) without ending is stopped: no
  // correct run comes near it, so a program caught in a loop ends its test instead of hanging.
  static constexpr uint64_t runaway_calls = 400'000'000;
  // A client that runs many short scenarios (a fuzzer) may stop runaways sooner.
  void limit_calls(uint64_t calls) { call_limit_ = calls; }

  // What a home plugs in. keys and files are required; the rest is optional.
  struct Parts {
    KeySource* keys = nullptr;
    FileSystem* files = nullptr;
    MidiLine* midi = nullptr;  // none: the MIDI line keeps its bytes for the report
    Home* home = nullptr;      // none: nobody watches, the machine runs flat out
    bool log = true;           // the I/O log and the console's byte log, for the report
    // Typed characters beyond this many waiting are lost, as in the BIOS's buffer of 16; none:
    // a timeline's characters are never lost.
    std::optional<size_t> key_buffer_capacity;
  };

  // The parts must outlive the machine. A scenario is one way to make them (ScenarioRun,
  // pc98/scenario_parts.h).
  Machine(const MachineSetup& setup, const Parts& parts);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the program once: calls start, and returns when the program has ended its process or
  // the machine has stopped it. A machine runs one program once.
  void run(void (*start)());

  // Keyboard BIOS, INT 18h AH = 04h.
  uint8_t sense_key_group(uint8_t group);

  // MS-DOS, INT 21h.
  void direct_console_io(uint8_t byte);  // 06h with DL = byte (0xFF reads instead)
  uint8_t direct_console_input();        // 07h
  uint8_t get_break_checking();          // 3300h
  void set_break_checking(uint8_t on);   // 3301h
  int16_t input_ready();                 // 4406h, handle 0
  int16_t open_file(const char* path);   // 3D00h
  int16_t read_file(int16_t handle, uint8_t* buffer, uint16_t count);     // 3Fh
  int16_t write_file(int16_t handle, const uint8_t* buffer, uint16_t count);  // 40h
  void close_file(int16_t handle);       // 3Eh
  [[noreturn]] void exit(uint8_t status);  // 4Ch
  void set_break_handler(void (*handler)());  // INT 23h vector
  void* allocate(uint16_t size);
  const char* program_path() const { return dos_.program_path(); }
  const std::string& command_tail() const { return dos_.command_tail(); }

  // I/O instructions; a write to the I/O wait port (SystemPorts::io_wait_port) is a pause.
  uint8_t port_in(uint16_t port);
  void port_out(uint16_t port, uint8_t value);

  // Ends the run without the program ending its process: the report says why.
  [[noreturn]] void stop(const char* reason);

  // For a program run inside a loop that must be left in order (an emulated CPU calls the
  // machine from its hooks): while a landing is set, the end of the run (exit, stop) jumps there
  // instead of out of the loop; once the loop has returned, finish_run completes the end.
  void set_end_landing(std::jmp_buf* landing) { end_landing_ = landing; }
  [[noreturn]] void finish_run();

  // What the run left behind.
  std::optional<uint8_t> exit_status() const { return exit_status_; }
  const std::string& stop_reason() const { return stop_reason_; }
  const Console& console() const { return console_; }
  const IoBus& bus() const { return bus_; }
  const Devices& devices() const { return devices_; }
  const Dos& dos() const { return dos_; }
  uint32_t sweeps() const { return sweeps_; }
  // The I/O waits between the two readings of each group: lowest and highest count seen.
  uint32_t fewest_sense_waits() const { return fewest_sense_waits_; }
  uint32_t most_sense_waits() const { return most_sense_waits_; }
  uint32_t unpaired_readings() const { return unpaired_readings_; }

 private:
  [[noreturn]] void end_run();
  void count_call();
  void begin_sweep();
  void take_events(bool raise_breaks = true);
  void catch_up_with_timeline();
  void check_for_break();  // DOS looks for Ctrl+C during a call when break checking is on
  void raise_break();
  void break_if_during(const char* call);  // the key source's break during that call
  void show();

  KeySource& keys_;
  Home* home_;
  bool log_;
  std::optional<size_t> key_buffer_capacity_;
  Console console_;
  Dos dos_;
  IoBus bus_;
  Devices devices_;
  std::jmp_buf end_of_run_;
  std::jmp_buf* end_landing_ = nullptr;
  bool running_ = false;
  std::optional<uint8_t> exit_status_;
  std::string stop_reason_;
  void (*break_handler_)() = nullptr;

  KeySource::Sweep sweep_;  // the matrix of the sweep in progress
  uint32_t sweeps_ = 0;
  uint64_t calls_ = 0;
  uint64_t call_limit_ = runaway_calls;
  int last_first_reading_ = 16;  // the group whose first reading came last (16: none yet)
  int awaiting_second_ = -1;     // the group read once and not yet twice
  uint32_t sense_waits_ = 0;
  uint32_t fewest_sense_waits_ = 0;
  uint32_t most_sense_waits_ = 0;
  bool sense_waits_seen_ = false;
  uint32_t unpaired_readings_ = 0;
};

}  // namespace pc98
