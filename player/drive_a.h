// Drive A: of the player's machine: the folder of the player's executable, or the folder of a
// tone-name file named by its path.
#pragma once

#include <string>
#include <vector>

namespace player {

// The folder and the file name of the player's own executable; false when it cannot be found.
bool find_own_executable(std::string& folder, std::string& file_name);

// The folder of the tone-name files that come with the players, beside the players' own:
// /usr/share/sonapad for /usr/bin.
std::string shared_folder(const std::string& player_folder);

// A tone-name file given by its host path (~/tones/MYSYNTH.TXT), or by the name of a file that
// drive A: does not hold but the current folder or else the shared folder does, is played from
// where it lies: its folder becomes drive A: and the program is given its name, which it looks
// up beside itself as always. Any other argument (a DOS name, SUB\TONES.TXT) goes to the program
// as typed. Gives why it cannot be.
std::string take_tone_file_folder(std::vector<std::string>& arguments, std::string& drive_a);

// DOS gives a program 126 bytes of command line, and would cut what does not fit (the velocity,
// or the name). Where the tone-name file's long name is what does not fit, the program is given
// a short name of it (LONGNA~1.TXT), which short_name and long_name then hold for drive A:.
// Gives why the arguments cannot fit, or "".
std::string fit_command_line(std::vector<std::string>& arguments, const std::string& drive_a,
                             std::string& short_name, std::string& long_name);

}  // namespace player
