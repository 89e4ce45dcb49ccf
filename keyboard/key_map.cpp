#include "keyboard/key_map.h"

// Two playing areas of piano shape. The bottom letter row holds the white keys A3..D5 and the row
// above it the black keys G#3..D#5; the upper letter row holds the white keys F4..D6 and the
// number row the black keys F#4..D#6. Note 60 is C4; "--" is a key that does nothing.
//
//  ESC   1    2    3    4    5    6    7    8    9    0    -    ^    YEN  BS
//  quit  F#4  G#4  A#4  --   C#5  D#5  --   F#5  G#5  A#5  --   C#6  D#6  all notes off
//  TAB   Q    W    E    R    T    Y    U    I    O    P    @    [    RETURN
//  F4    G4   A4   B4   C5   D5   E5   F5   G5   A5   B5   C6   D6   --
//     A    S    D    F    G    H    J    K    L    ;    :    ]
//     G#3  A#3  --   C#4  D#4  --   F#4  G#4  A#4  --   C#5  D#5
//       Z    X    C    V    B    N    M    ,    .    /    _
//       A3   B3   C4   D4   E4   F4   G4   A4   B4   C5   D5
//  SPACE XFER ROLLUP ROLLDOWN INS DEL  UP    LEFT   RIGHT  DOWN   HOMECLR HELP
//  --    --   prog+  prog-    --  --   vel+  oct-   oct+   vel-   --      --
const uint8_t key_map[64] = {
    // 0x00 ESC, 1, 2, 3, 4, 5, 6, 7
    KC_QUIT, 66, 68, 70, 0, 73, 75, 0,
    // 0x08 8, 9, 0, -, ^, YEN, BS, TAB
    78, 80, 82, 0, 85, 87, KC_ALL_NOTES_OFF, 65,
    // 0x10 Q, W, E, R, T, Y, U, I
    67, 69, 71, 72, 74, 76, 77, 79,
    // 0x18 O, P, @, [, RETURN, A, S, D
    81, 83, 84, 86, 0, 56, 58, 0,
    // 0x20 F, G, H, J, K, L, ;, :
    61, 63, 0, 66, 68, 70, 0, 73,
    // 0x28 ], Z, X, C, V, B, N, M
    75, 57, 59, 60, 62, 64, 65, 67,
    // 0x30 ,, ., /, _, SPACE, XFER, ROLLUP, ROLLDOWN
    69, 71, 72, 74, 0, 0, KC_PROGRAM_UP, KC_PROGRAM_DOWN,
    // 0x38 INS, DEL, UP, LEFT, RIGHT, DOWN, HOMECLR, HELP
    0, 0, KC_VELOCITY_UP, KC_OCTAVE_DOWN, KC_OCTAVE_UP, KC_VELOCITY_DOWN, 0, 0,
};
