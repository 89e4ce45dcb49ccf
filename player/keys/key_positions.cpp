#include "player/keys/key_positions.h"

#include <linux/input-event-codes.h>

#include <cstring>

#include "player/keys/kitty_keys.h"

namespace host {
namespace {

struct Place {
  const char* name;
  int scan_code;
};

// The main block, by XKB name, and the PC-98 key in the same place:
//
//  ESC  AE01 AE02 ... AE10 AE11 AE12 AE13 BKSP     ESC  1 2 .. 0 - ^ ¥ BS
//  TAB  AD01 AD02 ... AD10 AD11 AD12  RTRN         TAB  Q W .. P @ [  RETURN
//  CAPS  AC01 AC02 ... AC10 AC11 BKSL              CAPS  A S .. ; : ]
//  LFSH   AB01 AB02 ... AB10 AB11   RTSH           SHIFT  Z X .. / _  SHIFT
//  LCTL LALT MUHE SPCE HENK HKTG RALT RCTL         CTRL GRPH NFER SPACE XFER KANA GRPH CTRL
//
// Only a JIS keyboard has AE13 and AB11 (¥ and _); the backslash key of a US keyboard, and the
// key left of Enter on an ISO one, is BKSL. TLDE (left of 1) sits where the PC-98 has ESC, but
// ends nothing here: only the host's Escape key does. Enter is the PC-98's ¥ (D#6), which the
// PC-98's RETURN (nothing in the program) would be: every keyboard has it, at the end of the
// upper playing area, so every keyboard plays all 32 notes.
const Place xkb_places[] = {
    {"ESC", 0x00},  {"AE01", 0x01}, {"AE02", 0x02}, {"AE03", 0x03}, {"AE04", 0x04},
    {"AE05", 0x05}, {"AE06", 0x06}, {"AE07", 0x07}, {"AE08", 0x08}, {"AE09", 0x09},
    {"AE10", 0x0A}, {"AE11", 0x0B}, {"AE12", 0x0C}, {"AE13", 0x0D}, {"BKSP", 0x0E},
    {"TAB", 0x0F},  {"AD01", 0x10}, {"AD02", 0x11}, {"AD03", 0x12}, {"AD04", 0x13},
    {"AD05", 0x14}, {"AD06", 0x15}, {"AD07", 0x16}, {"AD08", 0x17}, {"AD09", 0x18},
    {"AD10", 0x19}, {"AD11", 0x1A}, {"AD12", 0x1B}, {"RTRN", 0x0D}, {"AC01", 0x1D},
    {"AC02", 0x1E}, {"AC03", 0x1F}, {"AC04", 0x20}, {"AC05", 0x21}, {"AC06", 0x22},
    {"AC07", 0x23}, {"AC08", 0x24}, {"AC09", 0x25}, {"AC10", 0x26}, {"AC11", 0x27},
    {"BKSL", 0x28}, {"AC12", 0x28}, {"AB01", 0x29}, {"AB02", 0x2A}, {"AB03", 0x2B},
    {"AB04", 0x2C}, {"AB05", 0x2D}, {"AB06", 0x2E}, {"AB07", 0x2F}, {"AB08", 0x30},
    {"AB09", 0x31}, {"AB10", 0x32}, {"AB11", 0x33}, {"SPCE", 0x34}, {"HENK", 0x35},
    // The PC-98's ROLL UP turns the page forward, as Page Down does.
    {"PGDN", 0x36}, {"PGUP", 0x37}, {"INS", 0x38},  {"DELE", 0x39}, {"UP", 0x3A},
    {"LEFT", 0x3B}, {"RGHT", 0x3C}, {"DOWN", 0x3D}, {"HOME", 0x3E}, {"END", 0x3F},
    // Keypad: - / 7 8 9 * 4 5 6 + 1 2 3 = 0 , .
    {"KPSU", 0x40}, {"KPDV", 0x41}, {"KP7", 0x42},  {"KP8", 0x43},  {"KP9", 0x44},
    {"KPMU", 0x45}, {"KP4", 0x46},  {"KP5", 0x47},  {"KP6", 0x48},  {"KPAD", 0x49},
    {"KP1", 0x4A},  {"KP2", 0x4B},  {"KP3", 0x4C},  {"KPEQ", 0x4D}, {"KP0", 0x4E},
    {"KPDL", 0x50}, {"MUHE", 0x51}, {"PAUS", 0x60}, {"PRSC", 0x61},
    {"FK01", 0x62}, {"FK02", 0x63}, {"FK03", 0x64}, {"FK04", 0x65}, {"FK05", 0x66},
    {"FK06", 0x67}, {"FK07", 0x68}, {"FK08", 0x69}, {"FK09", 0x6A}, {"FK10", 0x6B},
    {"LFSH", 0x70}, {"RTSH", 0x70}, {"CAPS", 0x71}, {"HKTG", 0x72}, {"LALT", 0x73},
    {"RALT", 0x73}, {"LCTL", 0x74}, {"RCTL", 0x74},
};

struct LinuxKey {
  unsigned int code;
  const char* name;
};

// The kernel's key codes and the XKB names of the same keys (XKB's evdev key codes are the
// kernel's plus 8).
const LinuxKey linux_keys[] = {
    {KEY_ESC, "ESC"},          {KEY_1, "AE01"},           {KEY_2, "AE02"},
    {KEY_3, "AE03"},           {KEY_4, "AE04"},           {KEY_5, "AE05"},
    {KEY_6, "AE06"},           {KEY_7, "AE07"},           {KEY_8, "AE08"},
    {KEY_9, "AE09"},           {KEY_0, "AE10"},           {KEY_MINUS, "AE11"},
    {KEY_EQUAL, "AE12"},       {KEY_YEN, "AE13"},         {KEY_BACKSPACE, "BKSP"},
    {KEY_TAB, "TAB"},          {KEY_Q, "AD01"},           {KEY_W, "AD02"},
    {KEY_E, "AD03"},           {KEY_R, "AD04"},           {KEY_T, "AD05"},
    {KEY_Y, "AD06"},           {KEY_U, "AD07"},           {KEY_I, "AD08"},
    {KEY_O, "AD09"},           {KEY_P, "AD10"},           {KEY_LEFTBRACE, "AD11"},
    {KEY_RIGHTBRACE, "AD12"},  {KEY_ENTER, "RTRN"},       {KEY_A, "AC01"},
    {KEY_S, "AC02"},           {KEY_D, "AC03"},           {KEY_F, "AC04"},
    {KEY_G, "AC05"},           {KEY_H, "AC06"},           {KEY_J, "AC07"},
    {KEY_K, "AC08"},           {KEY_L, "AC09"},           {KEY_SEMICOLON, "AC10"},
    {KEY_APOSTROPHE, "AC11"},  {KEY_BACKSLASH, "BKSL"},   {KEY_Z, "AB01"},
    {KEY_X, "AB02"},           {KEY_C, "AB03"},           {KEY_V, "AB04"},
    {KEY_B, "AB05"},           {KEY_N, "AB06"},           {KEY_M, "AB07"},
    {KEY_COMMA, "AB08"},       {KEY_DOT, "AB09"},         {KEY_SLASH, "AB10"},
    {KEY_RO, "AB11"},          {KEY_SPACE, "SPCE"},       {KEY_HENKAN, "HENK"},
    {KEY_MUHENKAN, "MUHE"},    {KEY_KATAKANAHIRAGANA, "HKTG"},
    {KEY_PAGEDOWN, "PGDN"},    {KEY_PAGEUP, "PGUP"},      {KEY_INSERT, "INS"},
    {KEY_DELETE, "DELE"},      {KEY_UP, "UP"},            {KEY_LEFT, "LEFT"},
    {KEY_RIGHT, "RGHT"},       {KEY_DOWN, "DOWN"},        {KEY_HOME, "HOME"},
    {KEY_END, "END"},          {KEY_KPMINUS, "KPSU"},     {KEY_KPSLASH, "KPDV"},
    {KEY_KP7, "KP7"},          {KEY_KP8, "KP8"},          {KEY_KP9, "KP9"},
    {KEY_KPASTERISK, "KPMU"},  {KEY_KP4, "KP4"},          {KEY_KP5, "KP5"},
    {KEY_KP6, "KP6"},          {KEY_KPPLUS, "KPAD"},      {KEY_KP1, "KP1"},
    {KEY_KP2, "KP2"},          {KEY_KP3, "KP3"},          {KEY_KPEQUAL, "KPEQ"},
    {KEY_KP0, "KP0"},          {KEY_KPDOT, "KPDL"},       {KEY_PAUSE, "PAUS"},
    {KEY_SYSRQ, "PRSC"},       {KEY_F1, "FK01"},          {KEY_F2, "FK02"},
    {KEY_F3, "FK03"},          {KEY_F4, "FK04"},          {KEY_F5, "FK05"},
    {KEY_F6, "FK06"},          {KEY_F7, "FK07"},          {KEY_F8, "FK08"},
    {KEY_F9, "FK09"},          {KEY_F10, "FK10"},         {KEY_LEFTSHIFT, "LFSH"},
    {KEY_RIGHTSHIFT, "RTSH"},  {KEY_CAPSLOCK, "CAPS"},    {KEY_LEFTALT, "LALT"},
    {KEY_RIGHTALT, "RALT"},    {KEY_LEFTCTRL, "LCTL"},    {KEY_RIGHTCTRL, "RCTL"},
};

struct CharacterPlace {
  uint32_t character;
  int scan_code;
};

// The unshifted characters of the keys whose place is the same on most layouts; a layout's own
// table comes first, so that it can place a character elsewhere (Z on a German keyboard). ¥ is
// only ever on the JIS keyboard's YEN key.
const CharacterPlace common_characters[] = {
    {'1', 0x01}, {'2', 0x02}, {'3', 0x03}, {'4', 0x04}, {'5', 0x05}, {'6', 0x06}, {'7', 0x07},
    {'8', 0x08}, {'9', 0x09}, {'0', 0x0A}, {'-', 0x0B}, {'q', 0x10}, {'w', 0x11}, {'e', 0x12},
    {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16}, {'i', 0x17}, {'o', 0x18}, {'p', 0x19},
    {'a', 0x1D}, {'s', 0x1E}, {'d', 0x1F}, {'f', 0x20}, {'g', 0x21}, {'h', 0x22}, {'j', 0x23},
    {'k', 0x24}, {'l', 0x25}, {';', 0x26}, {'z', 0x29}, {'x', 0x2A}, {'c', 0x2B}, {'v', 0x2C},
    {'b', 0x2D}, {'n', 0x2E}, {'m', 0x2F}, {',', 0x30}, {'.', 0x31}, {'/', 0x32}, {' ', 0x34},
    {0xA5, 0x0D},
};

// Each layout's own characters, by the PC-98 key in their place (´ and ^ of the German and
// French layouts are dead keys, reported by their own character):
//
//  PC-98:  1 .. 0 - ^ ¥   Q .. P @ [   A .. ; : ]   Z X .. / _
//  US:     1 .. 0 - =     q .. p [ ]   a .. ; ' \   z x .. /
//  UK:     1 .. 0 - =     q .. p [ ]   a .. ; ' #   z x .. /
//  German: 1 .. 0 ß ´     q w e r t z .. p ü +   a .. ö ä #   y x .. . -
//  French: & é " ' ( - è _ ç à ) =   a z e .. p ^ $   q s .. m ù *   w x c v b n , ; : !
//  JIS:    1 .. 0 - ^ ¥   q .. p @ [   a .. ; : ]   z x .. / \ (the _ key)
const CharacterPlace us_characters[] = {
    {'=', 0x0C}, {'[', 0x1A}, {']', 0x1B}, {'\'', 0x27}, {'\\', 0x28},
};
const CharacterPlace uk_characters[] = {
    {'=', 0x0C}, {'[', 0x1A}, {']', 0x1B}, {'\'', 0x27}, {'#', 0x28},
};
const CharacterPlace german_characters[] = {
    {0xDF, 0x0B}, {0xB4, 0x0C}, {'z', 0x15}, {0xFC, 0x1A}, {'+', 0x1B}, {0xF6, 0x26},
    {0xE4, 0x27}, {'#', 0x28},  {'y', 0x29}, {'-', 0x32},
};
const CharacterPlace french_characters[] = {
    {'&', 0x01},  {0xE9, 0x02}, {'"', 0x03},  {'\'', 0x04}, {'(', 0x05}, {'-', 0x06},
    {0xE8, 0x07}, {'_', 0x08},  {0xE7, 0x09}, {0xE0, 0x0A}, {')', 0x0B}, {'=', 0x0C},
    {'a', 0x10},  {'z', 0x11},  {'^', 0x1A},  {'$', 0x1B},  {'q', 0x1D}, {'m', 0x26},
    {0xF9, 0x27}, {'*', 0x28},  {'w', 0x29},  {',', 0x2F},  {';', 0x30}, {':', 0x31},
    {'!', 0x32},
};
const CharacterPlace jis_characters[] = {
    {'^', 0x0C}, {'@', 0x1A}, {'[', 0x1B}, {':', 0x27}, {']', 0x28}, {'\\', 0x33},
};

struct LayoutCharacters {
  Layout layout;
  const CharacterPlace* characters;
  size_t count;
};

template <size_t n>
constexpr LayoutCharacters characters_of(Layout layout, const CharacterPlace (&table)[n]) {
  return {layout, table, n};
}

const LayoutCharacters layout_characters[] = {
    characters_of(Layout::us, us_characters),         characters_of(Layout::uk, uk_characters),
    characters_of(Layout::de, german_characters),     characters_of(Layout::fr, french_characters),
    characters_of(Layout::jis, jis_characters),
};

// The protocol's functional keys.
const CharacterPlace functional_keys[] = {
    {kitty::escape, 0x00},       {kitty::backspace, 0x0E},    {kitty::tab, 0x0F},
    {kitty::enter, 0x0D},        {kitty::page_down, 0x36},    {kitty::page_up, 0x37},
    {kitty::insert, 0x38},       {kitty::delete_key, 0x39},   {kitty::up, 0x3A},
    {kitty::left, 0x3B},         {kitty::right, 0x3C},        {kitty::down, 0x3D},
    {kitty::home, 0x3E},         {kitty::home_tilde, 0x3E},   {kitty::end, 0x3F},
    {kitty::end_tilde, 0x3F},    {kitty::left_shift, 0x70},   {kitty::right_shift, 0x70},
    {kitty::caps_lock, 0x71},    {kitty::left_alt, 0x73},     {kitty::right_alt, 0x73},
    {kitty::left_control, 0x74}, {kitty::right_control, 0x74}, {kitty::pause, 0x60},
    {kitty::kp_subtract, 0x40},  {kitty::kp_divide, 0x41},    {kitty::kp_7, 0x42},
    {kitty::kp_8, 0x43},         {kitty::kp_9, 0x44},         {kitty::kp_multiply, 0x45},
    {kitty::kp_4, 0x46},         {kitty::kp_5, 0x47},         {kitty::kp_6, 0x48},
    {kitty::kp_add, 0x49},       {kitty::kp_1, 0x4A},         {kitty::kp_2, 0x4B},
    {kitty::kp_3, 0x4C},         {kitty::kp_equal, 0x4D},     {kitty::kp_0, 0x4E},
    {kitty::kp_decimal, 0x50},   {kitty::f1, 0x62},           {kitty::f1_tilde, 0x62},
    {kitty::f2, 0x63},           {kitty::f2_tilde, 0x63},     {kitty::f3_tilde, 0x64},
    {kitty::f4, 0x65},           {kitty::f4_tilde, 0x65},     {kitty::f5_tilde, 0x66},
    {kitty::f6_tilde, 0x67},     {kitty::f7_tilde, 0x68},     {kitty::f8_tilde, 0x69},
    {kitty::f9_tilde, 0x6A},     {kitty::f10_tilde, 0x6B},
};

int find(const CharacterPlace* table, size_t count, uint32_t character) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i].character == character) return table[i].scan_code;
  }
  return -1;
}

