// The break interrupt at each phase of a run, and Ctrl+C typed. The program's own handler ends
// the run at once with status 1: nothing more reaches the MIDI line (no Note Off, no All Notes
// Off), the screen stays as it was, buffered standard output is not written out, the port is not
// closed, and the user's BREAK setting is what it was. During the performance the program makes
// only calls that never raise it, so a Ctrl+C typed then is an ordinary character, drained and
// dropped. Each case runs with BREAK ON and OFF.
#include <gtest/gtest.h>

#include "tests/faults/fault_matrix.h"

namespace faults {
namespace {

// What the run has done when it ends.
enum class Screen {
  blank,      // nothing written at all
  message,    // only what the failure wrote before the break (console_text)
  untouched,  // exactly as the same run shows it without the break, stopped there (reference)
  cleared,    // the ordinary end: cleared, the cursor shown at home
};

struct BreakCase {
  const char* name;
  std::string lines;  // after the tone-name file: faults, timeline
  const char* only_with;  // "on" / "off": only with that BREAK setting; nullptr: both
  int exit;
  bool opened;                  // midi_open ran through
  std::vector<uint8_t> played;  // the MIDI bytes after the starting Program Change
  bool closed;
  Screen screen;
  std::string reference;  // Screen::untouched: the run without the break, stopped there
  std::string console_text;  // Screen::message
  int heap_used, open_files, key_buffer, sweeps;
  const char* file = piano_file;
};

std::vector<uint8_t> with(std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

std::vector<BreakCase> break_cases() {
  const std::vector<uint8_t> end = farewell(0);
  const std::vector<uint8_t> c_on = {0x90, 0x3C, 0x40}, c_off = {0x80, 0x3C, 0x40}, b_on = {0x90, 0x40, 0x40},
                             damper_on = {0xB0, 0x40, 0x7F};
  const int full = 3335, path = 13;  // heap: path and 256 names / the path alone
  const char* const missing_file = "args TONES.TXT\n";
  const std::string no_such_file = "No such file :";
  return {
      // Start-up: the DOS calls that read the tone-name file.
      {"during_open", "break during open\nsweep ESC\n", nullptr, 1, false, {}, false, Screen::blank, "", "", path, 0, 0, 0},
      {"during_read", "break during read\nsweep ESC\n", nullptr, 1, false, {}, false, Screen::blank, "", "", path, 1, 0, 0},
      {"during_close", "break during close\nsweep ESC\n", nullptr, 1, false, {}, false, Screen::blank, "", "", full, 1, 0, 0},
      {"before_the_first_sweep", "break\nsweep ESC\n", nullptr, 1, false, {}, false, Screen::blank, "", "", path, 0, 0, 0},
      {"ctrl_c_typed_before_the_start", "type 03\nsweep ESC\n", "on", 1, false, {}, false, Screen::blank, "", "", path, 0, 0, 0},
      // ESC ends the first sweep before any drain: the Ctrl+C is still in the key buffer.
      {"ctrl_c_typed_before_the_start", "type 03\nsweep ESC\n", "off", 0, true, end, true, Screen::cleared, "", "", full, 0, 1, 1},
      // Not at the head of the key buffer, DOS does not see it; the performance drains it.
      {"ctrl_c_behind_a_key_before_the_start", "type 7A 03\nsweep\nsweep ESC\n", nullptr, 0, true, end, true, Screen::cleared, "", "", full, 0, 0, 2},
      // The ordinary run writes nothing to standard output: no write to break in.
      {"during_write_of_a_run", "break during write\nsweep C\nsweep\nsweep ESC\n", nullptr, 0, true,
       with(with(c_on, c_off), end), true, Screen::cleared, "", "", full, 0, 0, 3},
      // A failure's message on standard output is lost with the break that comes as it is written.
      {"during_write_of_no_such_file", "break during write\nsweep ESC\n", nullptr, 1, false, {}, false, Screen::message,
       "", no_such_file, path, 0, 0, 0, missing_file},
      {"during_write_of_not_enough_memory", "heap 12\nbreak during write\nsweep ESC\n", nullptr, 1, false, {}, false,
       Screen::blank, "", "", 0, 0, 0, 0},
      // The performance: the break comes at the drain after the sweep before it.
      {"notes_held", "sweep C B\nbreak\nsweep\nsweep ESC\n", nullptr, 1, true, with(c_on, b_on), false,
       Screen::untouched, "sweep C B\n", "", full, 0, 0, 1},
      {"damper_held", "sweep SHIFT\nsweep SHIFT C\nbreak\nsweep SHIFT C\nsweep ESC\n", nullptr, 1, true,
       with(damper_on, c_on), false, Screen::untouched, "sweep SHIFT\nsweep SHIFT C\n", "", full, 0, 0, 2},
      {"right_before_esc", "sweep C\nbreak\nsweep ESC\n", nullptr, 1, true, c_on, false, Screen::untouched,
       "sweep C\n", "", full, 0, 0, 1},
      // The break comes before the drain would have taken the key typed at the start.
      {"before_the_first_drain_after_typing", "type 7A\nsweep C\nbreak\nsweep ESC\n", nullptr, 1, true, c_on, false,
       Screen::untouched, "type 7A\nsweep C\n", "", full, 0, 1, 1},
      // After the ESC sweep the program makes no DOS call that could see it before it ends.
      {"after_esc", "sweep ESC\nbreak\n", nullptr, 0, true, end, true, Screen::cleared, "", "", full, 0, 0, 1},
      // Ctrl+C typed while playing: an ordinary character.
      {"ctrl_c_while_playing", "sweep C\ntype 03\nsweep\nsweep ESC\n", nullptr, 0, true, with(with(c_on, c_off), end),
       true, Screen::cleared, "", "", full, 0, 0, 3},
      {"ctrl_c_with_notes_and_damper_held", "sweep SHIFT C\ntype 03 03 7A 03\nsweep SHIFT C\nsweep ESC\n", nullptr, 0,
       true, with(with(c_on, damper_on), end), true, Screen::cleared, "", "", full, 0, 0, 3},
      {"ctrl_c_right_before_esc", "sweep C\ntype 03\nsweep ESC\n", nullptr, 0, true, with(c_on, end), true,
       Screen::cleared, "", "", full, 0, 0, 2},
      // Typed after the last sweep: still in the key buffer when the program has ended.
      {"ctrl_c_after_esc", "sweep ESC\ntype 03\n", nullptr, 0, true, end, true, Screen::cleared, "", "", full, 0, 1, 1},
  };
}

void check(const Runner& runner, Deliverable deliverable, const BreakCase& item, const char* setting) {
  const std::string head = std::string(item.file) + "dos-break " + setting + "\n";
  const ScenarioReport report = run(runner, head + item.lines);
  SCOPED_TRACE(runner.name + ", " + item.name + ", BREAK " + setting);
  std::vector<uint8_t> midi;
  if (item.opened) midi = with({0xC0, 0x00}, item.played);
  EXPECT_EQ(report.line("exit"), std::to_string(item.exit));
  EXPECT_EQ(report.line("midi"), hex(midi));
  EXPECT_EQ(report.line("stdout"), "");
  EXPECT_EQ(report.line("io"), port_io(deliverable, item.opened, midi, item.closed));
  if (deliverable == Deliverable::mpu) {
    EXPECT_EQ(report.line("mpu"), std::string("ready ") + (item.opened && !item.closed ? "uart" : "intelligent") +
                                      " commands " + (item.opened ? (item.closed ? "FF 3F FF" : "FF 3F") : "none") +
                                      " unsent 0");
  } else if (item.opened) {
    EXPECT_EQ(report.line("serial"), std::string("8N1 x16 31200 bit/s tx rx") + (item.closed ? "" : " dtr rts") +
                                         " rx-int masked unsent 0");
  }
  EXPECT_EQ(report.line("dos"), std::string("break ") + setting + " open-files " + std::to_string(item.open_files) +
                                    " heap-used " + std::to_string(item.heap_used) + " key-buffer " +
                                    std::to_string(item.key_buffer));
  EXPECT_EQ(report.line("keys").substr(0, report.line("keys").find(" sense")), "sweeps " + std::to_string(item.sweeps));
  switch (item.screen) {
    case Screen::blank:
      EXPECT_EQ(report.line("console"), "");
      EXPECT_EQ(report.line("cursor"), "1 1 shown");
      expect_rows(report, {});
      break;
    case Screen::message:
      EXPECT_EQ(report.line("console"), hex(item.console_text));
      expect_rows(report, {{1, item.console_text}});
      break;
    case Screen::untouched: {
      const ScenarioReport reference = run(runner, head + item.reference);
      EXPECT_EQ(reference.line("exit"), "running");
      EXPECT_EQ(report.line("cursor"), reference.line("cursor"));
      EXPECT_EQ(report.line("console"), reference.line("console"));
      for (int row = 1; row <= 25; ++row) {
        const std::string name = "row " + std::to_string(row);
        EXPECT_EQ(report.line(name), reference.line(name)) << name;
      }
      break;
    }
    case Screen::cleared:
      EXPECT_EQ(report.line("cursor"), "1 1 shown");
      expect_rows(report, {});
      break;
  }
}

void check_all(const Runner& runner, Deliverable deliverable) {
  Figures figures("break, " + runner.name);
  for (const BreakCase& item : break_cases()) {
    for (const char* setting : {"on", "off"}) {
      if (item.only_with == nullptr || std::string(item.only_with) == setting) check(runner, deliverable, item, setting);
    }
  }
}

TEST(Break, AtEachPhaseOfTheRun) { check_all(linked_runner(), linked_deliverable()); }

TEST(Break, OnTheRunnerTheCheckedBuildAndTheDosProgram) {
  check_all(host_runner(linked_deliverable()), linked_deliverable());
  check_all(checked_runner(linked_deliverable()), linked_deliverable());
  if (x86_bench_built()) check_all(x86_runner(linked_deliverable()), linked_deliverable());
}

}  // namespace
}  // namespace faults
