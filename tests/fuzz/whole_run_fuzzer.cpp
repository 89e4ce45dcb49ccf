// Whole runs of SONAPAD on the virtual PC-98, in this process, from scenarios decoded from the
// fuzzer's bytes (fuzz_scenario.h): any arguments, tone-name file, heap, misbehaving MIDI
// interface, break and key timeline. Every run must end in one of the program's ways, send only
// whole messages of its message set on the file's channel, and put nothing on the screen but
// the program's own texts and the stored tone names. Built once per MIDI port
// (SONAPAD_FUZZ_MPU 1 or 0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lifecycle/tone_names.h"
#include "pc98/machine.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/fuzz/fuzz_scenario.h"
#include "tests/fuzz/program_image.h"
#include "tests/fuzz/reference.h"

namespace {

// No run the fuzzer makes needs a tenth of this unless its interface is dead: such runs are cut
// short here instead of polling 134 million times.
const uint64_t call_limit = 4'000'000;

const std::string square_white = "\x81\xA0", square_black = "\x81\xA1";
const std::string start_text = "\x1B[2J\x1B[>5h";
const std::string exit_text = "\x1B[>5l\x1B[2J";
const std::string erase_row = "\x1B[0K";
// Twelve characters, of which three neighbours are shown at once, so the leftmost one stands at
// index 0 to 9.
const std::string octave_text = "-0123456789+";
const std::string usage = "Usage:SONAPad [Note name file] [tone number] [velocity]";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The exact bytes expected before any field is filled in. All squares start white: 14 in the upper
// row and 18 in the lower, together the 32 notes from 56 to 87 that is_square() accepts.
std::string screen_drawn() {
  const std::string w = square_white;
  return start_text + "SONAPAD.EXE   Ver 1.4 + 1.0     By Oru & Fena  Aug 16 1994\n\r\n\r" +
         "MIDI CH   :\n\r" + "PROG#     :\n\r" + "Tone Name :\n\r" + "Velocity  :\n\r\n\r" +
         "  " + w + w + "  " + w + w + "  " + w + w + w + "  " + w + w + "  " + w + w + w + "  " +
         w + w + "\n\r" + "   " + repeat(w, 18) + " \n\r" +
         "       C             C             C    \n\r";
}

std::string locate(int row, int column) {
  return "\x1B[" + reference::three_columns(static_cast<unsigned>(row)) + ";" +
         reference::three_columns(static_cast<unsigned>(column)) + "H";
}

// The square of a key-map note: row 8 for the black keys, 9 for the white ones.
bool is_square(int row, int column) {
  // An octave takes 14 columns, one per semitone plus one extra after E and one after B, where no
  // black key lies between. Note 60 has p = 0 and q = 5, so it stands at row 9, column 70 - 62 =
  // 8; note 65 has p = 5 and gets the extra column, 70 + 5 - 62 + 1 = 14.
  for (int note = 56; note <= 87; ++note) {
    const int p = note % 12, q = note / 12;
    const bool black = p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
    if (row == (black ? 8 : 9) && column == 14 * q + p - 62 + (p > 4 ? 1 : 0)) return true;
  }
  return false;
}

std::string printable(const std::string& bytes, size_t at) {
  std::string out;
  for (size_t i = at; i < bytes.size() && i < at + 24; ++i) {
    char item[4];
    std::snprintf(item, sizeof item, "%02X ", static_cast<unsigned char>(bytes[i]));
    out += item;
  }
  return out;
}

// One finished run as the checks see it. The input and the machine are held by reference and must
// outlive it, while the arguments and the file are readings made apart from the program, against
// which its output is compared.
struct Run {
  const fuzz::Decoded& input;
  const pc98::Machine& machine;
  std::vector<std::string> arguments;  // as the program gets them
  reference::ToneFile file;
  bool may_be_cut;  // the run ended in the middle of something (break, or stopped by the limit)
  bool stopped_by_limit;
};

// Aborting is what makes libFuzzer report the input as a crash and keep it.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "whole run: %s\n", what.c_str());
  std::abort();
}

