// The one way out of the player, whatever ends it: the help, a refused option, a trouble before
// the performance, an ending signal before it, and the end of the program. (Only a crash and an
// ending signal asked again end the player in its signal handlers: signals.h.)
#pragma once

#include <functional>
#include <string>

namespace player {

// What the player leaves behind it, in this order, once the terminal is back.
struct Farewell {
  std::function<void()> printed;  // on standard output
  // The libraries' messages are dropped unheard: the player's own line tells the trouble.
  bool told_for_libraries = false;
  std::function<void(int& status)> said;  // the player's own last lines; they may change the status
};

// Every output finished (the notes let go, a recording written out), the terminal given back,
// then the farewell, the libraries' messages told in one line, and the process ended with the
// status.
[[noreturn]] void leave(int status, const Farewell& farewell = {});

// Before the performance: the player cannot play, and says why (or ends as an ending signal
// asked, should one have come: the trouble was its doing).
[[noreturn]] void fail(const std::string& text);

// An ending signal came before the performance: nothing sounds yet; what was opened is let go
// and the player ends as the signal asks.
void end_if_asked();

}  // namespace player
