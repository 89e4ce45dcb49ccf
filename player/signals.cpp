#include "player/signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "player/break_request.h"
#include "player/monotonic_clock.h"
#include "player/terminal/terminal.h"

namespace player {

volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_requested = 0;

namespace {

// A second ending signal within this time of the first lets the program end in order.
const long patience_ms = 3000;
// A crash's last words may take this long; then the process ends by the signal all the same.
const unsigned crash_guard_seconds = 5;

int wake_pipe[2] = {-1, -1};
void (*let_go_hook)() = nullptr;
pid_t main_thread = 0;
long first_ending_ms = 0;
volatile std::sig_atomic_t crash_signal = 0;

void wake() {
  if (wake_pipe[1] < 0) return;
  const int saved_errno = errno;
  const char byte = 1;
  if (::write(wake_pipe[1], &byte, 1) < 0) {
  }  // a full pipe wakes the player all the same
  errno = saved_errno;
}

pid_t this_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A signal that another process sent may land on any of the player's threads (those of the
// MIDI and sound libraries too); it is passed on to the main thread, which does the ending.
bool passed_to_main_thread(int signal_number, const siginfo_t* info) {
  if (main_thread == 0 || this_thread() == main_thread) return false;
  if (info->si_code != SI_USER && info->si_code != SI_QUEUE && info->si_code != SI_TKILL) return false;
  ::syscall(SYS_tgkill, ::getpid(), main_thread, signal_number);
  return true;
}

// The player's last words in a hurry: the terminal back, then the notes let go under the
// guard of an alarm, which ends the process should letting them go hang.
void on_guard_alarm(int) {
  const int signal_number = crash_signal != 0 ? crash_signal : SIGALRM;
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

void last_words(int signal_number) {
  crash_signal = signal_number;
  struct sigaction guard;
  std::memset(&guard, 0, sizeof guard);
  sigemptyset(&guard.sa_mask);
  guard.sa_handler = on_guard_alarm;
  sigaction(SIGALRM, &guard, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  alarm(crash_guard_seconds);
  Terminal::restore();
  if (let_go_hook != nullptr) let_go_hook();
}

bool own_write(int signal_number, const siginfo_t* info) {
  // The kernel raises these for the player's own write (a file past its size limit, a pipe
  // with no reader): the write then fails, and the output says so.
  return (signal_number == SIGXFSZ || signal_number == SIGPIPE) && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

void on_ending_signal(int signal_number, siginfo_t* info, void*) {
  if (own_write(signal_number, info)) return;
  if (passed_to_main_thread(signal_number, info)) return;
  wake();
  if (ending_signal == 0) {
    first_ending_ms = milliseconds_now();
    ending_signal = signal_number;
    break_requested = signal_number;
    return;
  }
  // Asked again (a logout sends SIGTERM and SIGHUP together): the program is ending in order.
  // Only when it has had its time and the player still runs does it end here.
  if (milliseconds_now() - first_ending_ms < patience_ms) return;
  last_words(signal_number);
  std::_Exit(128 + signal_number);
}

void on_crash(int signal_number, siginfo_t* info, void*) {
  if (passed_to_main_thread(signal_number, info)) return;
  last_words(signal_number);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void on_resize(int) {
  resized = 1;
  wake();
}

void on_suspend(int) {
  suspend_requested = 1;
  wake();
}

}  // namespace

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

int install_signal_handlers(void (*let_go)()) {
  let_go_hook = let_go;
  main_thread = this_thread();
  int failed = 0;
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    failed = errno;
    wake_pipe[0] = wake_pipe[1] = -1;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // The main thread takes them all; a library may have blocked some in it (JACK blocks SIGPIPE).
  sigset_t taken;
  sigemptyset(&taken);
  // Every signal whose own action ends the process, but SIGKILL and SIGSTOP, which no one can
  // catch. No SA_RESTART: a sleeping poll or a slow open wakes up.
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                            SIGVTALRM, SIGPROF, SIGPIPE, SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaction(signal_number, &action, nullptr);
    sigaddset(&taken, signal_number);
  }
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    sigaction(signal_number, &action, nullptr);
    sigaddset(&taken, signal_number);
  }
  action.sa_flags = 0;
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, nullptr);
  sigaddset(&taken, SIGWINCH);
  sigaddset(&taken, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &taken, nullptr);
  return failed;
}

bool stop_until_continued() {
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_suspend;
  sigaction(SIGTSTP, &action, nullptr);
  suspend_requested = 0;
  return ending_signal == 0;
}

}  // namespace player