// How the console log ended.
enum class Ending { nothing, usage, no_such_file, no_memory_for_path, no_memory_for_name, screen };

// What the console log says happened, for check() to compare with the exit status and the MIDI
// stream. Programs are kept counted from 0, one less than shown on the screen, so that they
// compare directly with the data bytes of Program Changes.
struct ConsoleReading {
  Ending ending = Ending::nothing;
  bool drawn = false;
  bool cant_initialize = false;
  bool exit_text = false;
  std::vector<int> programs_shown;
  std::vector<int> velocities_shown;
};

// Reads the log once from front to back, with at_ as the only position. take() tries a text and
// leaves the position alone when it does not match, expect() insists on one, and whole() matches
// the entire log. A log that ends too early goes to cut(), which accepts it only for a run that
// may be cut; anything else goes to bad(), which does not return.
class ConsoleReader {
 public:
  ConsoleReader(const Run& run, const std::string& log) : run_(run), log_(log) {}

  ConsoleReading read() {
    // Settled first, because in a run that may be cut whole() would accept an empty log as the
    // beginning of the usage text.
    if (log_.empty()) return reading_;
    if (whole(usage)) {
      reading_.ending = Ending::usage;
    } else if (take("No such file :")) {
      expect(run_.input.file_path + "\r\n", "the path tried after \"No such file :\"");
      // For a cut run this is also the answer when the log stops before the two line-end bytes,
      // the only place where the two memory messages differ.
      reading_.ending = Ending::no_such_file;
    } else if (whole("Not enough memory\r\n")) {
      reading_.ending = Ending::no_memory_for_path;
    } else if (whole("Not enough memory\n\r")) {
      reading_.ending = Ending::no_memory_for_name;
    } else {
      expect(screen_drawn(), "the screen as drawn at start");
      // Set even when the log ends inside the drawing: cut() has then moved to the end, and
      // fields() finds nothing left to read.
      reading_.drawn = true;
      reading_.ending = Ending::screen;
      fields();
    }
    if (at_ != log_.size()) bad("bytes after the end");
    return reading_;
  }

 private:
  // Each turn of the loop reads one cursor placement and then the field that belongs at that
  // place, so the place alone decides what may follow. The two closing texts end the reading and
  // allow nothing after them.
  void fields() {
    while (at_ < log_.size()) {
      // Tried before a cursor placement, since both begin with ESC and [.
      if (take(exit_text)) {
        reading_.exit_text = true;
        if (at_ != log_.size()) bad("output after the exit text");
        return;
      }
      if (take("Can't initialize\r\n")) {
        reading_.cant_initialize = true;
        if (at_ != log_.size()) bad("output after \"Can't initialize\"");
        return;
      }
      int row = 0, column = 0;
      if (!cursor_placement(row, column)) return;
      if (row == 3 && column == 12) {
        const int channel = three_columns();
        // A negative result means that the log ended inside the number; the position is then at
        // the end and the loop stops by itself.
        if (channel >= 0 && channel != run_.file.channel) bad("the channel shown is not the file's");
      } else if (row == 4 && column == 12) {
        const int shown = three_columns();
        if (shown < 0) return;
        if (shown < 1 || shown > 128) bad("program shown outside 1..128");
        reading_.programs_shown.push_back(shown - 1);
        if (!expect(locate(5, 12) + erase_row, "the tone-name field after the program")) return;
        // The name exactly as stored, less the bytes 0xFF that direct console output cannot write.
        std::string name;
        for (char c : run_.file.names[static_cast<size_t>(shown - 1)])
          if (static_cast<unsigned char>(c) != 0xFF) name += c;
        if (!expect(name, "the tone name of program " + std::to_string(shown))) return;
      } else if (row == 6 && column == 12) {
        const int velocity = three_columns();
        if (velocity < 0) return;
        if (velocity > 127) bad("velocity shown above 127");
        reading_.velocities_shown.push_back(velocity);
      } else if (row == 10 && column == 9) {
        if (at_ == log_.size()) return cut("the octave digits");
        // With the first index at most 9, the next two stay inside the twelve characters. A 5 at
        // column 9, for example, must be followed by 6 at column 23 and 7 at column 37.
        const size_t first = octave_text.find(log_[at_]);
        if (first == std::string::npos || first > 9) bad("an octave digit outside -5..4 at column 9");
        ++at_;
        if (!expect(locate(10, 23) + octave_text[first + 1] + locate(10, 37) + octave_text[first + 2],
                    "the other two octave digits"))
          return;
      } else if ((row == 8 || row == 9) && is_square(row, column)) {
        // The two squares share their first byte, so a log ending after it cannot tell which one
        // was meant.
        if (log_.size() - at_ < 2) return cut("a square");
        if (!take(square_white) && !take(square_black)) bad("neither square at a key's place");
      } else {
        bad("the cursor placed at row " + std::to_string(row) + " column " + std::to_string(column));
      }
    }
  }

