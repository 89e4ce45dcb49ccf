/*
 * Keeps a copy of the text last drawn in each console cell and turns the differences into one
 * string of terminal sequences. The copy is updated as the string is built, before anything is
 * sent, so a caller that loses those bytes has to call resize() to have the picture drawn whole.
 */
#include "player/terminal/screen_painter.h"

#include <algorithm>

#include "player/terminal/outside_text.h"

namespace player {
namespace {

const char unknown[] = "\x01";

std::string locate(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

void ScreenPainter::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // Sized by the console, not the terminal, so a cell's index is the same at any window size.
  drawn_.assign(static_cast<size_t>(pc98::Console::rows * pc98::Console::columns), unknown);
  console_bytes_ = static_cast<uint64_t>(-1);
  status_drawn_ = false;
  cursor_shown_ = -1;
}

std::string ScreenPainter::paint(const pc98::Console& console, const std::string& status) {
  if (drawn_.empty()) resize(rows_, columns_);
  const bool status_fits = rows_ > 10;
  if (console.bytes_put() == console_bytes_ && (status == status_ || !status_fits)) return "";
  console_bytes_ = console.bytes_put();

  // The console's rows, less the terminal's last row when that holds the player's line. The
  // program's own screen is rows 1 to 10.
  const int console_rows = std::min(pc98::Console::rows, status_fits ? rows_ - 1 : rows_);
  const int console_columns = std::min(pc98::Console::columns, columns_);
  std::string out;
  int at_row = 0, at_column = 0;  // where the terminal's cursor stands; 0: not known
  for (int row = 1; row <= console_rows; ++row) {
    for (int column = 1; column <= console_columns; ++column) {
      const std::string& text = console.cell_text(row, column);
      std::string& shown = drawn_[static_cast<size_t>((row - 1) * pc98::Console::columns + column - 1)];
      if (text == shown) continue;
      shown = text;
      if (text.empty()) continue;  // the right half of a double-byte character
      const bool wide = column < pc98::Console::columns && console.cell_text(row, column + 1).empty();
      if (wide) {
        if (column + 1 > console_columns) {
          // Marked not known, so the cell still differs at the next picture and is tried again.
          shown = unknown;
          continue;  // half a character cannot be drawn
        }
        // The cursor may end one or two columns on, depending on the terminal, so its place is
        // forgotten and the next cell drawn gets its own locate().
        out += locate(row, column + 1) + " " + locate(row, column) + text;
        at_row = 0;
        continue;
      }
      // Neighbouring changed cells need one locate(): after column 5 the cursor already stands at
      // 6.
      if (at_row != row || at_column != column) out += locate(row, column);
      out += text;
      at_row = row;
      at_column = column + 1;
    }
  }
  if (status_fits && (!status_drawn_ || status != status_)) {
    out += locate(rows_, 1) + "\x1b[7m" + cut_to_columns(status, columns_) +
           "\x1b[0m\x1b[K";
    status_ = status;
    status_drawn_ = true;
  }
  const int shown = console.cursor_shown() ? 1 : 0;
  // Placed last, since drawing the cells and the status line moved the cursor.
  if (shown) out += locate(console.cursor_row(), console.cursor_column());
  if (shown != cursor_shown_) out += shown ? "\x1b[?25h" : "\x1b[?25l";
  cursor_shown_ = shown;
  return out;
}

}  // namespace player
