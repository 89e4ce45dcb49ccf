// Text that comes from outside the player (port and client names, file paths, library
// messages, error texts), made safe to show on a terminal: a control byte in it (C0, ESC, DEL,
// C1, and in UTF-8 the C1 code points U+0080..U+009F) would be obeyed by the terminal, which
// could set the window title or the clipboard. Each is shown as \xnn (\u00nn for a code point),
// and so is every byte that is no part of a UTF-8 character. A backslash is no control byte: it
// stands as it is, so that a DOS path reads as one (A:\GM.TXT).
#pragma once

#include <string>

namespace player {

std::string outside_text(const std::string& text);

// The text cut to at most columns columns of a terminal, at a character's boundary; the wide
// characters of East Asian scripts take two.
std::string cut_to_columns(const std::string& text, int columns);

// How many columns of a terminal the text takes.
int columns_of(const std::string& text);

}  // namespace player
