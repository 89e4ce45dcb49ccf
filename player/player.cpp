// The Linux player: SONAPAD on the live virtual PC-98, its keyboard the host's keys, its
// console the terminal, its MIDI line a real MIDI output (or a recording of it).
//
//   sonapad-mpu [player options] [Note name file] [tone number] [velocity]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "player/break_request.h"
#include "player/keys/key_sources.h"
#include "player/live_machine.h"
#include "player/midi_out/midi_outputs.h"
#include "player/terminal/outside_text.h"
#include "player/terminal/screen_painter.h"
#include "player/terminal/terminal.h"
#include "platform/virtual/virtual_platform.h"

#ifndef SONAPAD_PORT_NAME
#error "SONAPAD_PORT_NAME names the MIDI port the program is built with: mpu or serial"
#endif
#ifndef SONAPAD_SOUND_FONT
#define SONAPAD_SOUND_FONT "/usr/share/sounds/sf2/default-GM.sf2"
#endif

namespace {

const bool serial_build = std::strcmp(SONAPAD_PORT_NAME, "serial") == 0;
const int kitty_answer_ms = 1000;
const int last_words_wait_ms = 2000;  // a terminal that does not read gets the last words no later

struct Options {
  std::string keys = "auto";
  host::Layout layout = host::Layout::us;
  std::string midi_api;  // empty: ALSA, then JACK
  std::string connect_to;
  bool virtual_port = false;
  std::string record;
  bool synth = false;
  std::string synth_wav;
  std::string sound_font = SONAPAD_SOUND_FONT;
  std::string serial_device;
  std::vector<std::string> program_arguments;
};

std::string player_name = "sonapad";
int said_fd = 2;  // the real standard error, while the library's messages are held back

// One line of the player's own on standard error; what came from outside in it is escaped.
void say(const std::string& text) {
  const std::string line = player_name + ": " + host::outside_text(text) + "\n";
  struct pollfd writable = {said_fd, POLLOUT, 0};
  if (::poll(&writable, 1, last_words_wait_ms) != 1 || (writable.revents & POLLOUT) == 0) return;
  if (::write(said_fd, line.data(), line.size()) < 0) return;
}

// The player's options, one table for reading them and for --help. take stores the value (or,
// for a switch, the empty text) and says what is wrong with it.
struct Option {
  const char* name;
  const char* value;  // what --help shows for the value; nullptr for a switch
  const char* help;   // its lines after the first start with "\n"
  bool serial_only;
  bool (*take)(Options& options, const std::string& value, std::string& error);
};

const Option option_table[] = {
    {"--keys", "auto|terminal|x11|evdev",
     "where the key presses and releases come from (default\nauto: the terminal if it speaks the kitty keyboard "
     "protocol, else\nX11, else the keyboard's own events in /dev/input)",
     false,
     [](Options& o, const std::string& v, std::string& error) {
       o.keys = v;
       // evdev:FIFO reads input event records from a FIFO in place of the keyboards (for tests).
       if (v == "auto" || v == "terminal" || v == "x11" || v == "evdev" || v.compare(0, 6, "evdev:") == 0) return true;
       error = "--keys takes auto, terminal, x11 or evdev";
       return false;
     }},
    {"--layout", "us|jis",
     "the terminal's keyboard layout, to find the keys' places\n(default us; ja locales: jis). X11 finds them by "
     "itself.",
     false,
     [](Options& o, const std::string& v, std::string& error) {
       if (v != "us" && v != "jis") {
         error = "--layout takes us or jis";
         return false;
       }
       o.layout = v == "us" ? host::Layout::us : host::Layout::jis;
       return true;
     }},
    {"--midi-api", "alsa|jack", "the MIDI system (default: ALSA, else JACK)", false,
     [](Options& o, const std::string& v, std::string& error) {
       o.midi_api = v;
       if (v == "alsa" || v == "jack") return true;
       error = "--midi-api takes alsa or jack";
       return false;
     }},
    {"--connect", "PORT", "connect the SONAPAD port to the first port whose name holds PORT", false,
     [](Options& o, const std::string& v, std::string&) {
       o.connect_to = v;
       return true;
     }},
    {"--virtual", nullptr, "a MIDI port SONAPAD for any instrument to connect to", false,
     [](Options& o, const std::string&, std::string&) {
       o.virtual_port = true;
       return true;
     }},
    {"--record", "FILE.mid", "record the performance to a Standard MIDI File", false,
     [](Options& o, const std::string& v, std::string&) {
       o.record = v;
       return true;
     }},
    {"--synth", nullptr,
     "play through FluidSynth and the sound card (what the player\ndoes when no output is named; without a sound "
     "card it records)",
     false,
     [](Options& o, const std::string&, std::string&) {
       o.synth = true;
       return true;
     }},
    {"--synth-wav", "FILE.wav", "render FluidSynth into a WAV file", false,
     [](Options& o, const std::string& v, std::string&) {
       o.synth_wav = v;
       return true;
     }},
    {"--soundfont", "FILE.sf2", "the synthesizer's sound font (default " SONAPAD_SOUND_FONT ")", false,
     [](Options& o, const std::string& v, std::string&) {
       o.sound_font = v;
       return true;
     }},
    {"--serial-device", "PATH",
     "also write the serial MIDI bytes to a serial device, at\n31250 bit/s where it allows (a serial MIDI adapter)",
     true,
     [](Options& o, const std::string& v, std::string&) {
       o.serial_device = v;
       return true;
     }},
    {"--help", nullptr, "this text (also -h)", false, nullptr},
};

// Options the player no longer has, and what to use instead.
const struct {
  const char* name;
  const char* hint;
} gone_options[] = {
    {"--no-midi", "--no-midi is gone: the player plays only the outputs named, so --record FILE.mid alone "
                  "records without any MIDI port"},
};

void print_help() {
  std::string text =
      "usage: " + player_name + " [player options] [Note name file] [tone number] [velocity]\n"
      "\n"
      "Plays SONAPAD/" SONAPAD_PORT_NAME " with the computer's keyboard: the two lower letter rows\n"
      "play G#3..D#5, the upper letter row and the number row F4..D#6; arrow keys set velocity and\n"
      "octave, Page Down / Page Up are ROLL UP / ROLL DOWN (program up / down), BS all notes off,\n"
      "Shift the damper, ESC ends. The tone-name file lies beside the player (drive A:); one\n"
      "named by its path (~/tones/MYSYNTH.TXT) is read where it lies, its folder drive A:.\n"
      "\n"
      "Player options (before the program's arguments; they never change what the program does):\n";
  const size_t help_column = 28;
  for (const Option& option : option_table) {
    if (option.serial_only && !serial_build) continue;
    std::string line = std::string("  ") + option.name + (option.value != nullptr ? std::string(" ") + option.value : "");
    line.resize(std::max(line.size() + 1, help_column), ' ');
    for (const char* c = option.help; *c != 0; ++c) {
      line += *c;
      if (*c == '\n') line += std::string(help_column, ' ');
    }
    text += line + "\n";
  }
  std::fputs(text.c_str(), stdout);
}

bool is_option(const std::string& argument) {
  return argument == "-h" || (argument.size() > 2 && argument.compare(0, 2, "--") == 0);
}

bool parse_options(int argc, char** argv, Options& options) {
  int i = 1;
  bool options_ended = false;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      ++i;
      options_ended = true;
      break;
    }
    if (!is_option(argument)) break;
    if (argument == "-h" || argument == "--help") {
      print_help();
      std::exit(0);
    }
    bool known = false;
    for (const auto& gone : gone_options) {
      if (argument == gone.name) {
        say(gone.hint);
        return false;
      }
    }
    for (const Option& option : option_table) {
      if (argument != option.name || option.take == nullptr || (option.serial_only && !serial_build)) continue;
      known = true;
      std::string value, error;
      if (option.value != nullptr) {
        if (i + 1 >= argc) {
          say(argument + " needs a value (" + option.value + ")");
          return false;
        }
        value = argv[++i];
      }
      if (!option.take(options, value, error)) {
        say(error);
        return false;
      }
    }
    if (!known) {
      say("unknown option " + argument + " (see --help)");
      return false;
    }
  }
  const int first_argument = i;
  for (; i < argc; ++i) {
    // An option after the tone-name file would reach the program as one of its arguments.
    if (!options_ended && is_option(argv[i])) {
      say(std::string("options come before the tone-name file: ") + player_name + " [player options] " +
          argv[first_argument] + " ... (" + argv[i] + " came after it)");
      return false;
    }
    options.program_arguments.push_back(argv[i]);
  }
  return true;
}