template <size_t n>
int find(const CharacterPlace (&table)[n], uint32_t character) {
  return find(table, n, character);
}

}  // namespace

int scan_code_of_xkb_name(const char* name) {
  for (const Place& place : xkb_places) {
    if (std::strcmp(place.name, name) == 0) return place.scan_code;
  }
  return -1;
}

int scan_code_of_linux_key(unsigned int code) {
  for (const LinuxKey& key : linux_keys) {
    if (key.code == code) return scan_code_of_xkb_name(key.name);
  }
  return -1;
}

// (Swiss, Belgian and Canadian keyboards have layouts of their own: US for them, or --layout.)
const LayoutName layout_names[] = {
    {Layout::us, "us", "US", ""},
    {Layout::uk, "uk", "UK", "en_GB en_IE"},
    {Layout::de, "de", "German", "de_DE de_AT de_LU"},
    {Layout::fr, "fr", "French", "fr_FR fr_LU"},
    {Layout::jis, "jis", "JIS", "ja"},
};
const size_t layout_name_count = sizeof layout_names / sizeof layout_names[0];

const LayoutName* layout_named(const char* name) {
  for (const LayoutName& entry : layout_names) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

const char* shown_name(Layout layout) {
  for (const LayoutName& entry : layout_names) {
    if (entry.layout == layout) return entry.shown;
  }
  return "?";
}

Layout layout_of_locale(const char* locale) {
  if (locale == nullptr) return Layout::us;
  for (const LayoutName& entry : layout_names) {
    for (const char* start = entry.locales; *start != 0;) {
      const char* end = std::strchr(start, ' ');
      const size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
      if (length > 0 && std::strncmp(locale, start, length) == 0) return entry.layout;
      start += length + (end != nullptr ? 1 : 0);
    }
  }
  return Layout::us;
}

int scan_code_of_character(uint32_t character, Layout layout) {
  if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
  for (const LayoutCharacters& own : layout_characters) {
    if (own.layout != layout) continue;
    const int placed = find(own.characters, own.count, character);
    if (placed >= 0) return placed;
  }
  return find(common_characters, character);
}

int scan_code_of_functional_key(uint32_t key) { return find(functional_keys, key); }

}  // namespace host
