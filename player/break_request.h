// The break the player's signal handlers ask for, read by the machine's live key source
// (live/live_keys.h): the system's break interrupt is raised at the program's next DOS call, as
// DOS raises it for the STOP key. Holds the signal's number, 0 while none is asked for.
#pragma once

#include <csignal>

namespace player {

inline volatile std::sig_atomic_t break_requested = 0;

}  // namespace player
