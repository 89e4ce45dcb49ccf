// The console operations and the screen layout, byte for byte and as the console shows them.
#include <gtest/gtest.h>

#include "lifecycle/performance_state.h"
#include "lifecycle/tone_names.h"
#include "screen/console.h"
#include "screen/layout.h"
#include "tests/support/piece_run.h"

namespace {

// The values lie on both sides of each change in the number of digits. A zero inside or at the end
// of a number stays a digit: 105 is 31 30 35, and 0 itself shows one 30.
TEST(ConPut3, ThreeColumnsWithSpacesForLeadingZeros) {
  const struct {
    uint8_t value;
    const char* bytes;
  } cases[] = {
      {0, "20 20 30"},   {3, "20 20 33"},   {9, "20 20 39"},   {10, "20 31 30"},
      {64, "20 36 34"},  {99, "20 39 39"},  {100, "31 30 30"}, {105, "31 30 35"},
      {128, "31 32 38"}, {255, "32 35 35"},
  };
  for (const auto& c : cases) {
    // Each case runs on a machine of its own, so the bytes compared are those of this one call.
    auto machine = run_piece([&] { con_put3(c.value); });
    EXPECT_EQ(hex(machine->console().bytes()), c.bytes) << int(c.value);
  }
}

// ESC, [, three columns of row, a semicolon, three columns of column and H make the ten bytes. The
// cursor is checked as well because the numbers carry leading spaces, which the console has to
// accept: row 3 is sent as 20 20 33.
TEST(ConLocate, AlwaysTenBytesAndTheConsoleLandsThere) {
  const struct {
    uint8_t row, column;
    const char* bytes;
  } cases[] = {
      {3, 12, "1B 5B 20 20 33 3B 20 31 32 48"},
      {8, 3, "1B 5B 20 20 38 3B 20 20 33 48"},
      {10, 37, "1B 5B 20 31 30 3B 20 33 37 48"},
      {1, 1, "1B 5B 20 20 31 3B 20 20 31 48"},
      {25, 80, "1B 5B 20 32 35 3B 20 38 30 48"},
  };
  for (const auto& c : cases) {
    auto machine = run_piece([&] { con_locate(c.row, c.column); });
    EXPECT_EQ(hex(machine->console().bytes()), c.bytes);
    EXPECT_EQ(machine->console().cursor_row(), c.row);
    EXPECT_EQ(machine->console().cursor_column(), c.column);
  }
}

// An empty string must write nothing, and the NUL itself must not reach the console.
TEST(ConPuts, WritesEveryByteBeforeTheNulAndNothingElse) {
  auto empty = run_piece([] { con_puts(""); });
  EXPECT_EQ(hex(empty->console().bytes()), "");
  auto text = run_piece([] { con_puts("AB\n\rC"); });
  EXPECT_EQ(hex(text->console().bytes()), "41 42 0A 0D 43");
  EXPECT_EQ(text->console().row_text(2), "C");  // LF CR: column 1 of the next row
}

// Where each of the 32 notes of the key map has its square.
TEST(DrawKey, EveryNoteLightsItsOwnSquare) {
  // Rows and columns count from 1, and a square is named by the left of its two columns. Sharps
  // are in row 8, the other notes in row 9. The column grows by one a semitone, but by two from E
  // to F and from B to C: 64 is at 12, 65 at 14, 66 at 15.
  const struct {
    int8_t note;
    uint8_t row, column;
  } squares[] = {
      {56, 8, 3},   {57, 9, 4},   {58, 8, 5},   {59, 9, 6},   {60, 9, 8},   {61, 8, 9},
      {62, 9, 10},  {63, 8, 11},  {64, 9, 12},  {65, 9, 14},  {66, 8, 15},  {67, 9, 16},
      {68, 8, 17},  {69, 9, 18},  {70, 8, 19},  {71, 9, 20},  {72, 9, 22},  {73, 8, 23},
      {74, 9, 24},  {75, 8, 25},  {76, 9, 26},  {77, 9, 28},  {78, 8, 29},  {79, 9, 30},
      {80, 8, 31},  {81, 9, 32},  {82, 8, 33},  {83, 9, 34},  {84, 9, 36},  {85, 8, 37},
      {86, 9, 38},  {87, 8, 39},
  };
  for (const auto& square : squares) {
    // The whole screen is drawn first, so that a key which also disturbed a neighbouring square
    // would show in the row.
    auto machine = run_piece([&] {
      draw_screen();
      draw_key(square.note, 1);
    });
    // The expected row: the picture's row with the square at that column black.
    const std::string row = square.row == 8 ? "  □□  □□  □□□  □□  □□□  □□" : "   □□□□□□□□□□□□□□□□□□";
    std::string expected;
    int column = 1;
    for (size_t i = 0; i < row.size();) {
      // A square is three bytes in UTF-8 but two columns on the screen, so the byte index and the
      // column advance separately. For note 60 the three spaces of row 9 lead to column 4, and the
      // squares start at 4, 6 and 8: the third one turns black.
      const bool is_square = static_cast<unsigned char>(row[i]) >= 0x80;
      const std::string unit = row.substr(i, is_square ? 3 : 1);
      expected += (is_square && column == square.column) ? "■" : unit;
      i += unit.size();
      column += is_square ? 2 : 1;
    }
    // If the table named a column where no square begins, expected would equal the plain row and a
    // draw_key that drew nothing would pass.
    ASSERT_NE(expected, row) << "no square at column " << int(square.column);
    EXPECT_EQ(machine->console().row_text(square.row), expected) << int(square.note);
  }
}

// Ten bytes of cursor move and one double-byte Shift-JIS square: 81 A1 is black, 81 A0 white.
TEST(DrawKey, TwelveBytesLitAndUnlit) {
  auto lit = run_piece([] { draw_key(60, 1); });
  EXPECT_EQ(hex(lit->console().bytes()), "1B 5B 20 20 39 3B 20 20 38 48 81 A1");
  auto unlit = run_piece([] { draw_key(87, 0); });
  EXPECT_EQ(hex(unlit->console().bytes()), "1B 5B 20 20 38 3B 20 33 39 48 81 A0");
}

TEST(DrawScreen, TheFixedScreenAsTheConsoleShowsIt) {
  auto machine = run_piece([] { draw_screen(); });
  const pc98::Console& console = machine->console();
  EXPECT_EQ(console.row_text(1), "SONAPAD.EXE   Ver 1.4 + 1.0     By Oru & Fena  Aug 16 1994");
  EXPECT_EQ(console.row_text(2), "");
  EXPECT_EQ(console.row_text(3), "MIDI CH   :");
  EXPECT_EQ(console.row_text(4), "PROG#     :");
  EXPECT_EQ(console.row_text(5), "Tone Name :");
  EXPECT_EQ(console.row_text(6), "Velocity  :");
  EXPECT_EQ(console.row_text(7), "");
  EXPECT_EQ(console.row_text(8), "  □□  □□  □□□  □□  □□□  □□");
  EXPECT_EQ(console.row_text(9), "   □□□□□□□□□□□□□□□□□□");
  EXPECT_EQ(console.row_text(10), "       C             C             C");
  // Drawing ends below the picture, at the start of row 11.
  EXPECT_EQ(console.cursor_row(), 11);
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_FALSE(console.cursor_shown());
  // Nine bytes in hex take 26 characters, two each and a space between. They are the clearing of
  // the screen and the hiding of the cursor, which must come before any text.
  const std::string start = hex(machine->console().bytes()).substr(0, 26);
  EXPECT_EQ(start, "1B 5B 32 4A 1B 5B 3E 35 68");
}

// The labels are shift + 4, + 5 and + 6. Each has a single column, so -1 is written as "-" and 10
// as "+": shift -5 gives -, 0, 1 and shift 4 gives 8, 9, +.
TEST(DrawOctaveLabels, TheOctaveOfEachCAtEveryShift) {
  const struct {
    int16_t shift;
    const char* row;
  } cases[] = {
      {-5, "C-            C0            C1"}, {-4, "C0            C1            C2"},
      {-3, "C1            C2            C3"}, {-2, "C2            C3            C4"},
      {-1, "C3            C4            C5"}, {0, "C4            C5            C6"},
      {1, "C5            C6            C7"},  {2, "C6            C7            C8"},
      {3, "C7            C8            C9"},  {4, "C8            C9            C+"},
  };
  for (const auto& c : cases) {
    auto machine = run_piece([&] {
      draw_screen();
      draw_octave_labels(c.shift);
    });
    EXPECT_EQ(machine->console().row_text(10), std::string("       ") + c.row) << c.shift;
  }
  // Without draw_screen before it, the call writes only the three digits, at columns 9, 23 and 37;
  // each letter C beside them belongs to the fixed screen.
  auto machine = run_piece([] { draw_octave_labels(0); });
  EXPECT_EQ(hex(machine->console().bytes()),
            "1B 5B 20 31 30 3B 20 20 39 48 34 1B 5B 20 31 30 3B 20 32 33 48 35 "
            "1B 5B 20 31 30 3B 20 33 37 48 36");
}

// Writable arrays, because tone_names holds pointers to char. This name keeps its line end, as a
// name loaded from a file does.
char long_name[] = "Grand Piano Extra\n";
char short_name[] = "Organ";

// The long name is shown first and the short one over it: without the erasing, row 5 would read
// "Organ Piano Extra".
TEST(StatusFields, FieldsAndTheToneNameErasedBeforeItIsWritten) {
  auto machine = run_piece([] {
    draw_screen();
    // Channel and program are kept from 0 and shown from 1, so 0 appears as 1 and 127 as 128;
    // velocity is shown as it is.
    performance.channel = 0;
    show_channel();
    performance.velocity = 64;
    show_velocity();
    tone_names[0] = long_name;
    tone_names[127] = short_name;
    performance.program = 0;
    show_program();
    performance.program = 127;
    show_program();
  });
  const pc98::Console& console = machine->console();
  EXPECT_EQ(console.row_text(3), "MIDI CH   :  1");
  EXPECT_EQ(console.row_text(4), "PROG#     :128");
  EXPECT_EQ(console.row_text(5), "Tone Name :Organ");
  EXPECT_EQ(console.row_text(6), "Velocity  : 64");
  const std::string bytes = hex(console.bytes());
  EXPECT_NE(bytes.find("1B 5B 20 20 33 3B 20 31 32 48 20 20 31"), std::string::npos);
  // The order within show_program: the number, the move to row 5, the erasing to the end of the
  // line (1B 5B 30 4B), and only then the name.
  EXPECT_NE(bytes.find("1B 5B 20 20 34 3B 20 31 32 48 20 20 31 1B 5B 20 20 35 3B 20 31 32 48 "
                       "1B 5B 30 4B 47 72 61 6E 64"),
            std::string::npos);
  EXPECT_NE(bytes.find("1B 5B 20 20 36 3B 20 31 32 48 20 36 34"), std::string::npos);
}

}  // namespace
