// The virtual PC-98 as a program meets it: the timeline of key sweeps, the DOS key buffer and
// break, the I/O log, the heap and the command tail.
#include "pc98/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc98/midi_monitor.h"
#include "pc98/report.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"

namespace {

using pc98::Machine;
using pc98::Scenario;

// A text that fails to parse is recorded with EXPECT_TRUE, which does not stop the test, so the
// caller still gets whatever scenario the parser had filled in; the error text in the failure
// output tells why.
Scenario scenario_of(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(pc98::parse_scenario(text, scenario, error)) << error;
  return scenario;
}

// The program bodies and break handlers below are lambdas that capture nothing, so they reach the
// machine through this pointer. Each test must set it before m.run, and it is valid only as long
// as that test's ScenarioRun.
Machine* machine;
// What a program body observed, checked after the run has ended. It outlives a single test, so a
// test that reads it clears it first.
std::vector<std::string> seen;

// One sweep as the program makes it: each group read twice with 300 waits between.
std::string sweep_readings() {
  std::string readings;
  // 16 groups of 8 bits cover the scan codes 0x00 to 0x7F: the group is the code divided by 8 and
  // the bit is the remainder, so SHIFT, 0x70, is group 14 bit 0.
  for (uint8_t group = 0; group < 16; ++group) {
    const uint8_t first = machine->sense_key_group(group);
    for (int i = 0; i < 300; ++i) machine->port_out(0x5F, 0);
    const uint8_t second = machine->sense_key_group(group);
    // A group that reads zero both times is left out, so a sweep with no key down gives an empty
    // string.
    if (first | second) readings += std::to_string(group) + ":" + pc98::hex({first, second}) + " ";
  }
  return readings;
}

// The program loops forever and never calls exit, so only the end of the timeline can stop it.
// That happens inside the third sweep_readings, before it returns, which leaves two entries in
// seen and no exit status. A sweep line with one reading, like SHIFT, shows the same keys to both
// reads.
TEST(Timeline, SweepsGiveTheirReadingsAndTheRunStopsAfterTheLast) {
  pc98::ScenarioRun run(scenario_of("sweep Z / C\nsweep SHIFT\n"));
  Machine& m = run.machine;
  machine = &m;
  seen.clear();
  m.run([] {
    for (;;) seen.push_back(sweep_readings());
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "5:02 08 ");  // Z is 0x29 (group 5 bit 1), C 0x2B (bit 3)
  EXPECT_EQ(seen[1], "14:01 01 ");
  EXPECT_FALSE(m.exit_status());
  EXPECT_EQ(m.stop_reason(), "the timeline is used up");
  EXPECT_EQ(m.sweeps(), 2u);
  // The sweep goes from one group to the next without any wait. Fewest and most both being 300
  // shows that only the waits between the two reads of one group count.
  EXPECT_EQ(m.fewest_sense_waits(), 300u);
  EXPECT_EQ(m.most_sense_waits(), 300u);
  EXPECT_EQ(m.bus().log(), "") << "the key-sense delays are not logged";
}

// Break checking is off so that the 03 comes through as an ordinary byte, 3, after 41 has come as
// 65. The third sweep has no line in the scenario and ends the run.
TEST(Timeline, TypedBytesArriveAfterTheirSweepAtTheNextDosCall) {
  pc98::ScenarioRun run(scenario_of("dos-break off\nsweep\ntype 41 03\nsweep\n"));
  Machine& m = run.machine;
  machine = &m;
  seen.clear();
  m.run([] {
    seen.push_back(std::to_string(machine->input_ready()));  // before any sweep: nothing
    sweep_readings();
    while (machine->input_ready()) seen.push_back(std::to_string(machine->direct_console_input()));
    sweep_readings();
    sweep_readings();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "65", "3"}));
  EXPECT_EQ(m.sweeps(), 2u);
}

TEST(Timeline, BreakRunsTheProgramsHandler) {
  pc98::ScenarioRun run(scenario_of("sweep\nbreak\nsweep\n"));
  Machine& m = run.machine;
  machine = &m;
  m.run([] {
    // The handler's exit(1) has to win over the exit(0) at the end of the body; a break that went
    // unnoticed would give status 0.
    machine->set_break_handler([] { machine->exit(1); });
    sweep_readings();
    machine->get_break_checking();  // the first DOS call after the sweep
    machine->exit(0);
  });
  EXPECT_EQ(m.exit_status(), 1);
}

TEST(Dos, CtrlCAtTheHeadOfTheBufferBreaksOnlyWithBreakCheckingOn) {
  for (const bool on : {true, false}) {
    pc98::ScenarioRun run(scenario_of(std::string(on ? "dos-break on" : "dos-break off") +
                                      "\ntype 03\nsweep\nfile A:\\X hex 41\n"));
    Machine& m = run.machine;
    machine = &m;
    m.run([] {
      machine->set_break_handler([] { machine->exit(1); });
      sweep_readings();  // the typed Ctrl+C is in the buffer from the first sweep on
      machine->set_break_checking(machine->get_break_checking());  // 33h never breaks
      // With checking on, the 03 still waiting in the buffer runs the handler by this call and the
      // status is 1. With checking off the body goes on to exit(0).
      machine->open_file("A:\\X");
      machine->exit(0);
    });
    EXPECT_EQ(m.exit_status(), on ? 1 : 0) << on;
  }
}

TEST(Dos, FilesHeapAndCommandTail) {
  // Two arguments of 70 characters and the space between them make 141, more than the 126 that fit
  // before the CR, so the tail is cut.
  Scenario s = scenario_of("args " + std::string(70, 'a') + " " + std::string(70, 'b') +
                           "\nheap 10\nfile a:\\tones.txt hex 31 32\ndir A:\\D\n");
  pc98::ScenarioRun run(s);
  Machine& m = run.machine;
  EXPECT_EQ(m.command_tail().size(), 127u) << "what fits into the PSP, and the CR";
  EXPECT_EQ(m.command_tail().back(), '\r');
  machine = &m;
  seen.clear();
  m.run([] {
    uint8_t buffer[8];
    const int16_t handle = machine->open_file("A:\\TONES.TXT");  // without regard to case
    seen.push_back(std::to_string(machine->read_file(handle, buffer, sizeof buffer)));
    // The file holds two bytes: the first read returns 2 although 8 were asked for, and this one,
    // at the end of the file, returns 0.
    seen.push_back(std::to_string(machine->read_file(handle, buffer, sizeof buffer)));
    machine->close_file(handle);
    // A directory cannot be opened as a file and gives -1, just like the missing name after it.
    seen.push_back(std::to_string(machine->open_file("A:\\D")));
    seen.push_back(std::to_string(machine->open_file("A:\\NONE")));
    seen.push_back(machine->allocate(6) ? "block" : "none");
    seen.push_back(machine->allocate(5) ? "block" : "none");  // 11 would pass 10
    // Works only because the refused 5 took nothing from the heap: 6 + 4 = 10.
    seen.push_back(machine->allocate(4) ? "block" : "none");  // exactly 10
    machine->exit(0);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "0", "-1", "-1", "block", "none", "block"}));
  // The one successful open was closed, and the two failed ones must not hold a handle.
  EXPECT_EQ(m.dos().open_handles(), 0);
}

