// Milliseconds of the monotonic clock, for the player's bounded waits; safe in a signal handler.
#pragma once

#include <time.h>

namespace player {

inline long milliseconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace player
