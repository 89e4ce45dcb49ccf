// The Linux player: SONAPAD on the live virtual PC-98, its keyboard the computer's keys, its
// console the terminal, its MIDI line a real MIDI output (or a recording of it).
//
//   sonapad-mpu [player options] [Note name file] [tone number] [velocity]
//
// The start, in order: the options (options.h), drive A: (drive_a.h), the signal handlers
// (signals.h), the outputs (outputs.h), the terminal and the key reader (key_reader_choice.h),
// then the session plays the program on the machine (session.h, live_parts.h). Every end goes
// out through leave() (ending.h).
//
// The threads, and what each may touch:
//   main                  everything of the player's: the machine and the program on it, the
//                         terminal, the key readers, the MIDI stream and each output's send and
//                         finish. The signal handlers run here too (one that lands on another
//                         thread is passed on): flags, the wake pipe, the terminal's ready-made
//                         bytes, and, in a crash, the notes let go.
//   JACK's process        (jack_midi_output.cpp) once a period: the output's ring buffer and
//                         atomics, and the channels' programs it has handed over (which it
//                         puts in again after an xrun); no lock, no allocation, nothing that waits.
//   JACK's shutdown       (jack_midi_output.cpp, jack_watch.cpp) when the server stops: the
//                         output's or watch's reason and flag, and the trouble descriptor.
//   the JACK opening      (jack_midi_output.cpp) jack_client_open alone, and its own result under
//                         its lock; it may outlast the wait, and then touches nothing more.
//   the WAV renderer      (wav_rendering.cpp) the rendering's synthesizer and file; what the
//                         main thread hands it, under the rendering's mutex.
//   the stream's loop     (synthesizer_stream.cpp, libpulse's threaded mainloop) on a sound
//                         server: the synthesizer, rendered as the server asks, and the
//                         stream's state under the loop's lock, which the main thread takes
//                         after each message to start a stream that stands still; when the
//                         server goes, the stream's lost flag and the trouble descriptor.
//   FluidSynth's audio    (synthesizer_output.cpp, FluidSynth's own) through ALSA or JACK: the
//                         synthesizer, which FluidSynth locks itself; the player only calls
//                         fluid_synth_* on it.
//   OpenMP's workers      (libgomp's pool, which FluidSynth starts as it loads the sound
//                         font) asleep from then on, at rest and playing alike: FluidSynth
//                         renders on the thread that asks (synth.cpu-cores 1). Nothing of the
//                         player's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/drive_a.h"
#include "player/ending.h"
#include "player/key_reader_choice.h"
#include "player/messages.h"
#include "player/midi_out/new_file.h"
#include "player/options.h"
#include "player/outputs.h"
#include "player/session.h"
#include "player/signals.h"

namespace {

using player::session;

// Standard input, output and error closed (`2>&-`) are opened on /dev/null, so that no file the
// player opens later takes their place: the player works as it does in a terminal.
void fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void let_go_of_every_note() { session.midi.finish(); }

}  // namespace

int main(int argc, char** argv) {
  fill_closed_standard_descriptors();
  const char* base = std::strrchr(argv[0], '/');
  player::player_name = base != nullptr ? base + 1 : argv[0];
  const char* language = std::getenv("LC_ALL");
  if (language == nullptr || *language == 0) language = std::getenv("LANG");
  session.options.layout = player::layout_of_locale(language);
  std::string refusal;
  switch (player::read_options(argc, argv, session.options, refusal)) {
    case player::Reading::help:
      std::fputs(player::help_text(player::player_name).c_str(), stdout);
      player::leave(0);
    case player::Reading::version:
      std::fputs(player::version_text(player::player_name).c_str(), stdout);
      player::leave(0);
    case player::Reading::refused:
      player::say(refusal);
      player::leave(2);
    case player::Reading::play:
      break;
  }

  std::string program_name;
  if (!player::find_own_executable(session.folder, program_name)) player::fail("cannot find the player's own executable");
  std::string refused = player::take_tone_file_folder(session.options.program_arguments, session.folder);
  if (!refused.empty()) player::fail(refused);
  refused = player::fit_command_line(session.options.program_arguments, session.folder, session.short_name,
                                   session.long_name);
  if (!refused.empty()) player::fail(refused);

  const int no_wake_pipe = player::install_signal_handlers(let_go_of_every_note);
  if (no_wake_pipe != 0) player::fail("no pipe for the signals to wake the player: " + player::system_reason(no_wake_pipe));
  if (!session.terminal.save(0)) player::fail("standard input is no terminal; the player plays in one");
  // Every output is opened while the terminal is as the shell left it: an open that waits (a
  // slow device) is ended by Ctrl+C, and a trouble is told before the screen is taken. Its modes
  // are kept first: whatever an output does to them, the way out sets them back.
  player::hold_library_messages();
  player::open_outputs(session.options, session.midi, session.fallback);
  player::drop_held_messages();
  // The libraries may have set signals of their own (JACK ignores SIGPIPE): the player's stand.
  player::install_signal_handlers(let_go_of_every_note);
  player::end_if_asked();
  session.terminal.open(0);
  // Without its display the player cannot end the program in order: it lets the notes go itself.
  session.key_reader =
      player::choose_key_reader(session.options, session.terminal, session.terminal_keys, let_go_of_every_note);
  player::end_if_asked();

  session.show_outputs();
  // An output that fails shows at once on the player's line, and the others play on.
  session.midi.on_trouble = [](const std::string&) { session.show_outputs(); };
  session.terminal.take_over(session.terminal_keys, "SONAPAD");
  int rows, columns;
  session.terminal.size(rows, columns);
  session.painter.resize(rows, columns);

  session.play(program_name);
}
