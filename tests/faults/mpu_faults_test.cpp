// Every fault of the MPU-401 at open, while playing and at close, with runs that end at start-up,
// after notes and on ESC. The expected port traffic comes from the port's algorithm as written
// down (two bounded waits of 8192 polls, a command awaiting a nonzero byte for 8192 tries, the
// open with its blind reset, a put that writes even when the wait ran out, a close that is one
// reset) run against the same virtual interface; with it the exit status, the message, the MIDI
// bytes and the screen the program must leave.
#include <gtest/gtest.h>

#include "pc98/devices.h"
#include "pc98/io_bus.h"
#include "pc98/scenario.h"
#include "tests/faults/fault_matrix.h"

namespace faults {
namespace {

constexpr uint16_t data_port = 0xE0D0, status_port = 0xE0D2;
constexpr uint8_t status_busy = 0x40, status_empty = 0x80;
constexpr int poll_limit = 8192;

// The MPU-401 UART port, step by step as its rules give it.
class MpuUartRules {
 public:
  enum class Open { uart_mode, cant_initialize, no_uart_mode };

  explicit MpuUartRules(pc98::IoBus& bus) : bus_(bus) {}

  Open open() {
    bus_.in(data_port);
    if (wait_for_clear(status_busy) < 0) {
      bus_.out(status_port, 0xFF);
      wait_for_clear(status_empty);
      bus_.in(data_port);
    }
    if (command(0xFF) < 0) return Open::cant_initialize;
    if (command(0x3F) < 0) return Open::no_uart_mode;
    return Open::uart_mode;
  }
  void put(uint8_t byte) {
    wait_for_clear(status_busy);
    bus_.out(data_port, byte);
  }
  void close() { command(0xFF); }

 private:
  int wait_for_clear(uint8_t bit) {
    for (int poll = 0; poll < poll_limit; ++poll) {
      if ((bus_.in(status_port) & bit) == 0) return 0;
      bus_.wait();  // the I/O wait port
    }
    return -1;
  }
  int command(uint8_t value) {
    if (wait_for_clear(status_busy) < 0) return -1;
    bus_.out(status_port, value);
    for (int attempt = 0; attempt < poll_limit; ++attempt) {
      wait_for_clear(status_empty);
      if (bus_.in(data_port) != 0) return 0;
    }
    return -1;
  }

