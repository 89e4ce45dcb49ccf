// Where the terminal's keys lie on the PC-98 keyboard, as the kitty keyboard protocol reports
// them: the PC-98 scan code of the key in the same place (as live/key_positions.h places the
// keys that X11 and evdev name), -1 for no PC-98 key there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace player {

// The kitty keyboard protocol reports the layout's character of a text key (unshifted); the
// characters stand for positions as the layout places them. A terminal that reports alternate
// keys also gives the character of the US layout's key in the same place, whatever the layout:
// that one is looked up as Layout::us.
enum class Layout { us, uk, de, fr, jis };
int scan_code_of_character(uint32_t character, Layout layout);

// The layouts, one entry each: the name --layout takes, the name shown, and the locales whose
// keyboards have it.
struct LayoutName {
  Layout layout;
  const char* name;     // "de"
  const char* shown;    // "German"
  const char* locales;  // the start of each locale's name, between spaces: "de_DE de_AT"
};
extern const LayoutName layout_names[];
extern const size_t layout_name_count;
// The entry of a layout by the name --layout takes, or nullptr.
const LayoutName* layout_named(const char* name);
const char* shown_name(Layout layout);
// The layout of the keyboards of a locale ("de_DE.UTF-8"); US for the others.
Layout layout_of_locale(const char* locale);

// The protocol's other keys: its functional key numbers (CSI number u), the CSI number ~ keys and
// the CSI 1 letter keys, as kitty_keys.h names them.
int scan_code_of_functional_key(uint32_t key);

}  // namespace player
