// The player's options: one table, from which the options are read and --help is written (and
// a manual page can be). The options come before the program's own arguments and never change
// what the program does. Built into each player, for its MIDI port (SONAPAD_PORT_NAME).
#pragma once

#include <string>
#include <vector>

#include "player/key_reader_choice.h"
#include "player/keys/terminal_key_positions.h"
#include "player/outputs.h"

namespace player {

struct Options {
  const KeyReaderKind* keys = nullptr;  // nullptr: auto
  std::string key_records;              // --keys evdev:FIFO: input event records in place of the keyboards
  Layout layout = Layout::us;
  const MidiSystem* midi_system = nullptr;  // nullptr: each of midi_systems in turn
  std::string connect_to;
  bool virtual_port = false;
  std::string record;
  bool synth = false;
  std::string synth_wav;
  std::string sound_font;
  std::string serial_device;
  std::vector<std::string> program_arguments;
};

struct Option {
  std::string name;
  std::string value;  // what the option takes, as the help shows it; empty for a switch
  std::string help;   // one paragraph, unbroken: --help and a manual each lay it out
  const char* only_port;  // the one MIDI port whose player has it ("serial"); nullptr: every player
  // Stores the value (the empty text for a switch), or says what is wrong with it.
  bool (*take)(Options& options, const std::string& value, std::string& error);
};

// Every option of the players, in the order the help lists them; --help is the last. A player
// reads and shows those of its port.
const std::vector<Option>& option_table();

// What follows the player's name on its usage line.
extern const char usage_arguments[];
// What the player does, for the head of the help.
extern const char player_description[];

// The whole of --help.
std::string help_text(const std::string& player_name);

// The whole of the manual page, in roff (man(7)): the same table and texts as the help.
std::string manual_page(const std::string& player_name);

// "sonapad-mpu 1.0.0": the player's name and the version of the tree it was built from.
std::string version_text(const std::string& player_name);

enum class Reading { play, help, version, refused };
// Reads the command line into options; with Reading::refused, error says why.
Reading read_options(int argc, char** argv, Options& options, std::string& error);

}  // namespace player
