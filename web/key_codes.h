// Where the browser's keys lie on the PC-98 keyboard. KeyboardEvent.code names a key by its place
// ("KeyZ" is the first key of the bottom letter row on every layout), as XKB names do on Linux;
// each code is translated to its XKB name and placed where live/key_positions.h places that key.
#pragma once

namespace web {

// The PC-98 scan code of the key in the place of a KeyboardEvent.code, or -1.
int scan_code_of_key_code(const char* code);

// Every code the table knows, for the page: "code=scan code" entries, one a line.
const char* key_code_table();

}  // namespace web
