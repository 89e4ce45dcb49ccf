// The key readers the player can take its keys from, in the order `--keys auto` tries them:
// the --keys option's values, its help and the auto order all come from this one list.
#pragma once

#include <memory>
#include <string>

#include "player/keys/key_readers.h"
#include "player/terminal/terminal.h"

namespace player {

struct Options;

// What opening a key reader is given.
struct KeyReaderStart {
  Terminal& terminal;
  Layout layout;
  const char* records_path;  // evdev:FIFO (for tests); nullptr: the keyboards
  void (*display_lost)();    // called should the X display go away
  bool terminal_keys;        // set when the keys come from the terminal itself
};

struct KeyReaderKind {
  const char* word;       // the --keys value
  const char* when_auto;  // what auto takes, for --help
  const char* refusal;    // what the player says, before the reader's reason, when --keys named it
  // The reader, or none and why; named: --keys named it (auto leaves out what cannot serve).
  std::unique_ptr<KeyReader> (*open)(KeyReaderStart& start, bool named, std::string& error);
};

std::unique_ptr<KeyReader> open_terminal_keys(KeyReaderStart& start, bool named, std::string& error);
std::unique_ptr<KeyReader> open_x11_keys(KeyReaderStart& start, bool named, std::string& error);
std::unique_ptr<KeyReader> open_evdev_keys(KeyReaderStart& start, bool named, std::string& error);

inline const KeyReaderKind key_reader_kinds[] = {
    {"terminal", "the terminal if it speaks the kitty keyboard protocol", "", open_terminal_keys},
    {"x11", "X11", "no keys from X11: ", open_x11_keys},
    {"evdev", "the keyboard's own events in /dev/input", "no keys from evdev: ", open_evdev_keys},
};

// The reader the options name, else the first of the list that serves; the player fails when
// there is none. terminal_keys: whether the terminal itself gives the keys.
std::unique_ptr<KeyReader> choose_key_reader(const Options& options, Terminal& terminal, bool& terminal_keys,
                                             void (*display_lost)());

}  // namespace player