  pc98::IoBus& bus_;
};

struct MpuCase {
  std::string directives;
  bool dead_slow;  // tens of millions of polls: not for the x86 bench
};

std::vector<MpuCase> mpu_cases() {
  std::vector<MpuCase> cases = {
      {"mpu ready", false},
      {"mpu never-ready", false},
      {"mpu no-ack", false},
      {"mpu no-uart-ack", false},
      {"mpu busy-after-open", false},
      {"mpu silent", true},
      {"mpu no-close-ack", true},
      // Any nonzero byte acknowledges. A zero one does not, but leaves nothing waiting: the next
      // try waits out its polls and reads the floating bus, 0xFF, which does.
      {"mpu ready\nmpu ack-byte 00", false},
      {"mpu no-close-ack\nmpu ack-byte 00", true},
      {"mpu busy-after-open\nmpu ack-byte 01", false},
      {"mpu no-uart-ack\nmpu ack-byte 80", false},
      {"mpu never-ready\nmpu ack-byte 00", false},
  };
  for (const char* byte : {"01", "3F", "7F", "80", "FE", "FF"}) {
    cases.push_back({std::string("mpu ready\nmpu ack-byte ") + byte, false});
  }
  // The reset's acknowledgement may come at the 8192nd try at the latest.
  for (int zeros : {0, 1, 2, 8190, 8191, 8192, 8193, 16384}) {
    cases.push_back({"mpu zero-ack " + std::to_string(zeros), false});
  }
  // A zero acknowledgement takes two tries: one more zero read before it and the reset fails.
  for (int zeros : {8189, 8190, 8191}) {
    cases.push_back({"mpu zero-ack " + std::to_string(zeros) + "\nmpu ack-byte 00", false});
  }
  return cases;
}

std::vector<std::string> drawn_rows;  // the display as start-up draws it, rows 1..25
std::string drawn_cursor;

// The screen start-up draws, from a run that stops at its first sweep.
void take_drawn_screen() {
  if (!drawn_rows.empty()) return;
  const ScenarioReport report = run(linked_runner(), std::string(piano_file));
  for (int row = 1; row <= 25; ++row) drawn_rows.push_back(report.line("row " + std::to_string(row)));
  drawn_cursor = report.line("cursor");
}

struct Expected {
  std::string exit, stdout_hex, midi, io, reads, mpu, cursor, keys;
  std::vector<std::string> rows;
};

Expected expected_of(const std::string& scenario_text, const Timeline& timeline) {
  pc98::Scenario scenario;
  std::string error;
  if (!pc98::parse_scenario(scenario_text, scenario, error)) ADD_FAILURE() << error;
  pc98::IoBus bus;
  const pc98::Devices devices(scenario.devices, bus);
  MpuUartRules port(bus);
  Expected expected;
  expected.rows = drawn_rows;
  expected.cursor = drawn_cursor;
  expected.keys = "sweeps 0 sense-waits 0..0 unpaired 0";
  switch (port.open()) {
    case MpuUartRules::Open::cant_initialize:
      // The message follows the octave digits on row 10 and its CR LF moves to row 11.
      expected.exit = "255";
      expected.stdout_hex = hex(std::string(cant_initialize) + "\r\n");
      expected.rows[9] += cant_initialize;
      expected.cursor = "11 1 hidden";
      break;
    case MpuUartRules::Open::no_uart_mode:
      expected.exit = "255";
      break;
    case MpuUartRules::Open::uart_mode:
      port.put(0xC0);
      port.put(0x00);
      for (uint8_t byte : timeline.played) port.put(byte);
      if (timeline.ends_with_esc) {
        port.close();
        expected.exit = "0";
        expected.rows.assign(25, "");
        expected.cursor = "1 1 shown";
      } else {
        expected.exit = "running";
      }
      break;
  }
  expected.midi = hex(bus.midi_line());
  expected.io = bus.log();
  expected.reads = bus.reads();
  expected.mpu = devices.mpu().describe().substr(4);
  return expected;
}

std::string scenario_of(const MpuCase& fault, const Timeline& timeline) {
  return std::string(piano_file) + fault.directives + "\n" + timeline.lines;
}

void check(const ScenarioReport& report, const Expected& expected, const Timeline& timeline) {
  EXPECT_EQ(report.line("exit"), expected.exit);
  EXPECT_EQ(report.line("stdout"), expected.stdout_hex);
  EXPECT_EQ(report.line("midi"), expected.midi);
  EXPECT_EQ(report.line("io"), expected.io);
  EXPECT_EQ(report.line("reads"), expected.reads);
  EXPECT_EQ(report.line("mpu"), expected.mpu);
  EXPECT_EQ(report.line("cursor"), expected.cursor);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(report.line("row " + std::to_string(row)), expected.rows[static_cast<size_t>(row - 1)]) << "row " << row;
  }
  if (expected.exit == "255") EXPECT_EQ(report.line("keys"), expected.keys);
  if (expected.exit == "running") EXPECT_EQ(report.line("stopped"), "the timeline is used up");
  // Whatever the interface does, the bytes that reach the line are the performance's, whole.
  if (expected.exit != "255") {
    std::vector<uint8_t> midi = {0xC0, 0x00};
    if (expected.exit == "0") midi.insert(midi.end(), timeline.played.begin(), timeline.played.end());
    EXPECT_EQ(report.line("midi"), hex(midi));
  } else {
    EXPECT_EQ(report.line("midi"), "");
  }
  EXPECT_EQ(report.line("dos"), "break on open-files 0 heap-used 3335 key-buffer 0");
}

TEST(MpuFaults, ExitMessageBytesAndPortTraffic) {
  take_drawn_screen();
  EXPECT_EQ(drawn_cursor, "10 38 hidden");
  Figures figures("mpu faults, linked mpu");
  for (const MpuCase& fault : mpu_cases()) {
    for (const Timeline& timeline : device_timelines()) {
      const std::string scenario = scenario_of(fault, timeline);
      SCOPED_TRACE(fault.directives + ", " + timeline.name);
      check(run(linked_runner(), scenario), expected_of(scenario, timeline), timeline);
    }
  }
}

// The runner program, its checked build and the DOS program in the x86 bench, on every case that
// does not poll a dead interface tens of millions of times: each report is the linked
// program's, byte for byte.
TEST(MpuFaults, OtherBuildsGiveTheSameReport) {
  std::vector<Runner> runners = {host_runner(Deliverable::mpu), checked_runner(Deliverable::mpu)};
  if (x86_bench_built()) runners.push_back(x86_runner(Deliverable::mpu));
  for (const Runner& runner : runners) {
    Figures figures("mpu faults, " + runner.name);
    for (const MpuCase& fault : mpu_cases()) {
      if (fault.dead_slow) continue;
      for (const Timeline& timeline : device_timelines()) {
        const std::string scenario = scenario_of(fault, timeline);
        SCOPED_TRACE(runner.name + ", " + fault.directives + ", " + timeline.name);
        EXPECT_EQ(run(runner, scenario).text, run(linked_runner(), scenario).text);
      }
    }
  }
}

// The break interrupt as "Can't initialize" is written out: the message is lost and the status
// is the break's.
TEST(MpuFaults, BreakDuringTheWriteOfCantInitialize) {
  const std::string scenario = std::string(piano_file) + "mpu never-ready\nbreak during write\nsweep ESC\n";
  const ScenarioReport without_break = run(linked_runner(), std::string(piano_file) + "mpu never-ready\nsweep ESC\n");
  const ScenarioReport report = run(linked_runner(), scenario);
  EXPECT_EQ(report.line("exit"), "1");
  EXPECT_EQ(report.line("stdout"), "");
  EXPECT_EQ(report.line("midi"), "");
  EXPECT_EQ(report.line("io"), without_break.line("io"));
  EXPECT_EQ(report.line("cursor"), "10 38 hidden");
  EXPECT_EQ(report.line("row 10"), without_break.line("row 10").substr(0, without_break.line("row 10").size() -
                                                                              std::string(cant_initialize).size()));
  EXPECT_EQ(report.line("dos"), "break on open-files 0 heap-used 3335 key-buffer 0");
}

}  // namespace
}  // namespace faults
