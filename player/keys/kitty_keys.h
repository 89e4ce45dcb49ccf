// The terminal's side of the kitty keyboard protocol: the bytes a terminal sends once the
// program has pushed the flags 15 (disambiguate, report event types, report alternate keys,
// report all keys as escape codes), read into key events. Also the replies and focus reports
// that share the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {
namespace kitty {

// Key numbers: CSI number u keys as the protocol numbers them (text keys are their unshifted
// character), CSI number ~ keys as tilde_key + number, CSI 1 letter keys as letter_key + letter.
const uint32_t tilde_key = 0x110000;
const uint32_t letter_key = 0x120000;

const uint32_t escape = 27, enter = 13, tab = 9, backspace = 127;
const uint32_t insert = tilde_key + 2, delete_key = tilde_key + 3, page_up = tilde_key + 5,
               page_down = tilde_key + 6, home_tilde = tilde_key + 7, end_tilde = tilde_key + 8;
const uint32_t f1_tilde = tilde_key + 11, f2_tilde = tilde_key + 12, f3_tilde = tilde_key + 13,
               f4_tilde = tilde_key + 14, f5_tilde = tilde_key + 15, f6_tilde = tilde_key + 17,
               f7_tilde = tilde_key + 18, f8_tilde = tilde_key + 19, f9_tilde = tilde_key + 20,
               f10_tilde = tilde_key + 21;
const uint32_t up = letter_key + 'A', down = letter_key + 'B', right = letter_key + 'C',
               left = letter_key + 'D', home = letter_key + 'H', end = letter_key + 'F',
               f1 = letter_key + 'P', f2 = letter_key + 'Q', f4 = letter_key + 'S';
const uint32_t caps_lock = 57358, pause = 57362;
const uint32_t kp_0 = 57399, kp_1 = 57400, kp_2 = 57401, kp_3 = 57402, kp_4 = 57403,
               kp_5 = 57404, kp_6 = 57405, kp_7 = 57406, kp_8 = 57407, kp_9 = 57408,
               kp_decimal = 57409, kp_divide = 57410, kp_multiply = 57411, kp_subtract = 57412,
               kp_add = 57413, kp_equal = 57415;
const uint32_t left_shift = 57441, left_control = 57442, left_alt = 57443, right_shift = 57447,
               right_control = 57448, right_alt = 57449;

struct Event {
  enum class Kind { press, repeat, release, focus_in, focus_out, flags_reply, device_attributes };
  Kind kind;
  uint32_t key = 0;  // press, repeat, release
  // The key of the US layout in the same place (the protocol's base layout key), where the
  // terminal reports it: it tells the key's place whatever the layout. 0: not reported.
  uint32_t base_key = 0;
};

// Reads the stream piece by piece; a sequence cut between two reads is finished by the next.
// Bytes outside escape sequences, and sequences of other kinds, give nothing.
class Reader {
 public:
  void feed(const uint8_t* bytes, size_t count, std::vector<Event>& events);

 private:
  void finish(uint8_t final_byte, std::vector<Event>& events);

  enum class State { text, escape, sequence } state_ = State::text;
  std::string parameters_;
};

// The sequences the player writes.
const char push_flags[] = "\x1b[>15u";
const char pop_flags[] = "\x1b[<u";
const char query_flags[] = "\x1b[?u";

}  // namespace kitty
}  // namespace player
