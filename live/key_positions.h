// Where a computer keyboard's keys lie, and the PC-98 key in the same place: each position gives
// the scan code of the PC-98 key there, so that the playing areas keep their piano shape. The
// positions are named as XKB names them ("AB01" is the first key of the bottom letter row,
// whatever the layout); each home's key readers (X11, evdev, the browser's KeyboardEvent.code)
// find their keys' positions, and the positions give the scan codes.
#pragma once

#include <cstdint>

namespace live {

// In the order of the table in key_positions.cpp.
enum class KeyPosition : uint8_t {
    esc, ae01, ae02, ae03, ae04, ae05, ae06, ae07, ae08, ae09, ae10, ae11, ae12, ae13, bksp, tab,
    ad01, ad02, ad03, ad04, ad05, ad06, ad07, ad08, ad09, ad10, ad11, ad12, rtrn, ac01, ac02, ac03,
    ac04, ac05, ac06, ac07, ac08, ac09, ac10, ac11, bksl, ac12, ab01, ab02, ab03, ab04, ab05, ab06,
    ab07, ab08, ab09, ab10, ab11, spce, henk, pgdn, pgup, ins, dele, up, left, rght, down,
    home_key, end_key, kpsu, kpdv, kp7, kp8, kp9, kpmu, kp4, kp5, kp6, kpad, kp1, kp2, kp3, kpeq,
    kp0, kpdl, muhe, paus, prsc, fk01, fk02, fk03, fk04, fk05, fk06, fk07, fk08, fk09, fk10, lfsh,
    rtsh, caps, hktg, lalt, ralt, lctl, rctl,
    count
};

// The PC-98 scan code of the key in the position, or -1: no PC-98 key there.
int scan_code_of(KeyPosition position);

// By XKB key name; -1 for a name of no position here ("TLDE", left of 1, has no PC-98 key).
int scan_code_of_xkb_name(const char* name);

}  // namespace live
