// The player's pieces that are best shown as tables: the kitty protocol's key events, the keys'
// places, the key matrix, the MIDI line read into messages, the recording, the screen painter.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "live/key_matrix.h"
#include "live/key_positions.h"
#include "player/keys/key_readers.h"
#include "player/keys/terminal_key_positions.h"
#include "player/keys/kitty_keys.h"
#include "player/live_parts.h"
#include "player/midi_out/midi_outputs.h"
#include "player/midi_out/midi_stream.h"
#include "player/terminal/outside_text.h"
#include "player/terminal/screen_painter.h"

namespace player {
namespace {

using Kind = kitty::Event::Kind;

std::vector<kitty::Event> read_kitty(const std::string& bytes) {
  kitty::Reader reader;
  std::vector<kitty::Event> events;
  reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), events);
  return events;
}

TEST(KittyReader, ReadsEachKindOfSequence) {
  struct Case {
    const char* bytes;
    Kind kind;
    uint32_t key;
    uint32_t base_key = 0;
  };
  const Case cases[] = {
      {"\x1b[122u", Kind::press, 'z'},
      {"\x1b[122;1:1u", Kind::press, 'z'},
      {"\x1b[122;1:2u", Kind::repeat, 'z'},
      {"\x1b[122;1:3u", Kind::release, 'z'},
      {"\x1b[122:90;2:3u", Kind::release, 'z'},  // shifted key given, modifiers shift
      {"\x1b[122::121u", Kind::press, 'z', 'y'},  // a German Z: the US key there is Y
      {"\x1b[97:65:113;2:3u", Kind::release, 'a', 'q'},  // a French A, shifted
      {"\x1b[27u", Kind::press, kitty::escape},
      {"\x1b[57441;2u", Kind::press, kitty::left_shift},
      {"\x1b[A", Kind::press, kitty::up},
      {"\x1b[1;1:3D", Kind::release, kitty::left},
      {"\x1b[6~", Kind::press, kitty::page_down},
      {"\x1b[5;1:3~", Kind::release, kitty::page_up},
      {"\x1b[O", Kind::focus_out, 0},
      {"\x1b[I", Kind::focus_in, 0},
      {"\x1b[?11u", Kind::flags_reply, 0},
      {"\x1b[?62;22c", Kind::device_attributes, 0},
  };
  for (const Case& c : cases) {
    const std::vector<kitty::Event> events = read_kitty(c.bytes);
    ASSERT_EQ(events.size(), 1u) << c.bytes + 1;
    EXPECT_EQ(events[0].kind, c.kind) << c.bytes + 1;
    EXPECT_EQ(events[0].key, c.key) << c.bytes + 1;
    EXPECT_EQ(events[0].base_key, c.base_key) << c.bytes + 1;
  }
}

TEST(KittyReader, FinishesASequenceCutBetweenReadsAndSkipsOtherBytes) {
  kitty::Reader reader;
  std::vector<kitty::Event> events;
  const std::string first = "junk\x1b[12", second = "2;1:3u\x1b[2Jx\x1b[99u";
  reader.feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), events);
  EXPECT_TRUE(events.empty());
  reader.feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::release);
  EXPECT_EQ(events[0].key, uint32_t{'z'});
  EXPECT_EQ(events[1].key, uint32_t{'c'});
}