// A tone-name file given by its host path (~/tones/MYSYNTH.TXT), or by the name of a file in
// the current folder that drive A: does not hold, is played from where it lies: its folder becomes
// drive A: and the program is given its name, which it looks up beside itself as always. Any other
// argument (a DOS name, SUB\TONES.TXT) goes to the program as typed. Gives why it cannot be.
std::string take_tone_file_folder(std::vector<std::string>& arguments, std::string& drive_a) {
  if (arguments.empty()) return "";
  const std::string& argument = arguments[0];
  const size_t slash = argument.rfind('/');
  std::string folder = ".";
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : argument.substr(0, slash);
  } else {
    struct stat status;
    if (::stat(argument.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
    // DOS names have no case: a file of the name in any case beside the player is the one.
    bool on_drive_a = false;
    if (DIR* directory = ::opendir(drive_a.c_str())) {
      while (const dirent* entry = ::readdir(directory)) {
        if (::strcasecmp(entry->d_name, argument.c_str()) == 0) on_drive_a = true;
      }
      ::closedir(directory);
    }
    if (on_drive_a) return "";
  }
  const std::string name = argument.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) return "";  // a folder: the program says what it could not open
  if (name.find_first_of(" \t") != std::string::npos) {
    return argument + ": DOS splits its command line at spaces; give the tone-name file a name without any";
  }
  char resolved[PATH_MAX];
  drive_a = ::realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
  arguments[0] = name;
  return "";
}

