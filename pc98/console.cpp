/*
 * Interprets a program's console bytes and keeps the resulting screen as a grid of cells. Each
 * byte is logged, then goes through a four-state machine: plain text, the second byte of a
 * double-byte character, the byte after ESC, and the parameters of an ESC [ sequence. Text ends in
 * a cell write that moves the cursor, wraps and scrolls; a finished sequence moves the cursor,
 * erases cells or switches the cursor's visibility. The state lives between calls, so a character
 * or sequence may arrive split over several puts.
 */
#include "pc98/console.h"

#include <iconv.h>

#include <algorithm>

namespace pc98 {
namespace {

const char replacement_character[] = "\xEF\xBF\xBD";  // U+FFFD

// The gap between the two ranges is where the one-byte half-width katakana lie, 0xA1 to 0xDF.
bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Stops at three bytes, so c must be below 0x10000. U+FF61 becomes EF BD A1.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Double-byte characters go through glibc's CP932 table so the console
// shows what a Japanese Windows/DOS code page would, NEC extensions included.
std::string decode_cp932(uint8_t lead, uint8_t trail) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return replacement_character;
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[16];
  char* in_p = in;
  char* out_p = out;
  size_t in_left = sizeof in, out_left = sizeof out;
  size_t done = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  // Unknown pairs, leftover input and empty output all yield the replacement, so the left cell is
  // never without text.
  if (done == static_cast<size_t>(-1) || in_left != 0 || out_p == out) return replacement_character;
  return std::string(out, out_p);
}

// ESC [ parameters: an optional private marker ('<' '=' '>' '?') in front,
// then numbers separated by ';'. Spaces are ignored, since the program pads
// numbers with spaces. A missing number is stored as 0. Returns false for
// anything else (':' or a marker after the front), so the sequence is ignored.
bool parse_parameters(const std::string& raw, char& marker, std::vector<int>& numbers) {
  marker = 0;
  // One number is there from the start, so the caller may read numbers[0] even when raw is empty;
  // "12;" gives 12 and 0.
  numbers.assign(1, 0);
  bool at_front = true;
  for (char c : raw) {
    if (c == ' ') continue;
    if (c >= '<' && c <= '?') {
      if (!at_front) return false;
      marker = c;
    } else if (c >= '0' && c <= '9') {
      // Capped after each digit, so a long run of digits cannot overflow int.
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      numbers.push_back(0);
    } else {
      return false;
    }
    at_front = false;
  }
  return true;
}

}  // namespace

Console::Console() : cells_(rows * columns) {}

const std::vector<uint8_t>& Console::bytes() const { return log_; }
uint64_t Console::bytes_put() const { return forgotten_ + log_.size(); }

void Console::forget_bytes() {
  forgotten_ += log_.size();
  log_.clear();
}

int Console::cursor_row() const { return row_; }
int Console::cursor_column() const { return column_; }
bool Console::cursor_shown() const { return shown_; }

std::string Console::row_text(int row) const {
  std::string s;
  if (row < 1 || row > rows) return s;
  for (int c = 0; c < columns; ++c) s += cells_[(row - 1) * columns + c].text;
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Row and column are not checked here, so the caller must keep them on the screen.
const std::string& Console::cell_text(int row, int column) const {
  return cells_[(row - 1) * columns + (column - 1)].text;
}

std::string Console::screen_text() const {
  std::string s;
  for (int r = 1; r <= rows; ++r) s += row_text(r) + (r < rows ? "\n" : "");
  return s;
}

void Console::put(uint8_t byte) {
  log_.push_back(byte);
  handle(byte);
}

void Console::handle(uint8_t byte) {
  switch (state_) {
    case State::Text:
      handle_text(byte);
      return;
    case State::Lead:
      // Reset first, because handle_text may itself start a new lead or escape for a byte that
      // broke the pair.
      state_ = State::Text;
      if (is_trail(byte)) {
        write_double(lead_, byte);
      } else {
        // A broken pair: the lead stands alone and this byte starts afresh.
        write_single(replacement_character);
        handle_text(byte);
      }
      return;
    case State::Escape:
      if (byte == '[') {
        parameters_.clear();
        state_ = State::Sequence;
      } else {
        state_ = State::Text;  // two-byte ESC sequence, ignored
      }
      return;
    case State::Sequence:
      if (byte >= 0x20 && byte <= 0x3F) {
        parameters_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Text;
        finish_sequence(byte);
      } else {
        // Not part of any sequence: drop what was read and treat the byte
        // as ordinary output, so a cut-off sequence cannot swallow text.
        state_ = State::Text;
        handle_text(byte);
      }
      return;
  }
}

void Console::handle_text(uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x7E) {
    write_single(std::string(1, static_cast<char>(byte)));
  } else if (byte >= 0xA1 && byte <= 0xDF) {
    write_single(utf8(0xFF61 + (byte - 0xA1)));  // half-width katakana
  } else if (is_lead(byte)) {
    lead_ = byte;
    state_ = State::Lead;
  } else if (byte >= 0x80) {
    write_single(replacement_character);  // 0x80, 0xA0, 0xFD..0xFF
  } else if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte == '\n') {
    next_row();
  } else if (byte == '\r') {
    column_ = 1;
  } else if (byte == '\b') {
    column_ = std::max(column_ - 1, 1);
  } else if (byte == '\t') {
    // Stops are at columns 9, 17 and so on: columns 1 to 8 go to 9, and from 73 on the cursor goes
    // no further than 80.
    column_ = std::min((column_ - 1) / 8 * 8 + 9, columns);
  }
  // Other control bytes and DEL do nothing.
}