  // Returns false only when the log ends inside the placement; a wrong byte is reported and never
  // comes back to the caller.
  bool cursor_placement(int& row, int& column) {
    const size_t start = at_;
    if (!expect("\x1B[", "a cursor placement or the program's own text")) return false;
    row = three_columns();
    if (row < 0) return false;
    if (!expect(";", "the ; of a cursor placement")) return false;
    column = three_columns();
    if (column < 0) return false;
    if (!expect("H", "the H of a cursor placement")) return false;
    if (row < 1 || column < 1) {
      // Steps back so that the report shows the placement from its first byte.
      at_ = start;
      bad("a cursor placement outside the screen");
    }
    return true;
  }

  // A number in three columns as the program writes it; -1 when the log ends inside it.
  int three_columns() {
    if (log_.size() - at_ < 3) {
      cut("a number in three columns");
      return -1;
    }
    const std::string field = log_.substr(at_, 3);
    int value = 0;
    // Anything but a digit counts as a zero here, and writing the value out again is what rejects
    // bad forms. " 7 " gives 70, which would be written " 70", and "007" gives 7, written "  7",
    // so neither passes.
    for (char c : field) value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : value * 10;
    if (value > 255 || reference::three_columns(static_cast<unsigned>(value)) != field)
      bad("not a number in three columns");
    at_ += 3;
    return value;
  }

  // The whole log is the text (or, for a run cut short, the beginning of it).
  bool whole(const std::string& text) {
    // A log shorter than the text passes only if it is the text's beginning, and only in a run
    // that may be cut.
    const bool cut_inside = run_.may_be_cut && log_.size() < text.size() && text.rfind(log_, 0) == 0;
    if (log_ != text && !cut_inside) return false;
    at_ = log_.size();
    return true;
  }

  bool take(const std::string& text) {
    if (log_.compare(at_, text.size(), text) != 0) return false;
    at_ += text.size();
    return true;
  }

  // The text must stand here; a log that ends inside it is allowed for a run cut short.
  bool expect(const std::string& text, const std::string& what) {
    // The remainder is compared only as far as it goes. An exhausted log therefore counts as
    // ending inside the text, not as a wrong byte.
    const size_t left = log_.size() - at_;
    if (left < text.size() && text.compare(0, left, log_, at_, left) == 0) {
      cut(what);
      return false;
    }
    if (log_.compare(at_, text.size(), text) != 0) bad("not " + what);
    at_ += text.size();
    return true;
  }

  void cut(const std::string& what) {
    if (!run_.may_be_cut) bad("the console ends inside " + what);
    // Moving to the end stops the loop in fields() and satisfies the test for leftover bytes in
    // read().
    at_ = log_.size();
  }

  [[noreturn]] void bad(const std::string& what) {
    fail("console: " + what + " at byte " + std::to_string(at_) + ": " + printable(log_, at_));
  }

  const Run& run_;
  const std::string& log_;
  size_t at_ = 0;
  ConsoleReading reading_;
};