TEST(KeyPositions, PlacesKeysByWhereTheyLie) {
  struct Case {
    uint32_t character;
    Layout layout;
    int scan_code;
  };
  // The keys right of P and L lie at other characters on each layout; German and French
  // place letters elsewhere too.
  const Case characters[] = {
      {'z', Layout::us, 0x29},  {'Z', Layout::jis, 0x29}, {'q', Layout::us, 0x10},
      {'1', Layout::us, 0x01},  {'/', Layout::jis, 0x32}, {'[', Layout::us, 0x1A},
      {'[', Layout::jis, 0x1B}, {']', Layout::us, 0x1B},  {']', Layout::jis, 0x28},
      {'@', Layout::jis, 0x1A}, {'@', Layout::us, -1},    {'=', Layout::us, 0x0C},
      {'^', Layout::jis, 0x0C}, {'\'', Layout::us, 0x27}, {':', Layout::jis, 0x27},
      {'\\', Layout::jis, 0x33}, {0xA5, Layout::jis, 0x0D}, {'`', Layout::us, -1},
      {0xA5, Layout::us, 0x0D}, {'#', Layout::uk, 0x28},  {'\\', Layout::uk, -1},
      {'z', Layout::de, 0x15},  {'y', Layout::de, 0x29},  {'-', Layout::de, 0x32},
      {0xFC, Layout::de, 0x1A}, {'a', Layout::fr, 0x10},  {'q', Layout::fr, 0x1D},
      {'&', Layout::fr, 0x01},  {'-', Layout::fr, 0x06},  {'!', Layout::fr, 0x32},
      {'m', Layout::fr, 0x26},  {'^', Layout::fr, 0x1A},
  };
  for (const Case& c : characters) {
    EXPECT_EQ(scan_code_of_character(c.character, c.layout), c.scan_code) << c.character;
  }
  struct Named {
    const char* name;
    int scan_code;
  };
  const Named names[] = {
      {"ESC", 0x00},  {"AB01", 0x29}, {"AB11", 0x33}, {"AE13", 0x0D}, {"AD11", 0x1A},
      {"BKSL", 0x28}, {"PGDN", 0x36}, {"PGUP", 0x37}, {"UP", 0x3A},   {"LEFT", 0x3B},
      {"RTSH", 0x70}, {"LFSH", 0x70}, {"TLDE", -1},   {"BKSP", 0x0E}, {"RTRN", 0x0D},
  };
  for (const Named& n : names) EXPECT_EQ(live::scan_code_of_xkb_name(n.name), n.scan_code) << n.name;
  // The kernel's key codes: the JIS keyboard's own keys, the keys at the ends of the rows, the
  // keypad; left of 1 and the ISO key beside Z have no PC-98 key.
  const int linux_keys[][2] = {
      {KEY_ESC, 0x00},      {KEY_Z, 0x29},      {KEY_SLASH, 0x32},     {KEY_RO, 0x33},
      {KEY_YEN, 0x0D},      {KEY_EQUAL, 0x0C},  {KEY_BACKSLASH, 0x28}, {KEY_APOSTROPHE, 0x27},
      {KEY_LEFTBRACE, 0x1A}, {KEY_ENTER, 0x0D}, {KEY_SPACE, 0x34},     {KEY_MUHENKAN, 0x51},
      {KEY_HENKAN, 0x35},   {KEY_PAGEDOWN, 0x36}, {KEY_UP, 0x3A},      {KEY_KPDOT, 0x50},
      {KEY_KPEQUAL, 0x4D},  {KEY_F10, 0x6B},    {KEY_RIGHTSHIFT, 0x70}, {KEY_RIGHTCTRL, 0x74},
      {KEY_GRAVE, -1},      {KEY_102ND, -1},    {KEY_MAX, -1},
  };
  for (const auto& k : linux_keys) EXPECT_EQ(scan_code_of_linux_key(k[0]), k[1]) << k[0];
  EXPECT_EQ(scan_code_of_functional_key(kitty::escape), 0x00);
  EXPECT_EQ(scan_code_of_functional_key(kitty::page_down), 0x36);
  EXPECT_EQ(scan_code_of_functional_key(kitty::right_shift), 0x70);
  EXPECT_EQ(scan_code_of_functional_key(kitty::enter), 0x0D);  // D#6, as the PC-98's YEN key
  const struct {
    const char* locale;
    Layout layout;
  } locales[] = {
      {"ja_JP.UTF-8", Layout::jis}, {"de_DE.UTF-8", Layout::de}, {"de_CH.UTF-8", Layout::us},
      {"fr_FR", Layout::fr},        {"fr_CA.UTF-8", Layout::us}, {"en_GB.UTF-8", Layout::uk},
      {"en_US.UTF-8", Layout::us},  {"C", Layout::us},           {"", Layout::us},
      {nullptr, Layout::us},
  };
  for (const auto& l : locales) EXPECT_EQ(layout_of_locale(l.locale), l.layout) << (l.locale ? l.locale : "none");
  EXPECT_EQ(scan_code_of_functional_key('z'), -1);
}

