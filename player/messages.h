// The player's own lines on standard error, and the libraries' messages held back meanwhile.
#pragma once

#include <string>

namespace player {

// The name the player was started by, which starts each of its lines: "sonapad-mpu".
extern std::string player_name;

// One line of the player's own on standard error; what came from outside in it is escaped. A
// standard error that takes nothing for a while gets nothing.
void say(const std::string& text);

// The library messages (ALSA, JACK, FluidSynth, GLib) that would land on the player's screen
// are held in a file from here on; the player tells of them in one line of its own when the
// terminal is back. False (and nothing held) when there is no descriptor for it.
bool hold_library_messages();
// Forgets what the libraries said so far: the player says it shorter itself.
void drop_held_messages();
// Standard error back, and the first of the held messages and how many more there were, in
// one line.
void tell_of_held_messages();

}  // namespace player
