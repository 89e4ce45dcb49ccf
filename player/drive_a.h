// Drive A: of the player's machine: the folder of the player's executable, or the folder of a
// tone-name file named by its path.
#pragma once

#include <string>
#include <vector>

namespace host {

// The folder and the file name of the player's own executable; false when it cannot be found.
bool find_own_executable(std::string& folder, std::string& file_name);

// A tone-name file given by its host path (~/tones/MYSYNTH.TXT), or by the name of a file in
// the current folder that drive A: does not hold, is played from where it lies: its folder becomes
// drive A: and the program is given its name, which it looks up beside itself as always. Any other
// argument (a DOS name, SUB\TONES.TXT) goes to the program as typed. Gives why it cannot be.
std::string take_tone_file_folder(std::vector<std::string>& arguments, std::string& drive_a);

}  // namespace host