std::string recording_name() {
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(name, sizeof name, "sonapad-%Y%m%d-%H%M%S.mid", std::localtime(&now));
  return name;
}

// The library messages (ALSA, JACK, FluidSynth, GLib) that would land on the player's screen
// are held in a file; the player tells of them in one line of its own when the terminal is back.
int held_messages_fd = -1;

void hold_library_messages() {
  char name[] = "/tmp/sonapad-messages-XXXXXX";
  held_messages_fd = ::mkstemp(name);
  if (held_messages_fd < 0) return;
  ::unlink(name);
  said_fd = ::dup(2);
  ::dup2(held_messages_fd, 2);
}

// What the libraries said while the outputs were tried: the player says it shorter itself.
void drop_held_messages() {
  if (held_messages_fd < 0) return;
  if (::ftruncate(held_messages_fd, 0) != 0) return;
  ::lseek(held_messages_fd, 0, SEEK_SET);
}

// The first of the messages and how many more there were, in one line.
void tell_of_held_messages() {
  if (held_messages_fd < 0) return;
  ::dup2(said_fd, 2);
  ::lseek(held_messages_fd, 0, SEEK_SET);
  std::string first;
  int lines = 0;
  bool in_line = false;
  char bytes[4096];
  ssize_t got;
  while ((got = ::read(held_messages_fd, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] == '\n') {
        in_line = false;
        continue;
      }
      if (!in_line) ++lines;
      in_line = true;
      if (lines == 1 && first.size() < 160) first += bytes[i];
    }
  }
  ::close(held_messages_fd);
  held_messages_fd = -1;
  if (lines == 0) return;
  say("a sound or MIDI library said: " + first +
      (lines > 1 ? " (and " + std::to_string(lines - 1) + " more lines)" : ""));
}

struct Player {
  Options options;
  std::string folder;  // of the executable: drive A:
  host::Terminal terminal;
  std::unique_ptr<host::KeySource> keys_source;
  bool terminal_keys = false;
  host::KeyMatrix keys;
  host::ScreenPainter painter;
  host::MidiStream midi;
  std::string fallback_recording;
  std::string missing_outputs;  // why no MIDI port could be had
  std::string status;
  host::LiveMachine* machine = nullptr;
  bool screen_behind = false;  // bytes were dropped: the screen is to be drawn whole

  void take_input() {
    if (host::Terminal::given_back()) return;
    if (host::resized) {
      host::resized = 0;
      redraw_whole();
    }
    if (host::suspend_requested) {
      // Before the player stops, the program lets every key go, so that no note sounds on.
      keys.release_all();
      return;
    }
    keys_source->take_input(keys);
    if (!terminal_keys) {
      // With the keys from elsewhere, what the terminal types is what DOS finds in its key buffer.
      uint8_t bytes[64];
      ssize_t got;
      while ((got = ::read(terminal.fd(), bytes, sizeof bytes)) > 0) {
        std::string typed;
        keys_source->take_typed(bytes, static_cast<size_t>(got), keys, typed);
        for (const char byte : typed) machine->type(static_cast<uint8_t>(byte));
      }
    }
  }

