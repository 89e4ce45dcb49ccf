// What every table of the fault matrix shares: the runners a case runs on, the texts a report is
// checked against, and the figures each table prints (how many runs it made).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/scenario_run.h"

namespace faults {

// One way to run a scenario: the deliverable linked into this test program (each run in a child
// process forked before any run, so the program's static data are as at start-up), a runner
// program (the host-linked deliverable, its checked build with char unsigned and sanitizers on)
// or the real DOS program in the x86 bench.
struct Runner {
  std::string name;
  std::string command;  // empty: the linked deliverable
};

// The deliverable this test program is linked with (fault_tests_mpu, fault_tests_serial).
Deliverable linked_deliverable();
Runner linked_runner();
Runner host_runner(Deliverable deliverable);
Runner checked_runner(Deliverable deliverable);
// The x86 bench and the DOS programs are there only when Unicorn was found at build time.
bool x86_bench_built();
Runner x86_runner(Deliverable deliverable);

const char* deliverable_name(Deliverable deliverable);

// Runs a scenario and counts the run for the table's figures.
ScenarioReport run(const Runner& runner, const std::string& scenario);
uint64_t runs_made();

// A file of the virtual DOS holding exactly these bytes, as scenario lines.
std::string hex_file(const std::string& path, const std::string& bytes);

// The report's io line, built up write by write: "w0037=00 wait w0032=00 ... wait*8192".
class IoLine {
 public:
  IoLine& write(uint16_t port, uint8_t value);
  IoLine& waits(uint64_t count);
  std::string text() const;

 private:
  void put_waits(std::string& text) const;
  std::string text_;
  uint64_t waits_ = 0;
};

// Every screen row is empty except those given, which hold exactly their text.
void expect_rows(const ScenarioReport& report, const std::map<int, std::string>& rows);

// The fixed texts of the program.
extern const char* const not_enough_memory;  // "Not enough memory"
extern const char* const cant_initialize;    // "Can't initialize"

// The six bytes of the ordinary end on channel (0-based) ch: All Notes Off, Reset All Controllers.
std::vector<uint8_t> farewell(uint8_t ch);

// The tone-name file of every device case: channel 1, one name.
extern const char* const piano_file;  // scenario lines, args included

// How a run goes after start-up, and the MIDI bytes the program sends on the way after the
// starting Program Change (channel 1, velocity 64). A timeline without ESC ends when the program
// begins a sweep it does not have (the report's exit running).
struct Timeline {
  const char* name;
  std::string lines;
  std::vector<uint8_t> played;
  bool ends_with_esc;
};
// start-up: no sweep at all; esc: ESC down in the first sweep; notes: C and E held, the damper
// pressed, E let go, then ESC (which ends the sweep before C's release is seen).
std::vector<Timeline> device_timelines();

// The io line of a run with a working port: opened (or not), these bytes put, closed (or not).
// The serial port's open has the divisor of its clock: 4 at 1.9968 MHz, 5 at 2.4576 MHz.
std::string port_io(Deliverable deliverable, bool opened, const std::vector<uint8_t>& bytes, bool closed,
                    uint8_t divisor = 4);

// Prints "[ figures  ] <what>: <n> runs, <ms> ms" for the table that just ran.
class Figures {
 public:
  explicit Figures(std::string what);
  ~Figures();

 private:
  std::string what_;
  uint64_t runs_at_start_;
  int64_t start_ns_;
};

}  // namespace faults