void Console::finish_sequence(uint8_t final_byte) {
  char marker;
  std::vector<int> n;
  if (!parse_parameters(parameters_, marker, n)) return;
  if (marker == '>') {
    // Here h hides the cursor and l shows it.
    if (n.size() == 1 && n[0] == 5 && (final_byte == 'h' || final_byte == 'l')) {
      shown_ = final_byte == 'l';
    }
    return;
  }
  if (marker != 0) return;
  // For the moves a missing or zero number means one step; J and K look at n[0] itself, where 0
  // differs from 1.
  const int count = std::max(n[0], 1);
  switch (final_byte) {
    case 'J':
      if (n[0] == 2) {
        for (Cell& c : cells_) c = Cell();
        row_ = column_ = 1;
      }
      break;
    case 'K':
      if (n[0] == 0) erase(row_, column_, columns);
      if (n[0] == 1) erase(row_, 1, column_);
      if (n[0] == 2) erase(row_, 1, columns);
      break;
    case 'H':
    case 'f':
      row_ = std::clamp(n[0], 1, rows);
      column_ = std::clamp(n.size() > 1 ? n[1] : 0, 1, columns);
      break;
    case 'A': row_ = std::max(row_ - count, 1); break;
    case 'B': row_ = std::min(row_ + count, rows); break;
    case 'C': column_ = std::min(column_ + count, columns); break;
    case 'D': column_ = std::max(column_ - count, 1); break;
    default: break;
  }
}

Console::Cell& Console::cell(int row, int column) {
  return cells_[(row - 1) * columns + (column - 1)];
}

void Console::blank(int row, int column) {
  Cell& c = cell(row, column);
  // Half a double-byte character must not stay behind, or a row would show text whose other half
  // is gone.
  if (c.half == Half::Left && column < columns) cell(row, column + 1) = Cell();
  if (c.half == Half::Right && column > 1) cell(row, column - 1) = Cell();
  c = Cell();
}

void Console::erase(int row, int first, int last) {
  for (int c = first; c <= last; ++c) blank(row, c);
}

void Console::write_single(const std::string& text) {
  blank(row_, column_);
  cell(row_, column_).text = text;
  advance();
}

void Console::write_double(uint8_t lead, uint8_t trail) {
  if (column_ == columns) {  // never split across rows
    column_ = 1;
    next_row();
  }
  // Both cells are cleared before writing, since each may hold half of a different character whose
  // partner lies outside this pair.
  blank(row_, column_);
  blank(row_, column_ + 1);
  cell(row_, column_) = Cell{decode_cp932(lead, trail), Half::Left};
  cell(row_, column_ + 1) = Cell{"", Half::Right};
  advance();
  advance();
}

// The wrap comes at once: a character in column 80 of row 25 scrolls the screen before the next
// byte arrives.
void Console::advance() {
  if (column_ < columns) {
    ++column_;
  } else {
    column_ = 1;
    next_row();
  }
}

void Console::next_row() {
  if (row_ < rows) {
    ++row_;
    return;
  }
  // Dropping the first 80 cells moves each row up by one, and the resize adds a blank row 25; the
  // cursor row stays 25.
  cells_.erase(cells_.begin(), cells_.begin() + columns);
  cells_.resize(rows * columns);
}

}  // namespace pc98