TEST(IoLog, WritesInOrderAndRunsOfWaitsCounted) {
  pc98::ScenarioRun run(scenario_of(""));
  Machine& m = run.machine;
  machine = &m;
  m.run([] {
    machine->port_out(0xE0D2, 0xFF);
    for (int i = 0; i < 3; ++i) machine->port_out(0x5F, 0);
    machine->port_out(0x30, 0x90);
    machine->port_out(0x5F, 0);
    machine->port_in(0x42);
    machine->exit(0);
  });
  // A single wait is written without a count. The read of port 42 leaves no entry here; reads are
  // tallied by port in a text of their own.
  EXPECT_EQ(m.bus().log(), "wE0D2=FF wait*3 w0030=90 wait");
  EXPECT_EQ(m.bus().reads(), "0042=1");
}

TEST(ScenarioFile, BadLinesAreNamed) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"sweep Z\nsweep Q KEY\n", "line 2: unknown key KEY"},
      {"swoop\n", "line 1: unknown directive swoop"},
      {"file A:\\T crlf\n1\n", "line 1: file without its end line"},
      {"file A:\\T hex 1G\n", "line 1: bad hex byte"},
      {"heap lots\n", "line 1: heap takes a number"},
      {"mpu sleepy\n", "line 1: unknown mpu behaviour sleepy"},
      {"serial clock 7\n", "line 1: serial takes clock 8, clock 5 or stuck"},
      {"sweep A / B / C\n", "line 1: a sweep has two readings, not three"},
      {"type\n", "line 1: type takes hex bytes"},
      {"sweep 0x80\n", "line 1: unknown key 0x80"},
  };
  for (const auto& c : cases) {
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(pc98::parse_scenario(c.text, scenario, error)) << c.text;
    // The number is that of the line at fault, counted from 1; for a file block that is never
    // closed it is the line that opened it.
    EXPECT_EQ(error, c.error);
  }
}

