#include "player/keys/terminal_key_positions.h"

#include <cstring>

#include "player/keys/kitty_keys.h"

namespace player {
namespace {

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

}  // namespace player
