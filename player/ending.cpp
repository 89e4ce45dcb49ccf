/*
 * Ends the player in a fixed order: the MIDI output is finished, the terminal restored, the
 * farewell given and the process ended. fail() and end_if_asked() both go through leave(), so no
 * ending skips a step.
 */
#include "player/ending.h"

#include <cstdio>
#include <cstdlib>

#include "player/messages.h"
#include "player/session.h"
#include "player/signals.h"
#include "player/terminal/terminal.h"

namespace player {

void leave(int status, const Farewell& farewell) {
  session.midi.finish();
  const bool given_back = Terminal::restore();
  if (farewell.printed) {
    farewell.printed();
    std::fflush(stdout);
  }
  if (farewell.told_for_libraries) drop_held_messages();
  tell_of_held_messages();
  if (farewell.said) farewell.said(status);
  if (!given_back) {
    // Its screen, cursor and keyboard are as the player had them: the user must know, and how to
    // mend it.
    say("the terminal took nothing for " + std::to_string(give_back_patience_s) +
        " s and was not given back: its screen and keyboard may stay as the player set them (reset "
        "puts them back)");
    // A trouble's own status is kept; only a success turns into 2.
    if (status == 0) status = 2;
  }
  std::fflush(stdout);
  // _Exit runs no static destructors and need not flush stdio, hence the flush before it.
  std::_Exit(status);
}

void end_if_asked() {
  // The shells' convention: SIGINT, which is 2, gives status 130.
  if (ending_signal != 0) leave(128 + ending_signal);
}

void fail(const std::string& text) {
  end_if_asked();
  Farewell farewell;
  farewell.told_for_libraries = true;
  farewell.said = [&text](int&) { say(text); };
  leave(2, farewell);
}

}  // namespace player
