/*
 * Drives the emulated PC-98 text screen with raw output bytes and checks what ends up on it: the
 * cells read back as UTF-8 rows, the cursor and the log of bytes put. Input goes through feed,
 * with at building cursor placements, so a test positions text by the same escape sequences that
 * it exercises. Each table case starts from a new Console, because cells, cursor, visibility and a
 * half-read sequence all carry over from one byte to the next. Rows and columns count from 1 on a
 * screen of 25 by 80.
 */
#include "pc98/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hex.h"

namespace pc98 {
namespace {

// Bytes go in one at a time, so the console itself has to join escape sequences and two-byte
// characters across calls of put.
void feed(Console& console, const std::string& bytes) {
  for (char c : bytes) console.put(static_cast<uint8_t>(c));
}

// Cursor placement the way the program writes it: numbers space-padded to three.
std::string at(int row, int column) {
  // A placement with numbers of up to three digits takes 10 characters and the terminating NUL, so
  // 16 is enough; at(9, 8) gives ESC, "[  9;  8H".
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\x1B[%3d;%3dH", row, column);
  return buffer;
}

const std::string white_square = bytes_of_hex("81 A0");  // □
const std::string black_square = bytes_of_hex("81 A1");  // ■
const std::string erase_to_end = "\x1B[0K";
// What row_text shows for a byte or pair that has no character.
const char kFFFD[] = "\uFFFD";

TEST(ConsoleTest, StartsBlankWithCursorHomeAndShown) {
  Console console;
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_TRUE(console.cursor_shown());
  EXPECT_TRUE(console.bytes().empty());
  for (int row = 1; row <= Console::rows; ++row) EXPECT_EQ(console.row_text(row), "");
}

TEST(ConsoleTest, StartTextClearsHidesCursorAndBannerLandsOnRows) {
  Console console;
  const std::string before = at(20, 30) + "left over from DOS";
  feed(console, before);
  // The escapes are ESC [ 2 J and ESC [ > 5 h. No placement follows the clear, so the banner
  // reaches row 1 only if the clear also homes the cursor, which before left on row 20.
  const std::string start = bytes_of_hex("1B 5B 32 4A 1B 5B 3E 35 68") +
                            "SONAPAD\n\r" + "PC-98 keyboard to MIDI\n\r" + "\n\r" + "Ready";
  feed(console, start);

  // Clearing the screen leaves the log alone: the start text is found right after the bytes of
  // before.
  EXPECT_EQ(std::string(console.bytes().begin() + before.size(), console.bytes().end()), start);
  EXPECT_FALSE(console.cursor_shown());
  // screen_text joins 25 rows with 24 line feeds: three after the first three rows here, 21 for
  // the empty rows below.
  EXPECT_EQ(console.screen_text(),
            "SONAPAD\nPC-98 keyboard to MIDI\n\nReady" + std::string(21, '\n'));
  EXPECT_EQ(console.cursor_row(), 4);
  EXPECT_EQ(console.cursor_column(), 6);
}

TEST(ConsoleTest, CursorPlacement) {
  // A missing or zero number counts as 1, both as a position and as a distance: ESC [ 0 D from
  // column 10 ends in column 9. Spaces before a number are skipped, and targets off the screen
  // stop at its edge, so 99;999 gives 25;80.
  struct Case {
    std::string bytes;
    int row, column;
  } cases[] = {
      {bytes_of_hex("1B 5B 20 20 39 3B 20 20 38 48"), 9, 8},
      {bytes_of_hex("1B 5B 20 31 30 3B 20 33 37 48"), 10, 37},
      {at(25, 80), 25, 80},
      {"\x1B[H", 1, 1},
      {"\x1B[0;0H", 1, 1},
      {"\x1B[;7H", 1, 7},
      {"\x1B[5f", 5, 1},
      {"\x1B[99;999H", 25, 80},
      {at(10, 10) + "\x1B[3A", 7, 10},
      {at(10, 10) + "\x1B[B", 11, 10},
      {at(10, 10) + "\x1B[ 5C", 10, 15},
      {at(10, 10) + "\x1B[0D", 10, 9},
      {at(2, 3) + "\x1B[9A\x1B[9D", 1, 1},
      {at(24, 78) + "\x1B[9B\x1B[9C", 25, 80},  // clamps, never scrolls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Console console;
    feed(console, c.bytes);
    EXPECT_EQ(console.cursor_row(), c.row);
    EXPECT_EQ(console.cursor_column(), c.column);
    EXPECT_EQ(console.screen_text(), std::string(24, '\n'));  // nothing printed
  }
}

TEST(ConsoleTest, DoubleByteCharactersAndOverwrittenHalves) {
  // Overwriting one half of a wide character blanks the other half. In "square across two" the
  // squares fill columns 1-2 and 3-4; the black one put on 2-3 leaves blanks in 1 and 4, and the
  // bar goes to 5. A wide character that would start in column 80 moves whole to the next row.
  struct Case {
    std::string name, bytes, row1, row2;
    int row, column;  // cursor afterwards
  } cases[] = {
      {"two columns wide", at(1, 3) + white_square + black_square, "  □■", "", 1, 7},
      {"trail 0x80 and full-width A", bytes_of_hex("81 80 82 60"), "÷Ａ", "", 1, 5},
      {"left half overwritten", white_square + at(1, 1) + "A", "A", "", 1, 2},
      {"right half overwritten", white_square + at(1, 2) + "A", " A", "", 1, 3},
      {"square on odd column", at(1, 3) + white_square + at(1, 2) + black_square, " ■", "", 1, 4},
      {"square across two", white_square + white_square + at(1, 2) + black_square + at(1, 5) + "|", " ■ |", "", 1, 6},
      {"backspace onto right half", white_square + "\b" + "B", " B", "", 1, 3},
      {"fits in 79..80", at(1, 79) + black_square, std::string(78, ' ') + "■", "", 2, 1},
      {"never splits at 80", at(1, 80) + black_square, "", "■", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    feed(console, c.bytes);
    EXPECT_EQ(console.row_text(1), c.row1);
    EXPECT_EQ(console.row_text(2), c.row2);
    EXPECT_EQ(console.cursor_row(), c.row);
    EXPECT_EQ(console.cursor_column(), c.column);
  }
}

TEST(ConsoleTest, EraseInRow) {
  // Both erase directions include the cursor's cell: ESC [ 1 K in column 5 blanks 1 to 5 and keeps
  // "fgh". An erase that cuts a wide character takes both halves, so starting in column 4 also
  // blanks column 3, and ending in column 3 also blanks column 4.
  struct Case {
    std::string name, bytes, row3;
    int column;  // cursor afterwards, always on row 3
  } cases[] = {
      {"shorter name over longer", at(3, 10) + "Grand Piano" + erase_to_end + at(3, 10) + "Organ" + erase_to_end,
       "         Organ", 15},
      {"ESC [ K", at(3, 1) + "abcdefgh" + at(3, 5) + "\x1B[K", "abcd", 5},
      {"ESC [ 1 K", at(3, 1) + "abcdefgh" + at(3, 5) + "\x1B[1K", "     fgh", 5},
      {"ESC [ 2 K", at(3, 1) + "abcdefgh" + at(3, 5) + "\x1B[2K", "", 5},
      {"from a right half", at(3, 1) + white_square + white_square + "z" + at(3, 4) + erase_to_end, "□", 4},
      {"up to a left half", at(3, 1) + white_square + white_square + "z" + at(3, 3) + "\x1B[1K", "    z", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    // The neighbours on rows 2 and 4 show that an erase stays within its row.
    feed(console, at(2, 1) + "above" + at(4, 1) + "below" + c.bytes);
    EXPECT_EQ(console.row_text(2), "above");
    EXPECT_EQ(console.row_text(3), c.row3);
    EXPECT_EQ(console.row_text(4), "below");
    EXPECT_EQ(console.cursor_row(), 3);
    EXPECT_EQ(console.cursor_column(), c.column);
  }
}

TEST(ConsoleTest, CursorVisibility) {
  // The cursor starts shown, so the last three cases prove that a sequence other than mode 5 with
  // '>' leaves it so.
  struct Case {
    std::string bytes;
    bool shown;
  } cases[] = {
      {"\x1B[>5h", false},
      {"\x1B[>5h\x1B[>5l", true},
      {"\x1B[>5l\x1B[>5h", false},
      {"\x1B[5h", true},    // no '>' : another mode
      {"\x1B[>1h", true},
      {"\x1B[?5h", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Console console;
    feed(console, c.bytes);
    EXPECT_EQ(console.cursor_shown(), c.shown);
    EXPECT_EQ(console.row_text(1), "");
    EXPECT_EQ(console.cursor_column(), 1);
  }
}

TEST(ConsoleTest, LineFeedPastBottomScrolls) {
  Console console;
  // Only the 25th line feed finds the cursor on the bottom row, so the screen scrolls once: L1 is
  // lost and L25 ends on row 24.
  for (int line = 1; line <= 25; ++line) feed(console, "L" + std::to_string(line) + "\n\r");
  EXPECT_EQ(console.row_text(1), "L2");
  EXPECT_EQ(console.row_text(24), "L25");
  EXPECT_EQ(console.row_text(25), "");
  EXPECT_EQ(console.cursor_row(), 25);

  feed(console, at(25, 3) + "x\n");  // LF keeps the column
  EXPECT_EQ(console.row_text(23), "L25");
  EXPECT_EQ(console.row_text(24), "  x");
  EXPECT_EQ(console.cursor_column(), 4);
}

TEST(ConsoleTest, WrapAfterColumn80) {
  Console console;
  // The wrap comes with the 80th character itself, not with the one after it.
  feed(console, std::string(80, 'x'));
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_column(), 1);
  feed(console, "y");
  EXPECT_EQ(console.row_text(1), std::string(80, 'x'));
  EXPECT_EQ(console.row_text(2), "y");

  feed(console, at(1, 1) + "top" + at(25, 80) + "z");  // last cell scrolls at once
  // "top" was written over row 1 and left the screen with the scroll, which brought "y" up from
  // row 2.
  EXPECT_EQ(console.row_text(1), "y");
  EXPECT_EQ(console.row_text(24), std::string(79, ' ') + "z");
  EXPECT_EQ(console.cursor_row(), 25);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST(ConsoleTest, ControlBytes) {
  // Tab stops are columns 1, 9, 17 and so on. A tab on a stop goes to the next one; from 75 the
  // next would be 81, so it stops at 80. Backspace stops at column 1 and does not go up a row.
  struct Case {
    int from, column;
    std::string bytes;
  } cases[] = {
      {1, 9, "\t"}, {8, 9, "\t"}, {9, 17, "\t"}, {75, 80, "\t"}, {80, 80, "\t"},
      {5, 4, "\b"}, {1, 1, "\b"}, {40, 1, "\r"},
      {5, 5, bytes_of_hex("00 07 0C 1A 1F 7F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes) + " from " + std::to_string(c.from));
    Console console;
    feed(console, at(3, c.from) + c.bytes);
    EXPECT_EQ(console.cursor_row(), 3);
    EXPECT_EQ(console.cursor_column(), c.column);
    EXPECT_EQ(console.screen_text(), std::string(24, '\n'));
  }
}

TEST(ConsoleTest, SingleBytes) {
  struct Case {
    std::string bytes, row1;
  } cases[] = {
      {bytes_of_hex("5C 7E 20 41"), "\\~ A"},
      {bytes_of_hex("A1 B1 DF"), "｡ｱﾟ"},
      {bytes_of_hex("BF C5 CA DF AF C4 DE"), "ｿﾅﾊﾟｯﾄﾞ"},
      {bytes_of_hex("80 A0 FD FE FF"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row1);
    Console console;
    // The bar shows where the text ends, as row_text drops trailing blanks.
    feed(console, c.bytes + "|");
    EXPECT_EQ(console.row_text(1), c.row1 + "|");
    // Each byte takes one column, whatever the length of its UTF-8 text: four bytes and the bar
    // leave the cursor in column 6.
    EXPECT_EQ(console.cursor_column(), static_cast<int>(c.bytes.size()) + 2);
  }
}

TEST(ConsoleTest, LeadByteWithoutTrail) {
  // A lead byte whose successor cannot be a trail byte becomes one replacement character, one
  // column wide, and the successor is then handled in its own right: 81 20 41 fills three columns,
  // while DEL adds none. EB 40 is a well-formed pair, so its single replacement character keeps
  // two columns and D lands in column 3.
  struct Case {
    std::string name, bytes, row1;
    int row, column;
  } cases[] = {
      {"then space", bytes_of_hex("81 20 41"), std::string(kFFFD) + " A", 1, 4},
      {"then DEL", bytes_of_hex("E0 7F"), kFFFD, 1, 2},
      {"then 0xFD", bytes_of_hex("FC FD"), std::string(kFFFD) + kFFFD, 1, 3},
      {"then a digit", bytes_of_hex("9F 31"), std::string(kFFFD) + "1", 1, 3},
      {"then CR LF", bytes_of_hex("81 0D 0A") + "B", kFFFD, 2, 2},
      {"then ESC", bytes_of_hex("81 1B 5B 32 4A"), "", 1, 1},
      {"then ESC of a placement", bytes_of_hex("81") + at(1, 5) + "C", std::string(kFFFD) + "   C", 1, 6},
      {"pair CP932 lacks", bytes_of_hex("EB 40") + "D", std::string(kFFFD) + "D", 1, 4},  // still two wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    feed(console, c.bytes);
    EXPECT_EQ(console.row_text(1), c.row1);
    EXPECT_EQ(console.cursor_row(), c.row);
    EXPECT_EQ(console.cursor_column(), c.column);
  }
}

TEST(ConsoleTest, OtherEscapeSequencesAreIgnored) {
  // An ignored sequence is still consumed up to its final byte, so none of it is printed. The
  // literal before "7C" is split because the hex escape would otherwise take in those digits too.
  struct Case {
    std::string bytes, row1;
  } cases[] = {
      {"\x1B[1m\x1B[0;37mA", "A"},
      {"ab\x1B[1J\x1B[>2J\x1B[0J", "ab"},  // only ESC [ 2 J clears
      {"\x1B*B", "B"},                     // ESC and one byte
      {"\x1B" "7C", "C"},
      {"\x1B[1:2HD", "D"},                 // malformed: no move
      {"\x1B[5\rE", "E"},                  // cut off by a control byte, which still acts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Console console;
    feed(console, c.bytes);
    EXPECT_EQ(console.row_text(1), c.row1);
    EXPECT_EQ(console.cursor_row(), 1);
    EXPECT_EQ(console.cursor_column(), static_cast<int>(c.row1.size()) + 1);
  }
}

TEST(ConsoleTest, ForgettingTheLogKeepsCellsCursorAndAHalfReadSequence) {
  Console console;
  // Cut after a Shift-JIS lead byte, and again inside a cursor placement.
  feed(console, "A\x81");
  // Only the log is emptied; the pending 0x81 must survive to pair with the 0xA0 that comes next.
  console.forget_bytes();
  feed(console, "\xA0\x1B[ 2;");
  console.forget_bytes();
  feed(console, "  5HB");
  EXPECT_EQ(std::string(console.bytes().begin(), console.bytes().end()), "  5HB");
  // The total goes on across both calls of forget_bytes: 2 + 6 + 5 bytes.
  EXPECT_EQ(console.bytes_put(), 13u);
  EXPECT_EQ(console.row_text(1), "A\xE2\x96\xA1");  // a white square
  EXPECT_EQ(console.row_text(2), "    B");
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_column(), 6);
}

}  // namespace
}  // namespace pc98
