// Writes the manual page of sonapad-PORT (the build's SONAPAD_PORT_NAME) to standard output,
// from the player's option table: the build makes sonapad-PORT.1 with it.
#include <cstdio>

#include "player/options.h"

int main() {
  std::fputs(player::manual_page("sonapad-" SONAPAD_PORT_NAME).c_str(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
