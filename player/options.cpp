/*
 * Turns the command line into an Options structure, and writes the help and the manual page, all
 * from one table of options. An entry carries its texts and the function that stores its value, so
 * what is accepted and what is described stay together. Reading goes from left to right: leading
 * options are taken one by one, the first other word ends them, and the rest is kept for the
 * program. An option that belongs to another port is passed over by all three, so here it counts
 * as unknown.
 */
#include "player/options.h"

#include <algorithm>

#include "player/messages.h"

#ifndef SONAPAD_PORT_NAME
#error "SONAPAD_PORT_NAME names the MIDI port the program is built with: mpu or serial"
#endif
#ifndef SONAPAD_VERSION
#error "SONAPAD_VERSION is the version of the tree, from the top CMakeLists.txt"
#endif
#ifndef SONAPAD_SOUND_FONT
// Has to be a string literal, whoever defines it: the --soundfont help joins it to its neighbours
// at compile time. read_options starts from the same path, so the help tells the real default.
#define SONAPAD_SOUND_FONT "/usr/share/sounds/sf2/default-GM.sf2"
#endif

namespace player {
namespace {

const size_t help_column = 28;
const size_t help_width = 93;  // the widest line of the help

// The words of a list: "a, b or c" (joined by "or"), "a|b|c" (joined by "|").
template <typename List, typename Word>
std::string words_of(const List& list, Word word, const char* between, const char* before_last) {
  // word picks the text out of an entry. The separator stands before an entry, so the first has
  // none and the last gets before_last: two entries with ", " and " or " give "a or b", without a
  // comma.
  std::string words;
  const size_t count = std::end(list) - std::begin(list);
  size_t i = 0;
  for (const auto& entry : list) {
    words += (i == 0 ? "" : i + 1 == count ? before_last : between) + std::string(word(entry));
    ++i;
  }
  return words;
}

const auto key_word = [](const KeyReaderKind& kind) { return kind.word; };
const auto layout_word = [](const LayoutName& layout) { return layout.name; };

// Gives the layout array and its separate count a begin and an end, as words_of needs for its loop
// and for counting by subtraction.
struct Layouts {
  const LayoutName* begin() const { return layout_names; }
  const LayoutName* end() const { return layout_names + layout_name_count; }
};
Layouts layouts() { return {}; }
const auto system_word = [](const MidiSystem& system) { return system.word; };

// Entries appear in the help and the manual in this order. Each holds the name, the word for its
// value (empty for a switch that takes none), the help, the one port that has it (null for every
// port) and the taker, which returns false with error filled in to refuse a value.
std::vector<Option> make_option_table() {
  return {
      {"--keys", "auto|" + words_of(key_reader_kinds, key_word, "|", "|"),
       "where the key presses and releases come from (default auto: " +
           words_of(key_reader_kinds, [](const KeyReaderKind& kind) { return kind.when_auto; }, ", else ", ", else ") +
           ")",
       nullptr,
       [](Options& o, const std::string& v, std::string& error) {
         if (v == "auto") {
           // Null stands for auto: no reader is fixed here.
           o.keys = nullptr;
           return true;
         }
         for (const KeyReaderKind& kind : key_reader_kinds) {
           const std::string word = kind.word;
           // evdev:FIFO reads input event records from a FIFO in place of the keyboards (for tests).
           const bool records = word == "evdev" && v.compare(0, word.size() + 1, word + ":") == 0;
           if (v != word && !records) continue;
           o.keys = &kind;
           // For evdev:/tmp/keys the first 6 characters match "evdev:" and substr(6) leaves
           // /tmp/keys. The bare word clears a path that an earlier --keys had set.
           o.key_records = records ? v.substr(word.size() + 1) : "";
           return true;
         }
         error = "--keys takes auto, " + words_of(key_reader_kinds, key_word, ", ", " or ");
         return false;
       }},
      {"--layout", words_of(layouts(), layout_word, "|", "|"),
       "the terminal's keyboard layout, to find the keys' places where the terminal does not name them "
       "itself (default us; ja, de and fr locales: jis, de and fr; en_GB: uk). X11 finds them by itself.",
       nullptr,
       [](Options& o, const std::string& v, std::string& error) {
         const LayoutName* layout = layout_named(v.c_str());
         if (layout == nullptr) {
           error = "--layout takes " + words_of(layouts(), layout_word, ", ", " or ");
           return false;
         }
         o.layout = layout->layout;
         return true;
       }},
      {"--midi-api", words_of(midi_systems, system_word, "|", "|"),
       "the MIDI system (default: " +
           words_of(midi_systems, [](const MidiSystem& system) { return system.name; }, ", else ", ", else ") + ")",
       nullptr,
       [](Options& o, const std::string& v, std::string& error) {
         for (const MidiSystem& system : midi_systems) {
           if (v != system.word) continue;
           // Points at the list's own entry, not at a copy, so the list must outlive the options.
           o.midi_system = &system;
           return true;
         }
         error = "--midi-api takes " + words_of(midi_systems, system_word, ", ", " or ");
         return false;
       }},
      {"--connect", "PORT", "connect the SONAPAD port to the first port whose name holds PORT", nullptr,
       [](Options& o, const std::string& v, std::string& error) {
         // Every name holds the empty one: it would connect to whatever port came first.
         if (v.empty()) {
           error = "--connect needs the name of a port, or a part of it (--connect fluid)";
           return false;
         }
         o.connect_to = v;
         return true;
       }},
      {"--virtual", "", "a MIDI port SONAPAD for any instrument to connect to", nullptr,
       [](Options& o, const std::string&, std::string&) {
         o.virtual_port = true;
         return true;
       }},
      {"--record", "FILE.mid", "record the performance to a Standard MIDI File", nullptr,
       [](Options& o, const std::string& v, std::string&) {
         o.record = v;
         return true;
       }},
      {"--synth", "",
       "play through FluidSynth and the sound card (what the player does when no output is named; without a "
       "sound card it records)",
       nullptr,
       [](Options& o, const std::string&, std::string&) {
         o.synth = true;
         return true;
       }},
      {"--synth-wav", "FILE.wav", "render FluidSynth into a WAV file", nullptr,
       [](Options& o, const std::string& v, std::string&) {
         o.synth_wav = v;
         return true;
       }},
      {"--soundfont", "FILE.sf2", "the synthesizer's sound font (default " SONAPAD_SOUND_FONT ")", nullptr,
       [](Options& o, const std::string& v, std::string&) {
         o.sound_font = v;
         return true;
       }},
      {"--serial-device", "PATH",
       "also write the serial MIDI bytes to a serial device, at 31250 bit/s where it allows (a serial MIDI "
       "adapter)",
       "serial",
       [](Options& o, const std::string& v, std::string&) {
         o.serial_device = v;
         return true;
       }},
      {"--version", "", "the player's name and version", nullptr, nullptr},
      {"--help", "", "this text (also -h)", nullptr, nullptr},
  };
}

// Compared as std::string, since two plain character pointers would be compared by address and not
// by their text.
bool in_this_player(const Option& option) {
  return option.only_port == nullptr || std::string(option.only_port) == SONAPAD_PORT_NAME;
}

// Options the player no longer has, and what to use instead.
const struct {
  // Looked up before the table, so that a user of an old command line reads what to do now instead
  // of "unknown option".
  const char* name;
  const char* hint;
} gone_options[] = {
    {"--no-midi", "--no-midi is gone: the player plays only the outputs named, so --record FILE.mid alone "
                  "records without any MIDI port"},
};

// A lone "--" is no option here, as it needs more than two characters; read_options handles it
// first. Of the words with a single dash only -h counts: "-x" would be taken for the first program
// argument.
bool is_option(const std::string& argument) {
  return argument == "-h" || (argument.size() > 2 && argument.compare(0, 2, "--") == 0);
}

// Text laid out in lines of at most help_width, each after the first indented to help_column.
std::string laid_out(const std::string& text, size_t column) {
  std::string lines;
  size_t at = 0;
  while (at < text.size()) {
    // column is where the current line's text begins, and must not pass help_width, as the
    // subtraction is unsigned. From column 28 there is room for 93 - 28 = 65 characters.
    const size_t room = help_width - column;
    size_t end = text.size();
    if (end - at > room) {
      // The search starts one place past the room, because a space there is not printed and the
      // line still fits exactly. A word longer than the room is not split: the line runs on to the
      // next space, or to the end of the text.
      end = text.rfind(' ', at + room);
      if (end == std::string::npos || end <= at) end = text.find(' ', at + room);
      if (end == std::string::npos) end = text.size();
    }
    lines += text.substr(at, end - at);
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
    // The spaces at a break have been skipped by now, so trailing ones in the text leave no empty
    // line behind.
    if (at < text.size()) lines += "\n" + std::string(help_column, ' ');
    column = help_column;
  }
  return lines;
}

}  // namespace

const char usage_arguments[] = "[player options] [Note name file] [tone number] [velocity]";

// The line breaks are set by hand for the help, which prints them as they are; the manual joins
// the lines again through paragraph.
const char player_description[] =
    "Plays SONAPAD/" SONAPAD_PORT_NAME " with the computer's keyboard: the two lower letter rows\n"
    "play G#3..D#5, the upper letter row and the number row F4..D#6 (Enter D#6 as well); arrow\n"
    "keys set velocity and octave, Page Down / Page Up are ROLL UP / ROLL DOWN (program up /\n"
    "down), BS all notes off, Shift the damper, ESC ends. A tone-name file named without a / is\n"
    "looked up beside the player (drive A:), then in the current folder, then in the shared folder\n"
    "../share/sonapad beside the player's (/usr/share/sonapad for /usr/bin/" "sonapad-" SONAPAD_PORT_NAME ");\n"
    "one named by its path (~/tones/MYSYNTH.TXT) is read where it lies, its folder drive A:.\n";

// Built once, on the first call, and kept to the program's end, so references into it stay good
// and the lists it reads are not needed during static initialization.
const std::vector<Option>& option_table() {
  static const std::vector<Option> table = make_option_table();
  return table;
}

std::string help_text(const std::string& player_name) {
  std::string text = "usage: " + player_name + " " + usage_arguments + "\n\n" + player_description +
                     "\n"
                     "Player options (before the program's arguments; they never change what the program does):\n";
  for (const Option& option : option_table()) {
    if (!in_this_player(option)) continue;
    std::string line = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
    // "  --record FILE.mid" is 19 characters and is filled up to 28. A line already 28 or longer
    // gets a single space, and its help starts further right with less room on the first line.
    line.resize(std::max(line.size() + 1, help_column), ' ');
    text += line + laid_out(option.help, line.size()) + "\n";
  }
  return text;
}

namespace {

// Text for roff: a backslash as \e, a hyphen as \- (options are typed with minus signs), and a
// line that would begin with a control character guarded by \&.
std::string roff(const std::string& text) {
  // Only for plain text: requests such as .B and font changes such as \fI are added outside, or
  // they would be escaped too. "--synth-wav" becomes "\-\-synth\-wav"; the dot in "FILE.mid" stays
  // bare, as it begins no line.
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// The help's text, laid out for 93 columns, as one paragraph.
std::string paragraph(const std::string& text) {
  // Newlines at the end go first, or they would turn into trailing spaces. The others become
  // spaces, so that roff breaks the lines to the reader's width.
  std::string joined = text;
  while (!joined.empty() && joined.back() == '\n') joined.pop_back();
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  return joined;
}

// Changes only a to z, whatever the locale; other bytes, those of UTF-8 among them, pass
// unchanged.
std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

}  // namespace

std::string manual_page(const std::string& player_name) {
  std::string page = ".TH " + roff(upper(player_name)) + " 1 \"\" \"sonapad " SONAPAD_VERSION "\" \"User Commands\"\n" +
                     ".SH NAME\n" + roff(player_name) +
                     " \\- SONAPAD/" SONAPAD_PORT_NAME ", the PC-9801 MIDI keyboard program, played on the computer's keys\n" +
                     ".SH SYNOPSIS\n.B " + roff(player_name) + "\n" + roff(usage_arguments) + "\n" +
                     ".SH DESCRIPTION\n" + roff(paragraph(player_description)) + "\n" +
                     ".PP\nThe player options come before the program's arguments; they never change what the "
                     "program does.\n" +
                     ".SH OPTIONS\n";
  for (const Option& option : option_table()) {
    if (!in_this_player(option)) continue;
    // .TP takes the next line as the tag and what follows as its text, so the name and its value
    // must share one line.
    page += ".TP\n.B " + roff(option.name) + (option.value.empty() ? "" : " \\fI" + roff(option.value) + "\\fR") +
            "\n" + roff(option.help) + "\n";
  }
  // These lines do not pass through roff(), so their hyphens are escaped by hand; a new line here
  // needs the same.
  page += ".SH FILES\n"
          ".TP\n.I /usr/share/sonapad\n"
          "The tone\\-name files: GM.TXT (General MIDI), SC55.TXT (Roland SC\\-55), MT32.TXT (Roland MT\\-32), "
          "GMJP.TXT (General MIDI in Japanese). Line 1 is the MIDI channel, lines 2 to 257 name the programs "
          "1 to 256.\n"
          ".SH SEE ALSO\n"
          ".BR aconnect (1),\n"
          ".BR pw\\-link (1)\n";
  return page;
}

std::string version_text(const std::string& player_name) { return player_name + " " SONAPAD_VERSION "\n"; }

Reading read_options(int argc, char** argv, Options& options, std::string& error) {
  // Set before any option is read, so that --soundfont can replace it.
  options.sound_font = SONAPAD_SOUND_FONT;
  int i = 1;
  bool options_ended = false;
  for (; i < argc; ++i) {
    const std::string argument = argv[i];
    // Tested before is_option, which says no to "--" and would leave it among the program's
    // arguments. Whatever follows it is passed on, even a word like --synth.
    if (argument == "--") {
      ++i;
      options_ended = true;
      break;
    }
    if (!is_option(argument)) break;
    // Answered where it is met: options after it are not looked at, but a bad one before it is
    // refused first.
    if (argument == "-h" || argument == "--help") return Reading::help;
    if (argument == "--version") return Reading::version;
    for (const auto& gone : gone_options) {
      if (argument != gone.name) continue;
      error = gone.hint;
      return Reading::refused;
    }
    bool known = false;
    for (const Option& option : option_table()) {
      // --help and --version have no taker; their entries serve the help and the manual only.
      if (argument != option.name || option.take == nullptr || !in_this_player(option)) continue;
      known = true;
      std::string value;
      if (!option.value.empty()) {
        if (i + 1 >= argc) {
          error = argument + " needs a value (" + option.value + ")";
          return Reading::refused;
        }
        // The next word is the value whatever it looks like: "--record --synth" names a file
        // "--synth". Moving i on keeps the loop from reading it again as an option.
        value = argv[++i];
      }
      if (!option.take(options, value, error)) return Reading::refused;
    }
    if (!known) {
      error = "unknown option " + argument + " (see --help)";
      return Reading::refused;
    }
  }
  // Kept for the refusal below, which shows the word that ended the options: with "GM.TXT --synth"
  // it names GM.TXT and says that --synth came after it.
  const int first_argument = i;
  for (; i < argc; ++i) {
    // An option after the tone-name file would reach the program as one of its arguments.
    if (!options_ended && is_option(argv[i])) {
      error = std::string("options come before the tone-name file: ") + player_name + " [player options] " +
              argv[first_argument] +
              " ... (" + argv[i] + " came after it)";
      return Reading::refused;
    }
    // Passed on in order and unchecked; their meaning is left to the program.
    options.program_arguments.push_back(argv[i]);
  }
  return Reading::play;
}

}  // namespace player
