#include "web/key_codes.h"

#include <cstdio>
#include <cstring>

#include "live/key_positions.h"

namespace web {
namespace {

struct CodePlace {
  const char* code;      // KeyboardEvent.code
  const char* xkb_name;  // the same place as XKB names it
};

// The main block by KeyboardEvent.code, with the XKB names of the same places:
//
//  Escape Digit1 .. Digit0 Minus Equal IntlYen Backspace     ESC  AE01 .. AE10 AE11 AE12 AE13 BKSP
//  Tab    KeyQ .. KeyP BracketLeft BracketRight Enter        TAB  AD01 .. AD10 AD11 AD12 (AE13)
//  CapsLock KeyA .. KeyL Semicolon Quote Backslash           CAPS AC01 .. AC09 AC10 AC11 BKSL
//  ShiftLeft KeyZ .. KeyM Comma Period Slash IntlRo ShiftRight  LFSH AB01 .. AB10 AB11 RTSH
//  ControlLeft AltLeft NonConvert Space Convert KanaMode AltRight ControlRight
//                                                            LCTL LALT MUHE SPCE HENK HKTG RALT RCTL
//
// Backquote (TLDE) and IntlBackslash (LSGT) have no PC-98 key in their place. Enter is a second
// YEN key (AE13, D#6): US and ISO keyboards have no YEN key, every keyboard has Enter at the end of
// the upper playing row, and the PC-98's RETURN in its place does nothing while SONAPAD plays.
const CodePlace code_places[] = {
    {"Escape", "ESC"},        {"Digit1", "AE01"},      {"Digit2", "AE02"},
    {"Digit3", "AE03"},       {"Digit4", "AE04"},      {"Digit5", "AE05"},
    {"Digit6", "AE06"},       {"Digit7", "AE07"},      {"Digit8", "AE08"},
    {"Digit9", "AE09"},       {"Digit0", "AE10"},      {"Minus", "AE11"},
    {"Equal", "AE12"},        {"IntlYen", "AE13"},     {"Backspace", "BKSP"},
    {"Tab", "TAB"},           {"KeyQ", "AD01"},        {"KeyW", "AD02"},
    {"KeyE", "AD03"},         {"KeyR", "AD04"},        {"KeyT", "AD05"},
    {"KeyY", "AD06"},         {"KeyU", "AD07"},        {"KeyI", "AD08"},
    {"KeyO", "AD09"},         {"KeyP", "AD10"},        {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"}, {"Enter", "AE13"},       {"CapsLock", "CAPS"},
    {"KeyA", "AC01"},         {"KeyS", "AC02"},        {"KeyD", "AC03"},
    {"KeyF", "AC04"},         {"KeyG", "AC05"},        {"KeyH", "AC06"},
    {"KeyJ", "AC07"},         {"KeyK", "AC08"},        {"KeyL", "AC09"},
    {"Semicolon", "AC10"},    {"Quote", "AC11"},       {"Backslash", "BKSL"},
    {"ShiftLeft", "LFSH"},    {"KeyZ", "AB01"},        {"KeyX", "AB02"},
    {"KeyC", "AB03"},         {"KeyV", "AB04"},        {"KeyB", "AB05"},
    {"KeyN", "AB06"},         {"KeyM", "AB07"},        {"Comma", "AB08"},
    {"Period", "AB09"},       {"Slash", "AB10"},       {"IntlRo", "AB11"},
    {"ShiftRight", "RTSH"},   {"ControlLeft", "LCTL"}, {"AltLeft", "LALT"},
    {"NonConvert", "MUHE"},   {"Space", "SPCE"},       {"Convert", "HENK"},
    {"KanaMode", "HKTG"},     {"AltRight", "RALT"},    {"ControlRight", "RCTL"},
    // The editing block and the arrows; Page Down is ROLL UP, as on the Linux player.
    {"PageDown", "PGDN"},     {"PageUp", "PGUP"},      {"Insert", "INS"},
    {"Delete", "DELE"},       {"ArrowUp", "UP"},       {"ArrowLeft", "LEFT"},
    {"ArrowRight", "RGHT"},   {"ArrowDown", "DOWN"},   {"Home", "HOME"},
    {"End", "END"},
    // The keypad, the function keys, STOP and COPY.
    {"NumpadSubtract", "KPSU"}, {"NumpadDivide", "KPDV"}, {"Numpad7", "KP7"},
    {"Numpad8", "KP8"},       {"Numpad9", "KP9"},      {"NumpadMultiply", "KPMU"},
    {"Numpad4", "KP4"},       {"Numpad5", "KP5"},      {"Numpad6", "KP6"},
    {"NumpadAdd", "KPAD"},    {"Numpad1", "KP1"},      {"Numpad2", "KP2"},
    {"Numpad3", "KP3"},       {"NumpadEqual", "KPEQ"}, {"Numpad0", "KP0"},
    {"NumpadDecimal", "KPDL"}, {"Pause", "PAUS"},      {"PrintScreen", "PRSC"},
    {"F1", "FK01"},           {"F2", "FK02"},          {"F3", "FK03"},
    {"F4", "FK04"},           {"F5", "FK05"},          {"F6", "FK06"},
    {"F7", "FK07"},           {"F8", "FK08"},          {"F9", "FK09"},
    {"F10", "FK10"},
};

}  // namespace

int scan_code_of_key_code(const char* code) {
  for (const CodePlace& place : code_places) {
    if (std::strcmp(place.code, code) == 0) return live::scan_code_of_xkb_name(place.xkb_name);
  }
  return -1;
}

const char* key_code_table() {
  static char table[sizeof code_places / sizeof code_places[0] * 24];
  size_t used = 0;
  for (const CodePlace& place : code_places) {
    const int scan_code = scan_code_of_key_code(place.code);
    if (scan_code < 0) continue;
    used += static_cast<size_t>(std::snprintf(table + used, sizeof table - used, "%s=%d\n",
                                              place.code, scan_code));
  }
  return table;
}

}  // namespace web
