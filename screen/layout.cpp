#include "screen/layout.h"

#include "lifecycle/performance_state.h"
#include "lifecycle/tone_names.h"
#include "platform/services.h"
#include "screen/console.h"

// Texts are Shift-JIS; the program's own line end is LF CR. The squares are two columns wide:
// \x81\xA0 is the white square, \x81\xA1 the black one.
#define WHITE "\x81\xA0"
#define BLACK "\x81\xA1"

const char exit_text[] = "\x1B[>5l\x1B[2J";

namespace {

const char start_text[] = "\x1B[2J\x1B[>5h";

// Row 1 to row 10 as drawn at start; the fields stay blank until filled.
//
//   row  8:   ##  ##  ###  ##  ###  ##      black keys G#3 .. D#6
//   row  9:    ##################           white keys A3 .. D6
//   row 10:        C4            C5            C6
const char* const screen_texts[] = {
    "SONAPAD.EXE   Ver 1.4 + 1.0     By Oru & Fena  Aug 16 1994\n\r\n\r",
    "MIDI CH   :\n\r",
    "PROG#     :\n\r",
    "Tone Name :\n\r",
    "Velocity  :\n\r\n\r",
    "  " WHITE WHITE "  " WHITE WHITE "  " WHITE WHITE WHITE "  " WHITE WHITE "  " WHITE WHITE
    WHITE "  " WHITE WHITE "\n\r",
    "   " WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE WHITE
    WHITE WHITE WHITE WHITE " \n\r",
    "       C             C             C    \n\r",
};

const char white_square[] = WHITE;
const char black_square[] = BLACK;

// The character at index i stands for octave i - 1.
const char octave_digits[] = "-0123456789+";

const uint8_t field_column = 12;
const uint8_t channel_row = 3;
const uint8_t program_row = 4;
const uint8_t tone_name_row = 5;
const uint8_t velocity_row = 6;
const uint8_t octave_row = 10;
const char erase_to_end_of_row[] = "\x1B[0K";

void put_octave_digit(uint8_t column, int16_t index) {
  con_locate(octave_row, column);
  con_putc(static_cast<uint8_t>(octave_digits[index]));
}

}  // namespace

void draw_screen() {
  con_puts(start_text);
  for (const char* text : screen_texts) con_puts(text);
}

void show_channel() {
  con_locate(channel_row, field_column);
  con_put3(static_cast<uint8_t>(performance.channel + 1));
}

void show_program() {
  con_locate(program_row, field_column);
  con_put3(static_cast<uint8_t>(performance.program + 1));
  con_locate(tone_name_row, field_column);
  // Erase first, so that nothing of a longer name shown before stays behind a shorter one.
  con_puts(erase_to_end_of_row);
  con_puts(tone_names[performance.program]);
}

void show_velocity() {
  con_locate(velocity_row, field_column);
  con_put3(static_cast<uint8_t>(performance.velocity));
}

void draw_octave_labels(int16_t octave_shift) {
  // Each digit is the octave that the C square above it sounds, note 60 counting as octave 4.
  put_octave_digit(9, static_cast<int16_t>(5 + octave_shift));
  put_octave_digit(23, static_cast<int16_t>(6 + octave_shift));
  put_octave_digit(37, static_cast<int16_t>(7 + octave_shift));
}

void draw_key(int8_t note, uint8_t lit) {
  // Each octave takes 14 columns: white keys every two columns on row 9, each black key on row 8
  // one column right of the white key it follows.
  const int16_t pitch_class = note % 12;
  const int16_t octave = note / 12;
  const bool black = pitch_class == 1 || pitch_class == 3 || pitch_class == 6 ||
                     pitch_class == 8 || pitch_class == 10;
  int16_t column = static_cast<int16_t>(14 * octave + pitch_class - 62);
  if (pitch_class > 4) ++column;
  con_locate(black ? 8 : 9, static_cast<uint8_t>(column));
  con_puts(lit ? black_square : white_square);
}
