// The whole program on the virtual PC-98, from command line, tone-name file and key sweeps to
// the MIDI bytes, the screen and the exit status. Each run is a process of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scenario_run.h"

namespace {

// Scenario text that the runs put before their own lines. Its channel line "1" is what makes the
// status bytes below C0, 90, 80 and B0.
const std::string piano = tone_file("1", {"Piano"});

// Tone numbers count from 1 on the command line and from 0 in the Program Change, so 128 is sent
// as 7F. The range is judged on the low byte after the subtraction: 300 gives 299, 0x12B, whose
// low byte 0x2B is in range and shows as 44, while 129 gives 128, which is out of range and falls
// back to 0. A velocity outside 0..127 falls back to 64, but 65537 has already wrapped to 1 when
// it is judged.
TEST(StartingSettings, ToneNumberAndVelocityFromTheCommandLine) {
  const struct {
    const char* args;
    const char* first_midi;  // Program Change, then the Note On of C
    // Both fields are three columns wide with spaces in front, so the expected text holds those
    // spaces.
    const char* program_field;
    const char* velocity_field;
  } cases[] = {
      {"TONES.TXT", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 1", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 128", "C0 7F 90 3C 40", "128", " 64"},
      {"TONES.TXT 129", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 0", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 12a", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 300", "C0 2B 90 3C 40", " 44", " 64"},  // only the low 8 bits of 299
      {"TONES.TXT 65536", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 1 0", "C0 00 90 3C 00", "  1", "  0"},  // every Note On a Note Off
      {"TONES.TXT 1 127", "C0 00 90 3C 7F", "  1", "127"},
      {"TONES.TXT 1 128", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 1 -1", "C0 00 90 3C 40", "  1", " 64"},
      {"TONES.TXT 1 65537", "C0 00 90 3C 01", "  1", "  1"},
      {"TONES.TXT 5 100 EXTRA 7", "C0 04 90 3C 64", "  5", "100"},
  };
  for (const auto& c : cases) {
    const ScenarioReport report =
        run_scenario(Deliverable::mpu, piano + "args " + c.args + "\nsweep C\n");
    EXPECT_EQ(report.line("midi"), c.first_midi) << c.args;
    EXPECT_EQ(report.line("row 4"), std::string("PROG#     :") + c.program_field) << c.args;
    EXPECT_EQ(report.line("row 6"), std::string("Velocity  :") + c.velocity_field) << c.args;
  }
}

TEST(StartingSettings, TheChannelLineSetsEveryStatusByte) {
  const struct {
    const char* channel_line;
    const char* midi;
    const char* field;  // the channel field as written at row 3, column 12
  } cases[] = {
      {"1", "C0 00 90 3C 40 80 3C 40 B0 40 7F B0 7B 00 B0 79 00", "20 20 31"},
      {"16", "CF 00 9F 3C 40 8F 3C 40 BF 40 7F BF 7B 00 BF 79 00", "20 31 36"},
      {"0", "C1 00 91 3C 40 81 3C 40 B1 40 7F B1 7B 00 B1 79 00", "20 20 32"},
      {"17", "C1 00 91 3C 40 81 3C 40 B1 40 7F B1 7B 00 B1 79 00", "20 20 32"},
  };
  // The three sweeps bring out every kind of message in one run: C down, then C up with the damper
  // down, then ESC, which ends the run with controllers 7B and 79.
  for (const auto& c : cases) {
    const ScenarioReport report = run_scenario(
        Deliverable::serial, tone_file(c.channel_line, {"Piano"}) +
                                 "sweep C\nsweep SHIFT\nsweep SHIFT ESC\n");
    EXPECT_EQ(report.line("midi"), c.midi) << c.channel_line;
    EXPECT_EQ(report.line("exit"), "0");
    // The cursor move to row 3, column 12 is joined to the digits, so the search succeeds only
    // where the field is written directly after that move.
    const std::string show_channel = std::string("1B 5B 20 20 33 3B 20 31 32 48 ") + c.field;
    EXPECT_NE(report.line("console").find(show_channel), std::string::npos) << c.channel_line;
  }
}

// What the key changes of a timeline send, after the starting Program Change.
TEST(KeyActions, EachChangeSendsItsMessage) {
  // A sweep line names the keys held during that sweep. A key missing from the next line is
  // thereby released, and a bare "sweep" releases them all. An octave is 12 notes: with RIGHT, C
  // goes from 60 (3C) to 72 (48). In the DOWN row C sounds at 63 (3F) because C is handled before
  // DOWN's release, in the same sweep, takes its second step.
  const struct {
    const char* what;
    const char* timeline;
    const char* midi;
  } cases[] = {
      {"C sounds 60 and stops", "sweep C\nsweep\n", "90 3C 40 80 3C 40"},
      {"release takes the shift at the release", "sweep C\nsweep C RIGHT\nsweep\n",
       "90 3C 40 80 48 40"},
      {"YEN pressed at 0, released at +4: nothing at the release",
       "sweep YEN\nsweep YEN RIGHT\nsweep YEN\nsweep YEN RIGHT\nsweep YEN\nsweep YEN RIGHT\n"
       "sweep YEN\nsweep YEN RIGHT\nsweep YEN\nsweep\n",
       "90 57 40"},
      {"TAB and N share F4", "sweep TAB\nsweep TAB N\nsweep N\nsweep\n",
       "90 41 40 90 41 40 80 41 40 80 41 40"},
      {"UP press and release step twice", "sweep UP\nsweep\nsweep C\n", "90 3C 42"},
      {"DOWN acts on press and on release", "sweep DOWN\nsweep C\n", "90 3C 3F"},
      {"ROLL UP held steps once", "sweep ROLLUP\nsweep ROLLUP\nsweep\nsweep ROLLUP\n",
       "C0 01 C0 02"},
      {"ROLL DOWN at 0 wraps to 127", "sweep ROLLDOWN\n", "C0 7F"},
      {"LEFT held shifts once", "sweep LEFT\nsweep LEFT\nsweep LEFT C\n", "90 30 40"},
      {"BS once per press", "sweep BS\nsweep BS\nsweep\nsweep BS\n", "B0 7B 00 B0 7B 00"},
      {"SHIFT is the damper", "sweep SHIFT\nsweep\n", "B0 40 7F B0 40 00"},
      {"keys that do nothing",
       "sweep 4 7 - RETURN D H ; SPACE XFER INS DEL HOMECLR HELP 0x40 0x55 0x71 0x7F\nsweep\n",
       ""},
      {"ascending scan-code order in one sweep", "sweep / SHIFT Z 1 BS\n",
       "90 42 40 B0 7B 00 90 39 40 B0 40 7F"},
      {"the octave shift acts before the higher keys of its sweep", "sweep RIGHT SHIFT\n"
       "sweep\nsweep C LEFT\n", "B0 40 7F B0 40 00 90 48 40"},
  };
  for (const auto& c : cases) {
    const ScenarioReport report = run_scenario(Deliverable::mpu, piano + c.timeline);
    // The separating space is added only when messages follow, since a timeline that sends nothing
    // leaves just the starting Program Change.
    EXPECT_EQ(report.line("midi"), std::string("C0 00") + (*c.midi ? " " : "") + c.midi) << c.what;
    // No timeline presses ESC, so the program has to be still running when the sweeps are used up.
    EXPECT_EQ(report.line("exit"), "running") << c.what;
  }
}

// A note's number is its key code plus 12 times the shift, and it has to stay within 0..127 to be
// sent or drawn.
TEST(KeyActions, NotesTransposedOutOfRangeNeitherSoundNorLight) {
  // At -5 the key codes 56..59 (A, S, X) would be -4..-1; C (60) gives 0 and sounds.
  std::string low = piano;
  // Six presses where five would do: the shift stops at -5, so C still gives 60 - 60 = 0.
  for (int i = 0; i < 6; ++i) low += "sweep LEFT\nsweep\n";
  const ScenarioReport at_low = run_scenario(Deliverable::mpu, low + "sweep A S X C\n");
  EXPECT_EQ(at_low.line("midi"), "C0 00 90 00 40");
  EXPECT_EQ(at_low.line("row 8"), "  □□  □□  □□□  □□  □□□  □□");
  // Only C's square is black. A, S and X, pressed in the same sweep, leave theirs white in both
  // rows.
  EXPECT_EQ(at_low.line("row 9"), "   □□■□□□□□□□□□□□□□□□");
  EXPECT_EQ(at_low.line("row 10"), "       C-            C0            C1");
  // At 4 the key codes 80..87 (9, P, YEN) would be 128..135; I (79) gives 127 and sounds.
  std::string high = piano;
  for (int i = 0; i < 5; ++i) high += "sweep RIGHT\nsweep\n";
  const ScenarioReport at_high = run_scenario(Deliverable::mpu, high + "sweep 9 YEN P I\n");
  EXPECT_EQ(at_high.line("midi"), "C0 00 90 7F 40");
  EXPECT_EQ(at_high.line("row 8"), "  □□  □□  □□□  □□  □□□  □□");
  EXPECT_EQ(at_high.line("row 9"), "   □□□□□□□□□□□□□■□□□□");  // square 14
  EXPECT_EQ(at_high.line("row 10"), "       C8            C9            C+");
}

// The note is worked out again at the release from the shift then in force, not remembered from
// the press. A Note Off can therefore differ from its Note On, be missing, or come without one.
TEST(KeyActions, AKeyFollowsTheShiftInForceAtEachOfItsChanges) {
  std::string four_up;
  // YEN stays in both lines, so it is held while RIGHT is pressed and let go four times.
  for (int i = 0; i < 4; ++i) four_up += "sweep YEN RIGHT\nsweep YEN\n";
  // YEN (87) pressed at 0, released at +4 (135): no Note Off, and its square stays lit.
  const ScenarioReport lit = run_scenario(Deliverable::mpu, piano + "sweep YEN\n" + four_up + "sweep\n");
  EXPECT_EQ(lit.line("midi"), "C0 00 90 57 40");
  EXPECT_EQ(lit.line("row 8"), "  □□  □□  □□□  □□  □□□  □■");
  // YEN pressed at +4 (silent, not drawn), released at +3 (123): a Note Off, drawn unlit.
  std::string at_four = piano;
  // Here RIGHT is tapped alone, so the shift is already 4 when YEN goes down.
  for (int i = 0; i < 4; ++i) at_four += "sweep RIGHT\nsweep\n";
  const ScenarioReport back =
      run_scenario(Deliverable::mpu, at_four + "sweep YEN\nsweep YEN LEFT\nsweep\n");
  // 87 + 36 = 123, 7B: the release is in range and sends its Note Off although no Note On went out
  // for it.
  EXPECT_EQ(back.line("midi"), "C0 00 80 7B 40");
  EXPECT_EQ(back.line("row 8"), "  □□  □□  □□□  □□  □□□  □□");
}

TEST(ToneNameField, A0xFFInANameShowsNothing) {
  // Function 06h reads input for 0xFF instead of writing it.
  const ScenarioReport report = run_scenario(
      Deliverable::serial, "args T\nfile A:\\T hex 31 0D 0A 41 FF 42 0D 0A\nsweep\n");
  // The file is given in hex to put the byte 0xFF between A and B; the letters on both sides must
  // still be written, next to each other.
  EXPECT_EQ(report.line("row 5"), "Tone Name :AB");
}

// The count is of reads that bring no acknowledgement, so 8191 leaves the last of 8192 tries to
// succeed and 8192 leaves none.
TEST(MpuOpen, TheResetIsAcknowledgedWithinItsLastTryOrNotAtAll) {
  const struct {
    const char* zero_acks;
    const char* exit;
    const char* stdout_text;
  } cases[] = {
      {"8191", "running", ""},  // the 8192nd read acknowledges
      {"8192", "255", "43 61 6E 27 74 20 69 6E 69 74 69 61 6C 69 7A 65 0D 0A"},  // Can't initialize
      {"8193", "255", "43 61 6E 27 74 20 69 6E 69 74 69 61 6C 69 7A 65 0D 0A"},
  };
  for (const auto& c : cases) {
    const ScenarioReport report = run_scenario(
        Deliverable::mpu, piano + "mpu zero-ack " + c.zero_acks + "\nsweep\n");
    EXPECT_EQ(report.line("exit"), c.exit) << c.zero_acks;
    EXPECT_EQ(report.line("stdout"), c.stdout_text) << c.zero_acks;
    // The comparison goes through std::string to compare the text and not the pointers. A failed
    // open must send no MIDI at all.
    EXPECT_EQ(report.line("midi"), c.exit == std::string("running") ? "C0 00" : "") << c.zero_acks;
  }
}

// The sweeps cover no key, a key down, its release and the ESC that ends the run, because the
// pairing and the wait must not depend on what is pressed.
TEST(KeySensing, EverySweepReadsEachGroupTwice300WaitsApart) {
  const ScenarioReport report =
      run_scenario(Deliverable::serial, piano + "sweep\nsweep C\nsweep\nsweep ESC\n");
  EXPECT_EQ(report.line("keys"), "sweeps 4 sense-waits 300..300 unpaired 0");
}

// The two typed 03 characters must not end the run: C still gets its Note Off, and ESC still
// closes with its two controllers.
TEST(Break, CtrlCIsAnOrdinaryCharacterAndTheBreakSettingIsKept) {
  for (const char* setting : {"on", "off"}) {
    const ScenarioReport report = run_scenario(
        Deliverable::mpu, piano + "dos-break " + setting + "\nsweep C\ntype 03 03\nsweep\nsweep ESC\n");
    EXPECT_EQ(report.line("exit"), "0") << setting;
    EXPECT_EQ(report.line("midi"), "C0 00 90 3C 40 80 3C 40 B0 7B 00 B0 79 00") << setting;
    // The setting must read at the end as it was given at the start, with no typed character left
    // in the key buffer.
    EXPECT_EQ(report.line("dos"), std::string("break ") + setting + " open-files 0 heap-used 3335 key-buffer 0");
  }
}

// Unlike ESC, the interrupt sends no closing controllers 7B and 79: the MIDI ends with whatever
// was sent before it.
TEST(Break, TheBreakInterruptEndsTheRunAtOnceWithStatus1) {
  // Raised before the first sweep: the program's handler is there from its first DOS call on.
  const ScenarioReport early = run_scenario(Deliverable::mpu, piano + "break\nsweep C\n");
  EXPECT_EQ(early.line("exit"), "1");
  EXPECT_EQ(early.line("midi"), "");
  EXPECT_EQ(early.line("console"), "");
  // C is released before the break, so its Note Off is already out; the C after the break must
  // never sound.
  const ScenarioReport late =
      run_scenario(Deliverable::mpu, piano + "sweep C\nsweep\nbreak\nsweep C\n");
  EXPECT_EQ(late.line("exit"), "1");
  EXPECT_EQ(late.line("midi"), "C0 00 90 3C 40 80 3C 40");
  EXPECT_EQ(late.line("cursor"), "9 10 hidden");  // the screen is left as it was
}

}  // namespace