TEST(KeyMatrix, GivesEachChangeItsOwnSweepAndHoldsAKeyWhileAnyOfItsHostKeysIsDown) {
  KeyMatrix keys;
  std::array<uint8_t, 16> groups{};
  keys.press(1, 0x29);  // Z: group 5, bit 1
  keys.release(1);      // ... and up again before the next sweep
  keys.press(2, 0x70);  // both shift keys are SHIFT: group 14, bit 0
  keys.press(3, 0x70);
  keys.apply_next_sweep(groups);
  EXPECT_EQ(groups[5], 0x02);
  EXPECT_EQ(groups[14], 0x00) << "changes keep their order: SHIFT comes after Z's release";
  keys.apply_next_sweep(groups);
  EXPECT_EQ(groups[5], 0x00);
  EXPECT_EQ(groups[14], 0x01);
  keys.release(2);
  keys.apply_next_sweep(groups);
  EXPECT_EQ(groups[14], 0x01) << "the other shift key still holds SHIFT";
  keys.press(4, 0x2B);
  keys.release_all();
  keys.apply_next_sweep(groups);
  keys.apply_next_sweep(groups);
  EXPECT_EQ(groups[14], 0x00);
  EXPECT_EQ(groups[5], 0x00);
  EXPECT_FALSE(keys.changes_waiting());
}

class Collected : public MidiOutput {
 public:
  explicit Collected(std::vector<std::vector<uint8_t>>& into) : into_(into) {}
  void send(const uint8_t* message, size_t length, double) override {
    into_.emplace_back(message, message + length);
  }
  std::string describe() const override { return "collected"; }

 private:
  std::vector<std::vector<uint8_t>>& into_;
};

