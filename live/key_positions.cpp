#include "live/key_positions.h"

#include <cstring>

namespace live {
namespace {

struct Place {
  KeyPosition position;
  const char* xkb_name;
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
// A US keyboard has no AE13 and no AB11 (so no ¥ and no _); its backslash key is BKSL. TLDE (left
// of 1) sits where the PC-98 has ESC, but ends nothing here: only the host's Escape key does.
constexpr Place places[] = {
    {KeyPosition::esc, "ESC", 0x00}, {KeyPosition::ae01, "AE01", 0x01}, {KeyPosition::ae02, "AE02", 0x02},
    {KeyPosition::ae03, "AE03", 0x03}, {KeyPosition::ae04, "AE04", 0x04},
    {KeyPosition::ae05, "AE05", 0x05}, {KeyPosition::ae06, "AE06", 0x06}, {KeyPosition::ae07, "AE07", 0x07},
    {KeyPosition::ae08, "AE08", 0x08}, {KeyPosition::ae09, "AE09", 0x09},
    {KeyPosition::ae10, "AE10", 0x0A}, {KeyPosition::ae11, "AE11", 0x0B}, {KeyPosition::ae12, "AE12", 0x0C},
    {KeyPosition::ae13, "AE13", 0x0D}, {KeyPosition::bksp, "BKSP", 0x0E},
    {KeyPosition::tab, "TAB", 0x0F}, {KeyPosition::ad01, "AD01", 0x10}, {KeyPosition::ad02, "AD02", 0x11},
    {KeyPosition::ad03, "AD03", 0x12}, {KeyPosition::ad04, "AD04", 0x13},
    {KeyPosition::ad05, "AD05", 0x14}, {KeyPosition::ad06, "AD06", 0x15}, {KeyPosition::ad07, "AD07", 0x16},
    {KeyPosition::ad08, "AD08", 0x17}, {KeyPosition::ad09, "AD09", 0x18},
    {KeyPosition::ad10, "AD10", 0x19}, {KeyPosition::ad11, "AD11", 0x1A}, {KeyPosition::ad12, "AD12", 0x1B},
    {KeyPosition::rtrn, "RTRN", 0x1C}, {KeyPosition::ac01, "AC01", 0x1D},
    {KeyPosition::ac02, "AC02", 0x1E}, {KeyPosition::ac03, "AC03", 0x1F}, {KeyPosition::ac04, "AC04", 0x20},
    {KeyPosition::ac05, "AC05", 0x21}, {KeyPosition::ac06, "AC06", 0x22},
    {KeyPosition::ac07, "AC07", 0x23}, {KeyPosition::ac08, "AC08", 0x24}, {KeyPosition::ac09, "AC09", 0x25},
    {KeyPosition::ac10, "AC10", 0x26}, {KeyPosition::ac11, "AC11", 0x27},
    {KeyPosition::bksl, "BKSL", 0x28}, {KeyPosition::ac12, "AC12", 0x28}, {KeyPosition::ab01, "AB01", 0x29},
    {KeyPosition::ab02, "AB02", 0x2A}, {KeyPosition::ab03, "AB03", 0x2B},
    {KeyPosition::ab04, "AB04", 0x2C}, {KeyPosition::ab05, "AB05", 0x2D}, {KeyPosition::ab06, "AB06", 0x2E},
    {KeyPosition::ab07, "AB07", 0x2F}, {KeyPosition::ab08, "AB08", 0x30},
    {KeyPosition::ab09, "AB09", 0x31}, {KeyPosition::ab10, "AB10", 0x32}, {KeyPosition::ab11, "AB11", 0x33},
    {KeyPosition::spce, "SPCE", 0x34}, {KeyPosition::henk, "HENK", 0x35},
    // The PC-98's ROLL UP turns the page forward, as Page Down does.
    {KeyPosition::pgdn, "PGDN", 0x36}, {KeyPosition::pgup, "PGUP", 0x37}, {KeyPosition::ins, "INS", 0x38},
    {KeyPosition::dele, "DELE", 0x39}, {KeyPosition::up, "UP", 0x3A},
    {KeyPosition::left, "LEFT", 0x3B}, {KeyPosition::rght, "RGHT", 0x3C}, {KeyPosition::down, "DOWN", 0x3D},
    {KeyPosition::home_key, "HOME", 0x3E}, {KeyPosition::end_key, "END", 0x3F},
    // Keypad: - / 7 8 9 * 4 5 6 + 1 2 3 = 0 , .
    {KeyPosition::kpsu, "KPSU", 0x40}, {KeyPosition::kpdv, "KPDV", 0x41}, {KeyPosition::kp7, "KP7", 0x42},
    {KeyPosition::kp8, "KP8", 0x43}, {KeyPosition::kp9, "KP9", 0x44},
    {KeyPosition::kpmu, "KPMU", 0x45}, {KeyPosition::kp4, "KP4", 0x46}, {KeyPosition::kp5, "KP5", 0x47},
    {KeyPosition::kp6, "KP6", 0x48}, {KeyPosition::kpad, "KPAD", 0x49},
    {KeyPosition::kp1, "KP1", 0x4A}, {KeyPosition::kp2, "KP2", 0x4B}, {KeyPosition::kp3, "KP3", 0x4C},
    {KeyPosition::kpeq, "KPEQ", 0x4D}, {KeyPosition::kp0, "KP0", 0x4E},
    {KeyPosition::kpdl, "KPDL", 0x50}, {KeyPosition::muhe, "MUHE", 0x51}, {KeyPosition::paus, "PAUS", 0x60},
    {KeyPosition::prsc, "PRSC", 0x61},
    {KeyPosition::fk01, "FK01", 0x62}, {KeyPosition::fk02, "FK02", 0x63}, {KeyPosition::fk03, "FK03", 0x64},
    {KeyPosition::fk04, "FK04", 0x65}, {KeyPosition::fk05, "FK05", 0x66},
    {KeyPosition::fk06, "FK06", 0x67}, {KeyPosition::fk07, "FK07", 0x68}, {KeyPosition::fk08, "FK08", 0x69},
    {KeyPosition::fk09, "FK09", 0x6A}, {KeyPosition::fk10, "FK10", 0x6B},
    {KeyPosition::lfsh, "LFSH", 0x70}, {KeyPosition::rtsh, "RTSH", 0x70}, {KeyPosition::caps, "CAPS", 0x71},
    {KeyPosition::hktg, "HKTG", 0x72}, {KeyPosition::lalt, "LALT", 0x73},
    {KeyPosition::ralt, "RALT", 0x73}, {KeyPosition::lctl, "LCTL", 0x74}, {KeyPosition::rctl, "RCTL", 0x74},
};

constexpr bool in_order() {
  for (size_t i = 0; i < sizeof places / sizeof places[0]; ++i) {
    if (static_cast<size_t>(places[i].position) != i) return false;
  }
  return sizeof places / sizeof places[0] == static_cast<size_t>(KeyPosition::count);
}
static_assert(in_order(), "every position once, in the order of the enumeration");

}  // namespace

int scan_code_of(KeyPosition position) {
  const size_t index = static_cast<size_t>(position);
  return index < static_cast<size_t>(KeyPosition::count) ? places[index].scan_code : -1;
}

int scan_code_of_xkb_name(const char* name) {
  for (const Place& place : places) {
    if (std::strcmp(place.xkb_name, name) == 0) return place.scan_code;
  }
  return -1;
}

}  // namespace live
