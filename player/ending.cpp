#include "player/ending.h"

#include <cstdio>
#include <cstdlib>

#include "player/messages.h"
#include "player/session.h"
#include "player/signals.h"
#include "player/terminal/terminal.h"

namespace host {

void leave(int status, const Farewell& farewell) {
  session.midi.finish();
  Terminal::restore();
  if (farewell.printed) {
    farewell.printed();
    std::fflush(stdout);
  }
  if (farewell.told_for_libraries) drop_held_messages();
  tell_of_held_messages();
  if (farewell.said) farewell.said(status);
  std::fflush(stdout);
  std::_Exit(status);
}

void end_if_asked() {
  if (ending_signal != 0) leave(128 + ending_signal);
}

void fail(const std::string& text) {
  end_if_asked();
  Farewell farewell;
  farewell.told_for_libraries = true;
  farewell.said = [&text](int&) { say(text); };
  leave(2, farewell);
}

}  // namespace host
