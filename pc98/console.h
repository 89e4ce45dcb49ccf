#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

// The PC-98 text console as MS-DOS shows it: 80 columns, 25 rows, Shift-JIS.
// Bytes go in one at a time, exactly as the program writes them; tests read
// back the cursor and the text of each row.
class Console {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;

  Console();                                  // all cells blank, cursor at row 1 column 1, shown
  void put(uint8_t byte);                     // one byte of console output
  const std::vector<uint8_t>& bytes() const;  // every byte ever put, in order (raw log)
  // For a console that runs for hours: the raw log is emptied, while the cells, the cursor and a
  // sequence half read stay; bytes_put() still counts every byte ever put.
  void forget_bytes();
  uint64_t bytes_put() const;
  int cursor_row() const;                     // 1..25
  int cursor_column() const;                  // 1..80
  bool cursor_shown() const;
  std::string row_text(int row) const;        // row 1..25 as UTF-8, trailing spaces removed
  std::string screen_text() const;            // rows 1..25 joined by '\n' (for test messages)
  // The UTF-8 text of one cell (row 1..25, column 1..80): a double-byte character stands in the
  // cell of its left half, and the cell of its right half holds the empty text.
  const std::string& cell_text(int row, int column) const;

 private:
  // A double-byte character fills two cells: Left holds its text, Right
  // holds nothing, so each character is rendered once.
  enum class Half : uint8_t { Single, Left, Right };
  struct Cell {
    std::string text = " ";  // UTF-8
    Half half = Half::Single;
  };
  enum class State : uint8_t { Text, Lead, Escape, Sequence };

  void handle(uint8_t byte);
  void handle_text(uint8_t byte);
  void finish_sequence(uint8_t final_byte);
  void write_single(const std::string& text);
  void write_double(uint8_t lead, uint8_t trail);
  void blank(int row, int column);      // also blanks the other half of a double
  void erase(int row, int first, int last);
  void advance();                       // cursor one column on, wrapping after column 80
  void next_row();                      // cursor down, scrolling past row 25
  Cell& cell(int row, int column);

  std::vector<uint8_t> log_;
  uint64_t forgotten_ = 0;    // bytes put before the log was last emptied
  std::vector<Cell> cells_;  // rows * columns, row-major
  int row_ = 1;
  int column_ = 1;
  bool shown_ = true;
  State state_ = State::Text;
  uint8_t lead_ = 0;          // pending Shift-JIS lead byte
  std::string parameters_;    // parameter bytes of the ESC [ sequence being read
};

}  // namespace pc98