struct MidiReading {
  std::vector<int> programs;  // of every Program Change, in order
  bool farewell = false;      // the stream ends with Control Change 123 and 121
};

// Splits the stream into messages by their status byte, with no running status: a data byte in
// that place is refused. Lengths are 2 for a Program Change and 3 for the rest, and every message
// must be on the file's channel, which is 1 to 16 there and 0 to 15 in the status byte.
MidiReading read_midi(const Run& run) {
  const std::vector<uint8_t>& m = run.machine.bus().midi_line();
  MidiReading reading;
  const uint8_t channel = static_cast<uint8_t>(run.file.channel - 1);
  uint8_t damper = 0;
  size_t i = 0;
  while (i < m.size()) {
    const uint8_t status = m[i];
    const std::string where = " at MIDI byte " + std::to_string(i);
    if ((status & 0x80) == 0) fail("a data byte where a status byte belongs" + where);
    if ((status & 0x0F) != channel) fail("a status byte not on the file's channel" + where);
    const uint8_t type = status & 0xF0;
    if (type != 0x80 && type != 0x90 && type != 0xB0 && type != 0xC0)
      fail("a message outside the program's set" + where);
    const size_t length = type == 0xC0 ? 2 : 3;
    if (i + length > m.size()) {
      // Only the call limit excuses a partial message. A run ended by a break must still have sent
      // whole ones.
      if (run.stopped_by_limit) break;
      fail("a message cut short" + where);
    }
    for (size_t k = 1; k < length; ++k)
      if (m[i + k] & 0x80) fail("a data byte with bit 7 set" + where);
    const uint8_t a = m[i + 1], b = length == 3 ? m[i + 2] : 0;
    if (type == 0xC0) reading.programs.push_back(a);
    if (type == 0x80 && b != 0x40) fail("a Note Off whose velocity is not 64" + where);
    if (type == 0xB0) {
      if (a == 0x40) {
        // The damper starts up, so the first change must carry 0x7F, the second 0, and so on in
        // turn.
        damper = damper ? 0 : 0x7F;
        if (b != damper) fail("the damper does not flip with each change of SHIFT" + where);
      } else if (a == 0x7B || a == 0x79) {
        if (b != 0) fail("a channel-mode message with a value" + where);
        if (a == 0x79) {
          // On channel 2 the stream must end in B1 7B 00 B1 79 00. The test on i keeps the look
          // back inside the stream when Reset All Controllers comes first.
          const bool after_all_notes_off = i >= 3 && m[i - 3] == status && m[i - 2] == 0x7B;
          if (!after_all_notes_off || i + 3 != m.size())
            fail("Reset All Controllers other than at the very end after All Notes Off" + where);
          reading.farewell = true;
        }
      } else {
        fail("a controller outside the program's set" + where);
      }
    }
    i += length;
  }
  return reading;
}

// Names the settings under which a run may use up its calls without ending. In the build for the
// other port the serial setting alone decides.
bool interface_may_be_dead(const pc98::Scenario& s) {
#if SONAPAD_FUZZ_MPU
  const pc98::Mpu401::Settings& mpu = s.devices.mpu;
  return mpu.behaviour == pc98::MpuBehaviour::silent || mpu.behaviour == pc98::MpuBehaviour::no_close_ack ||
         mpu.behaviour == pc98::MpuBehaviour::busy_after_open || mpu.acknowledgement == 0;
#else
  return s.devices.serial.stuck;
#endif
}

// A stuck transmitter takes the bytes and sends none of them.
bool line_may_drop_bytes(const pc98::Scenario& s) {
#if SONAPAD_FUZZ_MPU
  (void)s;
  return false;
#else
  return s.devices.serial.stuck;
#endif
}

// Looks for bit 0 of group 0 in either reading of any sweep. It tells that the timeline holds ESC,
// not that the run got as far as reading it, so it can only serve as a condition for an orderly
// end.
bool esc_pressed(const pc98::Scenario& s) {
  for (const pc98::TimelineEvent& e : s.timeline)
    if (e.kind == pc98::TimelineEvent::Kind::sweep && ((e.first_reading[0] | e.second_reading[0]) & 1))
      return true;
  return false;
}

