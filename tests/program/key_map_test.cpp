// The key map's playing areas have the shape of a piano: checked as a property of the table
// rather than against a second copy of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyboard/key_map.h"

namespace {

bool is_sharp(int note) {
  const int pitch = note % 12;
  return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// One playing area: a row of white keys and the row above it, each a run of scan codes from its
// left. The rows are staggered: black key j lies to the left of white key j + black_shift.
struct Area {
  const char* name;
  int white_first, white_count;
  int black_first, black_count;
  int black_shift;
  int lowest, highest;  // the area's notes
};

const Area areas[] = {
    // Z.._ white, A..] black above them; A lies left of Z.
    {"lower", 0x29, 11, 0x1D, 12, 0, 56, 75},
    // TAB..[ white, 1..YEN black above them; 1 lies right of TAB.
    {"upper", 0x0F, 13, 0x01, 13, 1, 65, 87},
};

TEST(KeyMap, EachPlayingAreaHasThePianosShape) {
  std::vector<bool> in_an_area(64, false);
  for (const Area& area : areas) {
    std::vector<int> notes;
    for (int i = 0; i < area.white_count; ++i) {
      const int note = key_map[area.white_first + i];
      in_an_area[area.white_first + i] = true;
      notes.push_back(note);
      EXPECT_FALSE(is_sharp(note)) << area.name << " white key " << i << " is note " << note;
      if (i > 0) {
        const int step = note - key_map[area.white_first + i - 1];
        EXPECT_TRUE(step == 1 || step == 2) << area.name << " white key " << i << ": a step of " << step;
        EXPECT_EQ(step == 1, !is_sharp(note - 1)) << area.name << " white key " << i;
      }
    }
    // A black key where the white keys on its two sides are a whole tone apart, holding the
    // sharp between them; a blank between E and F and between B and C.
    for (int j = 0; j < area.black_count; ++j) {
      const int right = j + area.black_shift, left = right - 1;
      const int expected = right < area.white_count
                               ? (is_sharp(key_map[area.white_first + right] - 1) ? key_map[area.white_first + right] - 1 : 0)
                               : (is_sharp(key_map[area.white_first + left] + 1) ? key_map[area.white_first + left] + 1 : 0);
      const int entry = key_map[area.black_first + j];
      in_an_area[area.black_first + j] = true;
      EXPECT_EQ(entry, expected) << area.name << " black key " << j;
      if (entry != 0) notes.push_back(entry);
    }
    EXPECT_EQ(*std::min_element(notes.begin(), notes.end()), area.lowest) << area.name;
    EXPECT_EQ(*std::max_element(notes.begin(), notes.end()), area.highest) << area.name;
  }
  // No other key plays a note.
  for (int scan_code = 0; scan_code < 64; ++scan_code) {
    if (in_an_area[scan_code]) continue;
    const int code = key_map[scan_code];
    EXPECT_TRUE(code == 0 || code >= KC_VELOCITY_DOWN) << "scan code " << scan_code << " plays " << code;
  }
}

}  // namespace
