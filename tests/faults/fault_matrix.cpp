/*
 * Turns scenario text into a parsed report and builds the texts that report is compared with. A
 * case goes through run(), which counts it and then either forks a child around the linked program
 * or hands the text to the runner's command. The expected side comes from port_io, farewell and
 * expect_rows, with IoLine assembling the port writes and waits. The run counter is shared by the
 * whole process, and Figures reads it at both ends of its life.
 */
#include "tests/faults/fault_matrix.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "pc98/machine.h"
#include "pc98/report.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/support/in_child.h"

namespace faults {
namespace {

uint64_t runs = 0;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The run in a child process: the program's static data there are the parent's, untouched since
// start-up, because the parent never runs the program itself.
ScenarioReport run_linked(const std::string& text) {
  pc98::Scenario scenario;
  std::string error;
  // Parsed before the child starts, so a malformed scenario throws here with its full text instead
  // of showing up as a failed run.
  if (!pc98::parse_scenario(text, scenario, error)) throw std::runtime_error(error + " in:\n" + text);
  const std::optional<std::string> report = run_in_child([&scenario] {
    pc98::ScenarioRun scenario_run(scenario);
    pc98::Machine& machine = scenario_run.machine;
    run_on_virtual_pc98(machine);
    return pc98::report(machine);
  });
  if (!report) throw std::runtime_error("the run failed on:\n" + text);
  return parse_report(*report);
}

}  // namespace

Deliverable linked_deliverable() {
  return std::string(FAULTS_LINKED_DELIVERABLE) == "mpu" ? Deliverable::mpu : Deliverable::serial;
}

Runner linked_runner() {
  return {std::string("linked ") + deliverable_name(linked_deliverable()), ""};
}

const char* const not_enough_memory = "Not enough memory";
const char* const cant_initialize = "Can't initialize";

const char* deliverable_name(Deliverable deliverable) {
  return deliverable == Deliverable::mpu ? "mpu" : "serial";
}

Runner host_runner(Deliverable deliverable) {
  return {std::string("sonapad-vm-") + deliverable_name(deliverable),
          deliverable == Deliverable::mpu ? SONAPAD_VM_MPU : SONAPAD_VM_SERIAL};
}

Runner checked_runner(Deliverable deliverable) {
  return {std::string("sonapad-vm-") + deliverable_name(deliverable) + "-checked",
          deliverable == Deliverable::mpu ? SONAPAD_VM_MPU_CHECKED : SONAPAD_VM_SERIAL_CHECKED};
}

bool x86_bench_built() {
  // The bench counts as built only if all three files are usable, so a caller may ask for either
  // deliverable afterwards.
  return access(SONAPAD_X86, X_OK) == 0 && access(SONAPAD_DOS_MPU, R_OK) == 0 &&
         access(SONAPAD_DOS_SERIAL, R_OK) == 0;
}

// The heap boundary test recognises this runner by the name's leading "sonapad-x86"; with another
// prefix its byte-for-byte comparison would be skipped.
Runner x86_runner(Deliverable deliverable) {
  return {std::string("sonapad-x86 ") + deliverable_name(deliverable),
          std::string(SONAPAD_X86) + " --time-limit 60 " +
              (deliverable == Deliverable::mpu ? SONAPAD_DOS_MPU : SONAPAD_DOS_SERIAL)};
}

// An empty command selects the linked program. The count goes up first, so a run that throws is
// counted too.
ScenarioReport run(const Runner& runner, const std::string& scenario) {
  ++runs;
  return runner.command.empty() ? run_linked(scenario) : run_scenario_with(runner.command, scenario);
}

uint64_t runs_made() { return runs; }

// Hex keeps CR, LF and 0x1A in the file's bytes from being taken as part of the line-based
// scenario.
std::string hex_file(const std::string& path, const std::string& bytes) {
  return "file " + path + " hex " + hex(bytes) + "\n";
}

// Pending waits are put out before the write they precede: w0030=90, then waits(1) and write(0x32,
// 0x15), gives "w0030=90 wait w0032=15".
IoLine& IoLine::write(uint16_t port, uint8_t value) {
  put_waits(text_);
  waits_ = 0;
  char item[16];
  std::snprintf(item, sizeof item, "w%04X=%02X", port, value);
  if (!text_.empty()) text_ += ' ';
  text_ += item;
  return *this;
}

// Only adds up, so neighbouring waits merge: waits(1).waits(2) becomes "wait*3".
IoLine& IoLine::waits(uint64_t count) {
  waits_ += count;
  return *this;
}

void IoLine::put_waits(std::string& text) const {
  if (waits_ == 0) return;
  if (!text.empty()) text += ' ';
  text += waits_ == 1 ? std::string("wait") : "wait*" + std::to_string(waits_);
}

// Works on a copy, so trailing waits appear here yet stay pending and can still grow.
std::string IoLine::text() const {
  std::string text = text_;
  put_waits(text);
  return text;
}

// Keys must lie in 1..25, as no other row is looked up.
void expect_rows(const ScenarioReport& report, const std::map<int, std::string>& rows) {
  for (int row = 1; row <= 25; ++row) {
    const auto given = rows.find(row);
    EXPECT_EQ(report.line("row " + std::to_string(row)), given == rows.end() ? "" : given->second)
        << "row " << row;
  }
}

const char* const piano_file = "args TONES.TXT\nfile A:\\TONES.TXT crlf\n1\nPiano\nend\n";

std::vector<Timeline> device_timelines() {
  const std::vector<uint8_t> end = farewell(0);
  // First sweep: 90 3C 40 and 90 40 40; second: B0 40 7F; third: 80 40 40.
  std::vector<uint8_t> notes = {0x90, 0x3C, 0x40, 0x90, 0x40, 0x40, 0xB0, 0x40, 0x7F, 0x80, 0x40, 0x40};
  notes.insert(notes.end(), end.begin(), end.end());
  return {
      {"start-up", "", {}, false},
      {"esc", "sweep ESC\n", end, true},
      {"notes", "sweep C B\nsweep C B SHIFT\nsweep C SHIFT\nsweep ESC\n", notes, true},
  };
}

// Without opened the line is empty, whatever bytes and closed say. The divisor matters only to the
// serial port, where it is the low byte of the counter: 1996800 / 16 / 4 = 31200 bit/s.
std::string port_io(Deliverable deliverable, bool opened, const std::vector<uint8_t>& bytes, bool closed,
                    uint8_t divisor) {
  IoLine io;
  if (!opened) return "";
  if (deliverable == Deliverable::mpu) {
    io.write(0xE0D2, 0xFF).write(0xE0D2, 0x3F);
    for (uint8_t byte : bytes) io.write(0xE0D0, byte);
    if (closed) io.write(0xE0D2, 0xFF);
    return io.text();
  }
  // The 8255's receive interrupt off, the 8251A's reset, mode and command, the 8253's counter 2,
  // then DTR and RTS on: every word but the last followed by one I/O wait.
  const std::pair<uint16_t, uint8_t> open_words[] = {
      {0x37, 0x00}, {0x32, 0x00}, {0x32, 0x00}, {0x32, 0x00}, {0x32, 0x40}, {0x32, 0x4E},
      {0x32, 0x35}, {0x77, 0xB6}, {0x75, divisor}, {0x75, 0x00}};
  for (const auto& word : open_words) io.write(word.first, word.second).waits(1);
  io.write(0x32, 0x37);
  for (uint8_t byte : bytes) io.write(0x30, byte);
  // The wait belongs to the closing write, so an unclosed port's line ends at its last byte.
  if (closed) io.waits(1).write(0x32, 0x15);
  return io.text();
}

// ch must be 0..15, since 16 would carry the status into 0xC0, Program Change. Channel 2 gives B2
// 7B 00 B2 79 00.
std::vector<uint8_t> farewell(uint8_t ch) {
  const uint8_t status = static_cast<uint8_t>(0xB0 + ch);
  return {status, 0x7B, 0x00, status, 0x79, 0x00};
}

Figures::Figures(std::string what) : what_(std::move(what)), runs_at_start_(runs), start_ns_(now_ns()) {}

// Printing on destruction means a table that returns early after a failure still reports its runs.
Figures::~Figures() {
  std::cout << "[ figures  ] " << what_ << ": " << runs - runs_at_start_ << " runs, "
            << (now_ns() - start_ns_) / 1000000 << " ms" << std::endl;
}

}  // namespace faults
