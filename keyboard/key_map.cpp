#include "keyboard/key_map.h"

namespace {

// The notes by name: 60 is C4, "s" a sharp.
enum Note : uint8_t {
  Gs3 = 56, A3, As3, B3, C4, Cs4, D4, Ds4, E4, F4, Fs4, G4, Gs4, A4, As4, B4,
  C5, Cs5, D5, Ds5, E5, F5, Fs5, G5, Gs5, A5, As5, B5, C6, Cs6, D6, Ds6,
};
const uint8_t XXX = 0;  // a key that does nothing

}  // namespace

// Two playing areas of piano shape, the table laid out as the keyboard's rows, each with its
// legends above it. The bottom letter row holds the white keys A3..D5 and the row above it the
// black keys G#3..D#5; the upper letter row holds the white keys F4..D6 and the number row the
// black keys F#4..D#6. Scan codes run along the rows: each row's first is at its left.
const uint8_t key_map[64] = {
    // 0x00 ESC   1    2    3    4    5    6    7    8    9    0    -    ^    YEN  BS
    KC_QUIT,      Fs4, Gs4, As4, XXX, Cs5, Ds5, XXX, Fs5, Gs5, As5, XXX, Cs6, Ds6, KC_ALL_NOTES_OFF,
    // 0x0F TAB   Q    W    E    R    T    Y    U    I    O    P    @    [    RETURN
    F4,           G4,  A4,  B4,  C5,  D5,  E5,  F5,  G5,  A5,  B5,  C6,  D6,  XXX,
    // 0x1D A     S    D    F    G    H    J    K    L    ;    :    ]
    Gs3,          As3, XXX, Cs4, Ds4, XXX, Fs4, Gs4, As4, XXX, Cs5, Ds5,
    // 0x29 Z     X    C    V    B    N    M    ,    .    /    _
    A3,           B3,  C4,  D4,  E4,  F4,  G4,  A4,  B4,  C5,  D5,
    // 0x34 SPACE XFER ROLLUP         ROLLDOWN         INS  DEL
    XXX,          XXX, KC_PROGRAM_UP, KC_PROGRAM_DOWN, XXX, XXX,
    // 0x3A UP          LEFT            RIGHT         DOWN              HOMECLR HELP
    KC_VELOCITY_UP,     KC_OCTAVE_DOWN, KC_OCTAVE_UP, KC_VELOCITY_DOWN, XXX,    XXX,
};
