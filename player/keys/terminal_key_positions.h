// Where the terminal's keys lie on the PC-98 keyboard, as the kitty keyboard protocol reports
// them: the PC-98 scan code of the key in the same place (as live/key_positions.h places the
// keys that X11 and evdev name), -1 for no PC-98 key there.
#pragma once

#include <cstdint>

namespace host {

// The kitty keyboard protocol reports the layout's character of a text key (unshifted); the
// characters stand for positions as the layout places them.
enum class Layout { us, jis };
int scan_code_of_character(uint32_t character, Layout layout);

// The protocol's other keys: its functional key numbers (CSI number u), the CSI number ~ keys and
// the CSI 1 letter keys, as kitty_keys.h names them.
int scan_code_of_functional_key(uint32_t key);

}  // namespace host
