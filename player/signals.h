// Handlers for the signals that end the player, for a crash, for a new window size and for a
// suspend.
//
// An ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) raises the break interrupt, so the
// program ends in order and the player lets every note go; a further one ends the player at
// once only when the first has had a few seconds and the player still runs. SIGXFSZ and
// SIGPIPE end the player only when another process sends them: raised by the player's own
// write, they are ignored, and the write fails.
//
// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, ...) gives the terminal back, calls
// let_go (the notes let go on every output), and ends by the signal; an alarm ends it should
// any of that hang. These two, a crash and an ending signal asked again, are the only ends of
// the player that do not go through leave() (ending.h): a handler can do no more.
//
// resized is set by SIGWINCH; suspend_requested by SIGTSTP (Ctrl+Z is a key of the
// instrument: it comes only from another program, or from a shell's suspend).
#pragma once

#include <csignal>

namespace player {

// Returns the errno of a wake pipe that could not be made (too many open files), 0 when all is
// set; the handlers are installed all the same.
int install_signal_handlers(void (*let_go)());
// Written to by the handlers: poll it with the key readers, so that no signal is missed
// between a look at break_requested and the sleep.
int signal_wake_fd();
void drain_signal_wake();
// Stops the player as SIGTSTP's own action does, until SIGCONT, and takes SIGTSTP again. False
// when the player was woken to end (a logout sends SIGHUP and SIGCONT to a stopped player).
bool stop_until_continued();

// The first ending signal, 0 before it.
extern volatile std::sig_atomic_t ending_signal;
// Set by SIGWINCH: the screen is to be drawn anew at the window's size. The player sets it
// too, when the screen it drew is gone (after a suspend).
extern volatile std::sig_atomic_t resized;
extern volatile std::sig_atomic_t suspend_requested;

}  // namespace player
