// Draws the PC-98 console on a UTF-8 terminal, cell by cell, only what changed since the last
// picture: no clearing, so nothing flickers. A double-byte character takes two columns on the
// PC-98; a terminal may draw some of them (the key squares) one column wide, so the column after
// one is blanked first and every character after one is placed anew: the picture stands the
// same on either kind of terminal. The cursor follows the console's: shown or hidden, and where.
#pragma once

#include <string>
#include <vector>

#include "pc98/console.h"

namespace player {

class ScreenPainter {
 public:
  // The terminal's size; whatever lies beyond it is not drawn. Forgets what stands on the
  // terminal, so the next picture is drawn whole (after the caller cleared the screen).
  void resize(int rows, int columns);
  // The bytes that bring the terminal from the last picture to this one; empty when the console
  // has not changed. status is the player's own line, drawn on the terminal's last row when the
  // console's rows leave room for it, cut to the terminal's width (a wrapped line would scroll
  // the picture).
  std::string paint(const pc98::Console& console, const std::string& status);

 private:
  int rows_ = 24, columns_ = 80;
  std::vector<std::string> drawn_;  // by cell, what the terminal shows; "\x01": not known
  uint64_t console_bytes_ = static_cast<uint64_t>(-1);  // bytes put on the console when drawn
  std::string status_;
  bool status_drawn_ = false;
  int cursor_shown_ = -1;  // -1: not known
};

}  // namespace player