  void redraw_whole() {
    int rows, columns;
    terminal.size(rows, columns);
    painter.resize(rows, columns);
    terminal.write("\x18\x1b[H\x1b[2J");
  }

  void wait_for_input() {
    if (host::suspend_requested) {
      keys.release_all();
      if (keys.changes_waiting()) return;  // the program lets them go first
      // The keys are let go and the program has sent their Note Offs: the player can stop.
      terminal.suspend();
      keys_source->skip_pending();  // what was typed while stopped was the shell's
      host::resized = 1;  // the screen is drawn anew
      return;
    }
    if (host::break_requested) return;
    // An output that fails on its own (a JACK server stopped, a rendering's disk full) wakes the
    // player too, to show it at once.
    struct pollfd wanted[6];
    nfds_t count = 0;
    wanted[count++] = {keys_source->descriptor(), POLLIN, 0};
    const nfds_t typed = terminal_keys ? 0 : count;  // where the terminal's input is looked at
    if (!terminal_keys) wanted[count++] = {terminal.fd(), POLLIN, 0};
    wanted[count++] = {host::signal_wake_fd(), POLLIN, 0};
    wanted[count++] = {host::output_trouble_descriptor(), POLLIN, 0};
    wanted[count++] = {midi.trouble_descriptor(), POLLIN, 0};
    const bool catching_up = terminal.writes_waiting() || screen_behind;
    const nfds_t writable = count;
    if (catching_up) wanted[count++] = {terminal.output_fd(), POLLOUT, 0};
    if (::poll(wanted, count, keys_source->timeout_ms()) <= 0) return;
    host::drain_signal_wake();
    midi.check_troubles();
    if (host::take_output_trouble()) show_outputs();
    midi.check_troubles();
    // A terminal that hung up ends the run as its SIGHUP does, also when that signal is ignored.
    const short gone = POLLHUP | POLLERR | POLLNVAL;
    if ((wanted[typed].revents & gone) != 0) host::break_requested = SIGHUP;
    if (catching_up && (wanted[writable].revents & POLLOUT) != 0) show(machine->console());
  }

  // The status line: the program, its outputs (a failed one by its trouble), the key source.
  void show_outputs() {
    std::string outputs;
    for (const bool failed : {true, false}) {  // a failed one first, so that its reason fits on the line
      for (const auto& output : midi.outputs()) {
        const std::string trouble = output->trouble();
        if (trouble.empty() == failed) continue;
        outputs += (outputs.empty() ? "" : ", ") + (failed ? "FAILED: " + trouble : output->describe());
      }
    }
    if (!fallback_recording.empty()) {
      const bool font = ::access(options.sound_font.c_str(), R_OK) == 0;
      outputs = std::string(font ? "no sound card" : "no sound font") + ", " + outputs;
    }
    status = host::outside_text(" SONAPAD/" SONAPAD_PORT_NAME " | MIDI: " + outputs + " | " +
                                keys_source->describe() + " | ESC ends ");
    if (machine != nullptr) show(machine->console());
  }

  // The screen's bytes go out as the terminal takes them; what it could not take in time is
  // dropped, and the screen is drawn whole once it takes bytes again.
  void show(const pc98::Console& console) {
    const bool flushed = terminal.flush();
    if (terminal.take_lost_bytes()) screen_behind = true;
    if (screen_behind) {
      if (!flushed) return;
      screen_behind = false;
      redraw_whole();
    }
    terminal.write(painter.paint(console, status));
    if (terminal.take_lost_bytes()) screen_behind = true;
  }

