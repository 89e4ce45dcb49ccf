/*
 * Picks where the player's keys come from. choose_key_reader() fills one KeyReaderStart and hands
 * it to the open functions of key_reader_kinds: to the named one alone, or to each in turn until
 * one gives a reader. An open function that cannot serve returns null and puts its reason in
 * error, from which the failure message is built.
 */
#include "player/key_reader_choice.h"

#include <cstdlib>
#include <vector>

#include "player/ending.h"
#include "player/options.h"

namespace player {
namespace {

// How long, in milliseconds, the terminal is given to answer whether it speaks the protocol.
const int kitty_answer_ms = 1000;

}  // namespace

std::unique_ptr<KeyReader> open_terminal_keys(KeyReaderStart& start, bool, std::string& error) {
  if (!start.terminal.speaks_kitty_protocol(kitty_answer_ms)) {
    error = "this terminal does not speak the kitty keyboard protocol";
    return nullptr;
  }
  // Set only once the protocol is confirmed; choose_key_reader() copies it out to its caller.
  start.terminal_keys = true;
  return terminal_key_reader(start.terminal.fd(), start.layout);
}

std::unique_ptr<KeyReader> open_x11_keys(KeyReaderStart& start, bool named, std::string& error) {
  // On a Wayland desktop X11 sees only the windows of X programs: a terminal that is one says so
  // with WINDOWID.
  const char* window_id = std::getenv("WINDOWID");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty WAYLAND_DISPLAY counts as unset. Naming x11 in the options skips this test.
  const bool x11_serves = window_id != nullptr || wayland == nullptr || *wayland == 0;
  if (!named && !x11_serves) {
    error = "X11 sees no window of a Wayland desktop's terminal";
    return nullptr;
  }
  return x11_key_reader(window_id, start.display_lost, error);
}

std::unique_ptr<KeyReader> open_evdev_keys(KeyReaderStart& start, bool named, std::string& error) {
  // Through SSH the keyboard in /dev/input is another machine's than the one typed on.
  const char* ssh = std::getenv("SSH_CONNECTION");
  if (!named && ssh != nullptr && *ssh != 0) {
    error = "the keyboards in /dev/input are not the ones of this SSH terminal";
    return nullptr;
  }
  auto reader = evdev_key_reader(start.records_path, error);
  // The keyboards' events are the whole machine's: they count while the terminal has the focus.
  if (reader) start.terminal.want_focus_reports();
  return reader;
}

std::unique_ptr<KeyReader> choose_key_reader(const Options& options, Terminal& terminal, bool& terminal_keys,
                                             void (*display_lost)()) {
  KeyReaderStart start{terminal, options.layout,
                       options.key_records.empty() ? nullptr : options.key_records.c_str(), display_lost, false};
  std::string error;
  if (options.keys != nullptr) {
    auto reader = options.keys->open(start, true, error);
    // A named source has no fallback. fail() does not return, so the reader is not null below.
    if (!reader) fail(options.keys->refusal + error);
    terminal_keys = start.terminal_keys;
    return reader;
  }
  std::vector<std::string> reasons;
  for (const KeyReaderKind& kind : key_reader_kinds) {
    auto reader = kind.open(start, false, error);
    if (reader) {
      terminal_keys = start.terminal_keys;
      return reader;
    }
    reasons.push_back(error);
  }
  std::string why;
  for (size_t i = 0; i < reasons.size(); ++i) {
    // Three reasons a, b and c are joined as "a, b, and c".
    why += (i == 0 ? "" : i + 1 == reasons.size() ? ", and " : ", ") + reasons[i];
  }
  fail("no key source can tell when a key is released: " + why + ". Run the player in a terminal "
       "that speaks it (kitty, foot, WezTerm, Ghostty, Alacritty, recent Konsole), under X11, or where "
       "the keyboard's events may be read.");
}

}  // namespace player