// A break can come from a named call, from a break event, or from a typed 0x03, the code of
// Ctrl-C. Like esc_pressed() it tells what could happen, not what did.
bool break_possible(const pc98::Scenario& s) {
  if (!s.break_during.empty()) return true;
  for (const pc98::TimelineEvent& e : s.timeline) {
    if (e.kind == pc98::TimelineEvent::Kind::raise_break) return true;
    if (e.kind == pc98::TimelineEvent::Kind::type)
      for (uint8_t b : e.bytes)
        if (b == 0x03) return true;
  }
  return false;
}

// Holds the exit status, the console log and the MIDI stream against each other. The console and
// MIDI are parsed first, so that a malformed byte is reported before the comparisons that rely on
// both readings.
void check(const Run& run) {
  const pc98::Machine& machine = run.machine;
  const pc98::Scenario& s = run.input.scenario;
  const std::optional<uint8_t> status = machine.exit_status();
  if (!status) {
    // Without an exit status a run has two acceptable ends: it used up its key timeline, or it hit
    // the call limit with an interface that may never answer.
    const bool ran_out = machine.stop_reason() == "the timeline is used up";
    if (!ran_out && !(run.stopped_by_limit && interface_may_be_dead(s)))
      fail("the run did not end: " + machine.stop_reason());
  } else if (*status != 0 && *status != 1 && *status != 255) {
    fail("exit status " + std::to_string(*status));
  }

  const std::vector<uint8_t>& log_bytes = machine.console().bytes();
  const std::string log(log_bytes.begin(), log_bytes.end());
  const ConsoleReading screen = ConsoleReader(run, log).read();
  const MidiReading midi = read_midi(run);
  const std::vector<uint8_t>& m = machine.bus().midi_line();

  if (run.arguments.empty() && (screen.ending != Ending::usage || status != 255 || !m.empty()))
    fail("no argument, and not the usage text alone with status 255");
  if (screen.ending == Ending::usage && !run.arguments.empty()) fail("the usage text with an argument");
  if (screen.ending == Ending::no_such_file && run.input.file_present)
    fail("\"No such file\" for a file that is there");
  if (!m.empty() && !screen.drawn) fail("MIDI sent before the screen was drawn");

  if (screen.drawn) {
    // The file was read: every name the program keeps is its line, and the heap holds just them.
    for (size_t k = 0; k < 256; ++k)
      if (tone_names[k] == nullptr || run.file.names[k] != tone_names[k])
        fail("tone name " + std::to_string(k) + " is not its line of the file");
    // The path and each name take their length plus one byte for the NUL. An 11-byte name thus
    // adds 12 bytes.
    uint32_t heap = static_cast<uint32_t>(run.input.file_path.size() + 1);
    for (const std::string& name : run.file.names) heap += static_cast<uint32_t>(name.size() + 1);
    if (machine.dos().heap_used() != heap) fail("heap used is not the path and the names");
    if (screen.programs_shown.empty() && !run.may_be_cut) fail("the screen drawn without its fields");
    // Later entries come from keys pressed during the run; only the first follows from the
    // arguments.
    if (!screen.programs_shown.empty() && screen.programs_shown[0] != reference::starting_program(run.arguments))
      fail("the starting program is not the second argument's");
    if (!screen.velocities_shown.empty() &&
        screen.velocities_shown[0] != reference::starting_velocity(run.arguments))
      fail("the starting velocity is not the third argument's");
  }
  if (machine.dos().heap_used() > run.input.file_path.size() + 1 + 256 * 64)
    fail("more heap than the path and 256 names of 64 bytes");

  if (!midi.programs.empty()) {
    // For a file on channel 2 the very first byte must be 0xC1, followed by the starting program
    // as counted from 0.
    if (m[0] != (0xC0 | (run.file.channel - 1)) || midi.programs[0] != reference::starting_program(run.arguments))
      fail("the first message is not the starting Program Change");
    // Each Program Change is shown after it; the first showing comes before the first.
    if (!run.stopped_by_limit && !line_may_drop_bytes(s) && midi.programs != screen.programs_shown)
      fail("the programs shown are not the programs sent");
  }
  // Reached when the port did not open: either the message is there, or the screen was drawn and
  // status 255 came with no MIDI sent. The build for the serial port accepts neither.
  if (screen.cant_initialize || (screen.drawn && m.empty() && status == 255)) {
#if !SONAPAD_FUZZ_MPU
    fail("SONAPAD/serial failed to open its port");
#endif
  }

  if (status == 0) {
    if (!esc_pressed(s)) fail("the run ended in order without ESC");
    // A stuck transmitter excuses the missing farewell messages but not the exit text, which goes
    // to the console.
    if ((!midi.farewell && !line_may_drop_bytes(s)) || !screen.exit_text) fail("the ordinary end without its farewell messages and exit text");
    if (!machine.console().cursor_shown()) fail("the cursor left hidden at the ordinary end");
    for (int row = 1; row <= pc98::Console::rows; ++row)
      if (!machine.console().row_text(row).empty()) fail("the screen not cleared at the ordinary end");
  } else {
    // A run stopped by the limit may be stopped in midi_close, after both.
    if (status && screen.exit_text) fail("the exit text without the ordinary end");
    if (status && midi.farewell) fail("the farewell messages without the ordinary end");
  }
  if (status == 255 && screen.ending == Ending::nothing) fail("status 255 with nothing written");
  // Every failure comes before the first MIDI byte.
  if (status == 255 && !m.empty()) fail("status 255 after MIDI was sent");
  // Status 1 has two sources, a break and a heap too small for the path, so without either it has
  // no explanation.
  if (status == 1 && !break_possible(s) && screen.ending != Ending::no_memory_for_path)
    fail("status 1 without a break or a heap too small for the path");
  if (status == 255 && screen.ending == Ending::screen && !screen.cant_initialize && !SONAPAD_FUZZ_MPU)
    fail("status 255 after the screen was drawn");
  // A failure's message may be cut short by a break at the call that writes it out.
  const bool broken = status == 1 && break_possible(s);
  // The test for a status comes first because a run that was stopped has none to compare.
  if (screen.ending == Ending::no_memory_for_path && status && status != 1) fail("no memory for the path, status not 1");
  if ((screen.ending == Ending::no_memory_for_name || screen.ending == Ending::no_such_file ||
       screen.cant_initialize) &&
      status && status != 255 && !broken)
    fail("a failure at start with a status other than 255");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer calls this once before the first input, while the static data still hold their
  // start-up values.
  save_program_image();
  return 0;
}

// Decodes the input, puts the static data back, and only then builds the machine and runs the
// program on it. The restore must come before the run, or key states and tone names from the
// previous input would still be there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Decoded input = fuzz::decode(data, size);
  restore_program_image();
  pc98::ScenarioRun scenario_run(input.scenario);
  pc98::Machine& machine = scenario_run.machine;
  // Has to be set before the run starts, as the run comes back only when the program ends or the
  // machine stops it.
  machine.limit_calls(call_limit);
  run_on_virtual_pc98(machine);

  // An exit status takes precedence: a program that ended by itself was not stopped, whatever the
  // stop reason says.
  const bool stopped_by_limit =
      !machine.exit_status() && machine.stop_reason().rfind("runaway", 0) == 0;
  // Status 1 counts as possibly cut because a break ends the program with it. A run that merely
  // used up its timeline does not, so its console log must end between two fields.
  const Run run{input,
                machine,
                reference::arguments_given(input.typed_arguments),
                reference::read_tone_file(input.file),
                machine.exit_status() == 1 || stopped_by_limit,
                stopped_by_limit};
  check(run);
  return 0;
}