  [[noreturn]] void end(uint8_t exit_status, bool performed, const pc98::Console& console) {
    midi.finish();
    host::Terminal::restore();
    if (!performed) {
      // The program ended before it played (its usage text, a missing tone-name file): what it
      // wrote stays to be read.
      int last = 0;
      for (int row = 1; row <= pc98::Console::rows; ++row) {
        if (!console.row_text(row).empty()) last = row;
      }
      for (int row = 1; row <= last; ++row) std::printf("%s\n", host::outside_text(console.row_text(row)).c_str());
      std::fflush(stdout);
    }
    tell_of_held_messages();
    if (!performed && !machine->open_trouble().empty()) {
      say(machine->open_trouble());
    } else if (!performed && exit_status == 255) {
      say("drive A: is " + folder);
    }
    if (!fallback_recording.empty() && performed) {
      say(missing_outputs + "; the performance was recorded to " + fallback_recording);
    }
    for (const auto& output : midi.outputs()) {
      if (!output->notice().empty()) say(output->notice());
      if (output->trouble().empty()) continue;
      say(output->trouble());
      exit_status = 2;  // the player's own failure: an output failed during the performance
    }
    std::fflush(stdout);
    std::_Exit(exit_status);
  }
};

Player player;

// An ending signal came before the performance: nothing sounds yet; what was opened is let go
// and the player ends as the signal asks.
void end_if_asked() {
  const int signal_number = host::ending_signal;
  if (signal_number == 0) return;
  player.midi.finish();
  host::Terminal::restore();
  tell_of_held_messages();
  std::_Exit(128 + signal_number);
}

void fail(const std::string& text) {
  end_if_asked();  // the trouble was the signal's doing (an open it interrupted)
  // Nothing was played: outputs opened so far let go, and a recording leaves no empty file.
  player.midi.finish();
  host::Terminal::restore();
  drop_held_messages();  // what the libraries said of it, the player's line says
  tell_of_held_messages();
  say(text);
  std::_Exit(2);
}

// The outputs the options name, all of them or none; with none named, the built-in synthesizer
// through the sound card, and where that cannot play, a recording of its own name.
void open_midi_outputs(Options& options) {
  std::string error;
  const bool named = options.synth || !options.synth_wav.empty() || options.virtual_port ||
                     !options.connect_to.empty() || !options.serial_device.empty() ||
                     !options.record.empty();
  if (options.synth || !options.synth_wav.empty()) {
    auto synthesizer = host::open_synthesizer(options.sound_font, options.synth_wav, error);
    if (!synthesizer) fail(error);
    player.midi.add(std::move(synthesizer));
  }
  if (!options.serial_device.empty()) {
    auto device = host::open_serial_device(options.serial_device, error);
    if (!device) fail(error);
    player.midi.add(std::move(device));
  }
  // A virtual port and a connection are two ports of their own, on the system asked for, else on
  // the first of ALSA and JACK that has one.
  for (const bool virtual_port : {true, false}) {
    if (virtual_port ? !options.virtual_port : options.connect_to.empty()) continue;
    std::vector<std::string> apis = {"alsa", "jack"};
    if (!options.midi_api.empty()) apis = {options.midi_api};
    std::string errors;
    std::unique_ptr<host::MidiOutput> port;
    for (const std::string& api : apis) {
      port = host::open_midi_port(api, virtual_port ? "" : options.connect_to, error);
      if (port) break;
      errors += (errors.empty() ? "" : "; ") + error;
    }
    if (!port) {
      drop_held_messages();  // the libraries' words for it: the player's line says it
      fail("no MIDI port: " + errors);
    }
    player.midi.add(std::move(port));
  }
  if (!options.record.empty()) {
    auto recording = host::open_midi_file_recording(options.record, error);
    if (!recording) fail(error);
    player.midi.add(std::move(recording));
  }
  if (named) return;
  auto synthesizer = host::open_synthesizer(options.sound_font, "", error);
  if (synthesizer) {
    player.midi.add(std::move(synthesizer));
    return;
  }
  player.missing_outputs = error;
  player.fallback_recording = recording_name();
  auto recording = host::open_midi_file_recording(player.fallback_recording, error, &player.fallback_recording);
  if (!recording) fail(error);
  player.midi.add(std::move(recording));
}