TEST(MidiStream, ReadsTheLineIntoMessagesAndLetsHangingNotesGo) {
  std::vector<std::vector<uint8_t>> messages;
  MidiStream stream;
  stream.add(std::make_unique<Collected>(messages));
  for (uint8_t byte : {0xC0, 0x05, 0x90, 0x39, 0x40, 0x3C, 0x40, 0xF8, 0x80, 0x39, 0x40, 0xB0, 0x40, 0x7F}) {
    stream.put(byte);
  }
  stream.finish();  // 0x3C still sounds, and the damper is down
  const std::vector<std::vector<uint8_t>> expected = {
      {0xC0, 0x05}, {0x90, 0x39, 0x40}, {0x90, 0x3C, 0x40}, {0xF8}, {0x80, 0x39, 0x40},
      {0xB0, 0x40, 0x7F}, {0x80, 0x3C, 0x40}, {0xB0, 0x40, 0x00}};
  EXPECT_EQ(messages, expected);

  messages.clear();
  MidiStream farewell;
  farewell.add(std::make_unique<Collected>(messages));
  for (uint8_t byte : {0x91, 0x40, 0x64, 0xB1, 0x7B, 0x00, 0xB1, 0x79, 0x00}) farewell.put(byte);
  farewell.finish();
  EXPECT_EQ(messages.size(), 3u) << "all notes off and the reset leave nothing to let go";

  // A second way out after the first (a lost X display while ending) finishes nothing again: a
  // recording finished twice would take its finished file for one of a run that played nothing.
  const std::string path = ::testing::TempDir() + "finished-once.mid";
  std::remove(path.c_str());
  std::string error;
  MidiStream twice;
  twice.add(open_midi_file_recording(path, error));
  for (uint8_t byte : {0x90, 0x40, 0x64}) twice.put(byte);
  twice.finish();
  twice.finish();
  EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the recording was removed";
  std::remove(path.c_str());
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MidiFileRecording, WritesFormat0WithMillisecondTicksAndIsWholeAfterEveryMessage) {
  const std::string path = ::testing::TempDir() + "recording.mid";
  std::string error;
  auto recording = open_midi_file_recording(path, error);
  ASSERT_NE(recording, nullptr) << error;
  const uint8_t on[] = {0x90, 0x39, 0x40}, off[] = {0x80, 0x39, 0x40}, clock[] = {0xF8}, reset[] = {0xFF};
  const std::vector<uint8_t> start = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k', 0, 0, 0, 0,
      0x00, 0xFF, 0x03, 7, 'S', 'O', 'N', 'A', 'P', 'A', 'D', 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
  auto with_track = [&](std::vector<uint8_t> events) {
    std::vector<uint8_t> file = start;
    file.insert(file.end(), events.begin(), events.end());
    file[21] = static_cast<uint8_t>(file.size() - 22);
    return file;
  };
  recording->send(on, 3, 0.010);
  // Should the player end here, without a word, the file holds the note, let go (All Notes Off),
  // the track ended and measured.
  EXPECT_EQ(file_bytes(path), with_track({10, 0x90, 0x39, 0x40, 0x00, 0xB0, 0x7B, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  recording->send(clock, 1, 0.100);  // real-time bytes have no place in a track (0xFF is meta)
  recording->send(reset, 1, 0.100);
  recording->send(off, 3, 0.210);  // 200 ms later: 0x81 0x48
  recording->finish(0.300);
  EXPECT_EQ(file_bytes(path),
            with_track({10, 0x90, 0x39, 0x40, 0x81, 0x48, 0x80, 0x39, 0x40, 90, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(recording->trouble(), "");

  // A recording never replaces a file: the next free name is taken. A run that plays nothing
  // (the program ended at its start) leaves no file of its own, and the older take as it was.
  const std::vector<uint8_t> older_take = file_bytes(path);
  std::string taken;
  auto second = open_midi_file_recording(path, error, &taken);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(taken, ::testing::TempDir() + "recording-2.mid");
  EXPECT_EQ(file_bytes(taken), with_track({0x00, 0xFF, 0x2F, 0x00})) << "whole from its opening on";
  second->finish(1.0);
  EXPECT_EQ(file_bytes(path), older_take);
  EXPECT_NE(::access(taken.c_str(), F_OK), 0) << "an empty recording was left";
  std::remove(path.c_str());

  EXPECT_EQ(open_midi_file_recording(::testing::TempDir() + "no-such-folder/take.mid", error), nullptr);
  EXPECT_NE(error.find("no-such-folder/take.mid: No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(open_midi_file_recording("/dev/null", error), nullptr);
  EXPECT_EQ(error, "/dev/null: not a regular file (a recording needs a file of its own)");
}

TEST(MidiFileRecording, KeepsEveryDeltaWithinFourBytesAndTimeFromWrapping) {
  struct Case {
    uint64_t ticks;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> filler = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};  // 74 hours, no event
  auto after_fillers = [&](int fillers, std::vector<uint8_t> last) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < fillers; ++i) bytes.insert(bytes.end(), filler.begin(), filler.end());
    bytes.insert(bytes.end(), last.begin(), last.end());
    return bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x10000000, after_fillers(1, {0x01})},
      {0xFFFFFFFFull, after_fillers(16, {0x0F})},       // 49.7 days: where 32-bit milliseconds wrap
      {0x100000000ull + 5, after_fillers(16, {0x15})},  // past it: the time goes on, not round
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    put_midi_file_delta(c.ticks, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.ticks;
  }

  // A note after 50 days of idling lands 50 days in, and the file stays whole.
  const std::string path = ::testing::TempDir() + "fifty-days.mid";
  std::remove(path.c_str());
  std::string error;
  auto recording = open_midi_file_recording(path, error);
  ASSERT_NE(recording, nullptr) << error;
  const uint8_t on[] = {0x90, 0x39, 0x40}, off[] = {0x80, 0x39, 0x40};
  const double fifty_days = 50.0 * 24 * 3600;
  recording->send(on, 3, 1.0);
  recording->send(off, 3, fifty_days);
  recording->finish(fifty_days);
  const std::vector<uint8_t> file = file_bytes(path);
  uint64_t tick = 0, note_off_at = 0;
  size_t at = 22;
  while (at < file.size()) {
    uint64_t delta = 0;
    int length = 0;
    do {
      delta = (delta << 7) | (file[at] & 0x7F);
      ++length;
    } while (file[at++] & 0x80);
    EXPECT_LE(length, 4);
    tick += delta;
    if (file[at] == 0xFF) {
      at += 3 + file[at + 2];
    } else {
      if (file[at] == 0x80) note_off_at = tick;
      at += 3;
    }
  }
  EXPECT_EQ(note_off_at, static_cast<uint64_t>(fifty_days * 1000));
  std::remove(path.c_str());
}

void put(pc98::Console& console, const std::string& bytes) {
  for (char c : bytes) console.put(static_cast<uint8_t>(c));
}

TEST(OutsideText, EscapesWhatATerminalWouldObey) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"SONAPAD:0 -> FLUID Synth", "SONAPAD:0 -> FLUID Synth"},
      {"/home/user/take.mid", "/home/user/take.mid"},
      {"A:\\GM.TXT", "A:\\GM.TXT"},                                    // DOS paths keep their backslash
      {"\x1b]52;c;Zm9v\x07", "\\x1b]52;c;Zm9v\\x07"},                   // the clipboard
      {"\x1b]2;title\x1b\\", "\\x1b]2;title\\x1b\\"},                  // the window title
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b" "31m", "\\u009b31m"},                                // C1 CSI as UTF-8
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},           // C1's ends; U+00A0 is text
      {"\x9b" "31m", "\\x9b31m"},                                      // C1 CSI as a lone byte
      {"\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e", "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e"},  // ピアノ
      {"\xe3\x83", "\\xe3\\x83"},                                      // a character cut short
      {"\xc0\x9b", "\\xc0\\x9b"},                                      // an overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                              // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(outside_text(c.text), c.shown) << c.text;
}

TEST(OutsideText, CutsToColumnsAtACharactersBoundary) {
  struct Case {
    const char* text;
    int columns;
    const char* cut;
  };
  const Case cases[] = {
      {"SONAPAD/mpu", 7, "SONAPAD"},
      {"SONAPAD", 40, "SONAPAD"},
      {"a\xc3\xa9" "b", 2, "a\xc3\xa9"},                              // é is one column of two bytes
      {"\xe3\x83\x94\xe3\x82\xa2", 3, "\xe3\x83\x94"},              // ピ takes two columns, ア does not fit
      {"\xe3\x83\x94\xe3\x82\xa2", 4, "\xe3\x83\x94\xe3\x82\xa2"},
      {"x", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_to_columns(c.text, c.columns), c.cut) << c.text;
}

TEST(ScreenPainter, DrawsOnlyWhatChangedAndPlacesDoubleByteCharactersByTheirColumn) {
  pc98::Console console;
  ScreenPainter painter;
  painter.resize(5, 80);  // no room for the player's line: the console's rows alone
  put(console, "\x1b[2J\x1b[>5hAB\x81\xa0" "C\x82 ");  // A B, a white square, C, a broken pair
  const std::string first = painter.paint(console, "status");
  EXPECT_NE(first.find("\x1b[1;1HAB"), std::string::npos);
  // The column after the square is blanked before the square goes to column 3.
  EXPECT_NE(first.find("\x1b[1;4H \x1b[1;3H\xe2\x96\xa1"), std::string::npos);
  // C is placed anew after the square; the broken pair shows as U+FFFD.
  EXPECT_NE(first.find("\x1b[1;5HC\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(first.find('\x82'), std::string::npos) << "no raw Shift-JIS byte reaches the terminal";
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(painter.paint(console, "status"), "");
  put(console, "\x1b[  1;  2HZ");
  EXPECT_EQ(painter.paint(console, "status"), "\x1b[1;2HZ");
}

TEST(LiveParts, KeepsNoGrowingLogOfTheConsoleWhileItPlays) {
  KeyMatrix keys;
  ScreenPainter painter;
  painter.resize(24, 80);
  std::string drawn;
  LiveParts::Parts parts;
  parts.take_input = [] {};
  parts.wait_for_input = [] {};
  parts.show = [&](const pc98::Console& console) { drawn += painter.paint(console, "status"); };
  parts.send_midi = [](const uint8_t*, size_t) {};
  LiveParts live(parts, keys, ::testing::TempDir(), "SONAPAD", {});
  pc98::Machine& machine = live.machine();
  // A long performance: every sweep lights and darkens a key square, as a key press does.
  const std::string light = "\x1b[  9;  4H\x81\xa1", dark = "\x1b[  9;  4H\x81\xa0";
  for (int sweep = 0; sweep < 10000; ++sweep) {
    for (char c : sweep % 2 == 0 ? light : dark) machine.direct_console_io(static_cast<uint8_t>(c));
    for (uint8_t group = 0; group < 16; ++group) {
      machine.sense_key_group(group);
      machine.sense_key_group(group);
    }
  }
  EXPECT_LT(machine.console().bytes().size(), light.size());
  EXPECT_EQ(machine.console().bytes_put(), 10000 * light.size());
  EXPECT_EQ(machine.console().cell_text(9, 4), "\xe2\x96\xa1");
  // The painter still sees each change: the square drawn at every sweep.
  size_t squares = 0;
  for (size_t at = drawn.find("\x1b[9;4H"); at != std::string::npos; at = drawn.find("\x1b[9;4H", at + 1)) ++squares;
  EXPECT_EQ(squares, 10000u);
}

}  // namespace
}  // namespace player