// A key's name reads back as its scan code, and the legends are those on the keys.
TEST(ScenarioFile, KeyNames) {
  // A code without a legend is named by its hex value. So is 0x32, because a slash in a sweep line
  // separates the two readings.
  const struct {
    int scan_code;
    const char* name;
  } legends[] = {
      {0x00, "ESC"}, {0x0D, "YEN"}, {0x1C, "RETURN"}, {0x29, "Z"}, {0x32, "0x32"},
      {0x33, "_"}, {0x36, "ROLLUP"}, {0x37, "ROLLDOWN"}, {0x3F, "HELP"}, {0x40, "0x40"},
      {0x70, "SHIFT"}, {0x7F, "0x7F"},
  };
  for (const auto& legend : legends) EXPECT_EQ(pc98::key_name(legend.scan_code), legend.name);
  // Two codes sharing a name would fail here, since the name can lead back to only one of them.
  for (int code = 0; code < 0x80; ++code) EXPECT_EQ(pc98::scan_code_of(pc98::key_name(code)), code) << code;
  EXPECT_EQ(pc98::scan_code_of("/"), 0x32) << "the slash's legend, where it does not divide readings";
  EXPECT_EQ(pc98::scan_code_of("rollup"), 0x36);
}

// Spaces and tabs in any number separate arguments, and # starts a comment, except between a file
// line and its end, where the text belongs to the file.
TEST(ScenarioFile, CommentsBlankLinesAndFileLinesKeptWhole) {
  const Scenario s = scenario_of(
      "# a comment\n\nargs A  B\t C # not an argument\nfile X lf\n# kept\nend\npath none\n");
  EXPECT_EQ(s.arguments, (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_EQ(std::string(s.files[0].bytes.begin(), s.files[0].bytes.end()), "# kept\n");
  EXPECT_FALSE(s.program_path.has_value());
}

}  // namespace

namespace {

// Channels are counted from 1, so status BF is channel 16, and data bytes are shown in decimal: 3C
// 64 becomes 60 100. Data with no status before it is stray, unless an earlier channel message
// left a running status, as 90 does for 3E 64.
TEST(MidiMonitor, WholeMessagesAndEverythingElseNamed) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* messages;
  } cases[] = {
      {{0xC0, 0x00, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x40},
       "ch1 program 0, ch1 note-on 60 100, ch1 note-off 60 64"},
      {{0xBF, 0x7B, 0x00, 0xBF, 0x79, 0x00}, "ch16 control 123 0, ch16 control 121 0"},
      {{0x90, 0x3C, 0x64, 0x3E, 0x64}, "ch1 note-on 60 100, running-status ch1 note-on 62 100"},
      {{0x3C, 0x90, 0x3C}, "stray 3C, incomplete 90 3C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc98::midi_messages(c.bytes), c.messages);
  }
  // A real-time byte inside a message cuts it here; what follows is read anew.
  EXPECT_EQ(pc98::midi_messages({0x90, 0x3C, 0xF8, 0x40, 0x41}),
            "incomplete 90 3C, system F8, running-status ch1 note-on 64 65");
}

}  // namespace