void choose_key_source(const Options& options) {
  const bool evdev = options.keys.compare(0, 5, "evdev") == 0;
  bool kitty = false;
  if (options.keys == "auto" || options.keys == "terminal") kitty = player.terminal.speaks_kitty_protocol(kitty_answer_ms);
  if (kitty) {
    player.keys_source = host::terminal_key_source(player.terminal.fd(), options.layout);
    player.terminal_keys = true;
    return;
  }
  if (options.keys == "terminal") fail("this terminal does not speak the kitty keyboard protocol");
  std::string x11_error, evdev_error;
  // On a Wayland desktop X11 sees only the windows of X programs: a terminal that is one says so
  // with WINDOWID.
  const char* window_id = std::getenv("WINDOWID");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool x11_serves = window_id != nullptr || wayland == nullptr || *wayland == 0;
  if (options.keys == "x11" || (options.keys == "auto" && x11_serves)) {
    // Without its display the player cannot end the program in order: it lets the notes go itself.
    auto display_lost = [] { player.midi.finish(); };
    player.keys_source = host::x11_key_source(window_id, display_lost, x11_error);
    if (player.keys_source) return;
    if (options.keys == "x11") fail("no keys from X11: " + x11_error);
  } else if (options.keys == "auto") {
    x11_error = "X11 sees no window of a Wayland desktop's terminal";
  }
  const char* records = options.keys.size() > 6 ? options.keys.c_str() + 6 : nullptr;
  // Through SSH the keyboard in /dev/input is another machine's than the one typed on.
  const char* ssh = std::getenv("SSH_CONNECTION");
  if (options.keys == "auto" && ssh != nullptr && *ssh != 0) {
    evdev_error = "the keyboards in /dev/input are not the ones of this SSH terminal";
  } else {
    player.keys_source = host::evdev_key_source(records, evdev_error);
  }
  if (player.keys_source) {
    player.terminal.want_focus_reports();
    return;
  }
  if (evdev) fail("no keys from evdev: " + evdev_error);
  fail("no key source can tell when a key is released: this terminal does not speak the kitty "
       "keyboard protocol, " + x11_error + ", and " + evdev_error + ". Run the player in a terminal "
       "that speaks it (kitty, foot, WezTerm, Ghostty, Alacritty, recent Konsole), under X11, or where "
       "the keyboard's events may be read.");
}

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

}  // namespace

int main(int argc, char** argv) {
  fill_closed_standard_descriptors();
  const char* base = std::strrchr(argv[0], '/');
  player_name = base != nullptr ? base + 1 : argv[0];
  const char* language = std::getenv("LC_ALL");
  if (language == nullptr || *language == 0) language = std::getenv("LANG");
  if (language != nullptr && std::strncmp(language, "ja", 2) == 0) player.options.layout = host::Layout::jis;
  if (!parse_options(argc, argv, player.options)) return 2;

  char executable[4096];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) fail("cannot find the player's own executable");
  executable[length] = 0;
  const std::string path = executable;
  player.folder = path.substr(0, path.rfind('/'));
  const std::string program_name = path.substr(path.rfind('/') + 1);
  const std::string refused = take_tone_file_folder(player.options.program_arguments, player.folder);
  if (!refused.empty()) fail(refused);

  host::install_signal_handlers([] { player.midi.finish(); });
  if (!::isatty(0)) fail("standard input is no terminal; the player plays in one");
  // Every output is opened while the terminal is as the shell left it: an open that waits (a
  // slow device) is ended by Ctrl+C, and a trouble is told before the screen is taken.
  hold_library_messages();
  open_midi_outputs(player.options);
  drop_held_messages();
  // The libraries may have set signals of their own (JACK ignores SIGPIPE): the player's stand.
  host::install_signal_handlers([] { player.midi.finish(); });
  end_if_asked();
  player.terminal.open(0);
  choose_key_source(player.options);
  end_if_asked();

  player.show_outputs();
  // An output that fails shows at once on the player's line, and the others play on.
  player.midi.on_trouble = [](const std::string&) { player.show_outputs(); };
  player.terminal.take_over(player.terminal_keys, "SONAPAD");
  int rows, columns;
  player.terminal.size(rows, columns);
  player.painter.resize(rows, columns);

  host::LiveMachine::Parts parts;
  parts.take_input = [] { player.take_input(); };
  parts.wait_for_input = [] { player.wait_for_input(); };
  parts.show = [](const pc98::Console& console) { player.show(console); };
  parts.send_midi = [](const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) player.midi.put(bytes[i]);
  };
  parts.end = [](uint8_t status, bool performed) { player.end(status, performed, player.machine->console()); };
  static host::LiveMachine machine(parts, player.keys, player.folder, program_name,
                                   player.options.program_arguments);
  player.machine = &machine;
  run_on_virtual_pc98(machine.machine());
  machine.end();
}
