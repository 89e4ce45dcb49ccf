// Every allocation of a run made to fail in turn. The heap takes each block at exactly its size,
// so a heap of N bytes lets through every block that still fits and refuses the first that does
// not. Start-up allocates the tone-name file's path (directory part + argument + NUL) and then
// one block per tone name (its text + NUL), 256 in all; the boundaries follow from the file's
// bytes alone, read line by line as the program reads them. Each table steps N over 0 and one
// byte below, at and above every boundary and checks the whole outcome: no path, no name, or
// the ordinary run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "tests/faults/fault_matrix.h"

namespace faults {
namespace {

// A tone-name file read the way the program reads it: CR dropped wherever it stands, a line ended
// by LF or cut at capacity - 1 bytes, 0x1A or the end of the data the end of the file.
class ToneFileReading {
 public:
  explicit ToneFileReading(const std::string& bytes) : bytes_(bytes) {}

  std::optional<std::string> read_line(size_t capacity) {
    if (ended_) return std::nullopt;
    std::string text;
    while (text.size() < capacity - 1) {
      if (position_ == bytes_.size() || bytes_[position_] == '\x1A') {
        ended_ = true;
        break;
      }
      const char c = bytes_[position_++];
      if (c == '\r') continue;
      text += c;
      if (c == '\n') break;
    }
    if (ended_ && text.empty()) return std::nullopt;
    return text;
  }

 private:
  const std::string& bytes_;
  size_t position_ = 0;
  bool ended_ = false;
};

struct ToneNames {
  int channel;                 // 1..16
  std::vector<size_t> blocks;  // the 256 name blocks, in the order they are allocated
};

// The channel line's digits as a 16-bit value, -1 for anything but digits; 1..16 is the channel,
// anything else gives channel 2.
int channel_of(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  uint16_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return 2;
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
  }
  return value >= 1 && value <= 16 ? value : 2;
}

ToneNames read_tone_names(const std::string& bytes) {
  ToneFileReading file(bytes);
  ToneNames names{channel_of(file.read_line(16).value_or("")), {}};
  for (int k = 0; k < 256; ++k) names.blocks.push_back(file.read_line(64).value_or("Unknown Name").size() + 1);
  return names;
}

struct ToneFileCase {
  const char* name;
  std::string program_path;  // as the scenario's path directive gives it; "none" for no path
  std::string directory;     // the directory part of that path, where the file lies
  std::string argument;
  std::string bytes;
  bool every_boundary;  // false: only the path's and the first and last few names' boundaries
};

std::string lines(const std::vector<std::string>& texts, const std::string& line_end) {
  std::string bytes;
  for (const std::string& text : texts) bytes += text + line_end;
  return bytes;
}

std::string repeated(size_t length, char first) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + (first - 'A' + i) % 26);
  return text;
}

std::vector<ToneFileCase> tone_file_cases() {
  std::vector<std::string> short_names, long_names, longest_names;
  for (int k = 1; k <= 257; ++k) short_names.push_back("N" + std::to_string(k));
  // 63 bytes fill a name block, so the line end that follows is read as the next name.
  for (int k = 0; k < 130; ++k) long_names.push_back(repeated(63, static_cast<char>('A' + k % 26)));
  // 62 bytes and the LF: the largest block there is, 64 bytes, 256 times.
  for (int k = 0; k < 257; ++k) longest_names.push_back(repeated(62, static_cast<char>('A' + k % 26)));
  const std::string default_path = "A:\\SONAPAD.EXE", root = "A:\\";
  return {
      {"one_name", default_path, root, "TONES.TXT", lines({"1", "Piano"}, "\r\n"), true},
      {"a_few_names", default_path, root, "TONES.TXT",
       lines({"3", "Organ", "", repeated(62, 'C'), repeated(100, 'D')}, "\r\n") + "Last", true},
      {"256_short_names_lf", default_path, root, "TONES.TXT", lines({"16"}, "\n") + lines(short_names, "\n"),
       true},
      {"names_of_63_bytes", default_path, root, "TONES.TXT", lines({"10"}, "\r\n") + lines(long_names, "\r\n"),
       true},
      {"empty_file", default_path, root, "TONES.TXT", "", true},
      {"end_of_file_mark", default_path, root, "TONES.TXT", "1\r\nAlpha\r\nBe\x1A" "ta\r\nGamma\r\n", true},
      // A channel line longer than 15 bytes: its first 15 are the number, the rest is name 0.
      {"long_channel_line", default_path, root, "TONES.TXT",
       lines({"0000000000000016789", "Organ", repeated(70, 'X')}, "\r\n"), false},
      // CR bytes are dropped wherever they stand and not counted: a lone one in a name, one at the
      // cut of a 63-byte line, one of a 64-byte line's own.
      {"carriage_returns", default_path, root, "TONES.TXT",
       "1\r\n" + repeated(30, 'A') + "\r" + repeated(32, 'B') + "\r\n" + repeated(63, 'C') + "\r\n" +
           repeated(62, 'D') + "\r\r\r\n" + "\r\rE\r\n",
       false},
      {"256_names_of_62_bytes", default_path, root, "TONES.TXT", lines({"1"}, "\r\n") + lines(longest_names, "\r\n"),
       false},
      {"program_in_a_directory", "A:\\MIDI\\SONAPAD.EXE", "A:\\MIDI\\", "TONES.TXT",
       lines({"1", "Piano"}, "\r\n"), false},
      {"argument_with_a_directory", default_path, root, "SUB\\TONES.TXT", lines({"1", "Piano"}, "\r\n"), false},
      // 0x95 0x5C is one double-byte character: its second byte is no backslash.
      {"double_byte_character_ending_in_5c", "A:\\MIDI\\\x95\\PAD.EXE", "A:\\MIDI\\", "TONES.TXT",
       lines({"1", "Piano"}, "\r\n"), false},
      {"no_program_path", "none", "", "TONES.TXT", lines({"1", "Piano"}, "\r\n"), false},
      {"long_argument", default_path, root, repeated(60, 'K'), lines({"1", "Piano"}, "\r\n"), false},
  };
}

std::string scenario_of(const ToneFileCase& file, uint32_t heap) {
  return "args " + file.argument + " 1\n" + "path " + file.program_path + "\n" +
         hex_file(file.directory + file.argument, file.bytes) + "heap " + std::to_string(heap) +
         "\nsweep ESC\n";
}

void expect_untouched_devices(const ScenarioReport& report) {
  EXPECT_EQ(report.line("midi"), "");
  EXPECT_EQ(report.line("io"), "");
  EXPECT_EQ(report.line("reads"), "");
  EXPECT_EQ(report.line("mpu"), "ready intelligent commands none unsent 0");
  EXPECT_EQ(report.line("serial"), "no-mode - ? bit/s idle rx-int enabled unsent 0");
  EXPECT_EQ(report.line("keys"), "sweeps 0 sense-waits 0..0 unpaired 0");
}

// Runs one heap size and checks its outcome; gives the report's text.
std::string check_heap(const Runner& runner, const ToneFileCase& file, uint32_t heap, size_t path_block,
                       const ToneNames& names) {
  const ScenarioReport report = run(runner, scenario_of(file, heap));
  SCOPED_TRACE(runner.name + ", " + file.name + ", heap " + std::to_string(heap));
  // How much of the heap the blocks that fit take, and whether one did not.
  size_t used = 0;
  int refused = -1;  // -1 none, 0 the path, k + 1 name k
  if (heap < path_block) {
    refused = 0;
  } else {
    used = path_block;
    for (size_t k = 0; k < names.blocks.size(); ++k) {
      if (used + names.blocks[k] > heap) {
        refused = static_cast<int>(k) + 1;
        break;
      }
      used += names.blocks[k];
    }
  }
  const std::string dos_line = "break on open-files 0 heap-used " + std::to_string(used) + " key-buffer 0";
  if (refused == 0) {
    // No room for the path: put_line, written out at the end, exit status 1.
    EXPECT_EQ(report.line("exit"), "1");
    EXPECT_EQ(report.line("stdout"), hex(std::string(not_enough_memory) + "\r\n"));
    EXPECT_EQ(report.line("console"), hex(std::string(not_enough_memory) + "\r\n"));
  } else if (refused > 0) {
    // No room for a name: direct console output with LF CR, exit status 255, file closed.
    EXPECT_EQ(report.line("exit"), "255") << "name " << refused - 1;
    EXPECT_EQ(report.line("stdout"), "");
    EXPECT_EQ(report.line("console"), hex(std::string(not_enough_memory) + "\n\r"));
  }
  if (refused >= 0) {
    expect_untouched_devices(report);
    EXPECT_EQ(report.line("cursor"), "2 1 shown");
    expect_rows(report, {{1, not_enough_memory}});
    EXPECT_EQ(report.line("dos"), dos_line);
    return report.text;
  }
  // Everything fits: the ordinary run, ended by ESC.
  const uint8_t ch = static_cast<uint8_t>(names.channel - 1);
  std::vector<uint8_t> midi = {static_cast<uint8_t>(0xC0 + ch), 0x00};
  for (uint8_t byte : farewell(ch)) midi.push_back(byte);
  EXPECT_EQ(report.line("exit"), "0");
  EXPECT_EQ(report.line("midi"), hex(midi));
  EXPECT_EQ(report.line("stdout"), "");
  EXPECT_EQ(report.line("cursor"), "1 1 shown");
  expect_rows(report, {});
  EXPECT_EQ(report.line("dos"), dos_line);
  return report.text;
}

// The heap sizes to try: 0, and around each boundary (the path block, then each name block).
std::set<uint32_t> heaps_around(size_t path_block, const ToneNames& names, bool every_boundary) {
  std::vector<size_t> boundaries = {path_block};
  for (size_t block : names.blocks) boundaries.push_back(boundaries.back() + block);
  std::set<uint32_t> heaps = {0};
  for (size_t i = 0; i < boundaries.size(); ++i) {
    if (!every_boundary && i > 3 && i + 3 < boundaries.size()) continue;
    for (size_t n : {boundaries[i] - 1, boundaries[i], boundaries[i] + 1}) heaps.insert(static_cast<uint32_t>(n));
  }
  return heaps;
}

size_t path_block_of(const ToneFileCase& file) { return file.directory.size() + file.argument.size() + 1; }

TEST(HeapBoundaries, EveryAllocationFailsInTurn) {
  const Runner runner = linked_runner();
  for (const ToneFileCase& file : tone_file_cases()) {
    Figures figures(std::string("heap boundaries, ") + file.name + ", " + runner.name);
    const ToneNames names = read_tone_names(file.bytes);
    const size_t path_block = path_block_of(file);
    for (uint32_t heap : heaps_around(path_block, names, file.every_boundary)) {
      check_heap(runner, file, heap, path_block, names);
      if (HasFailure()) return;  // one broken boundary is enough to show
    }
  }
}

// With the file missing, the heap decides which failure is seen: no room for the path, or the
// path built and the file not found ("No such file :" and the path, exit status 255).
TEST(HeapBoundaries, PathOfAMissingFile) {
  const Runner runner = linked_runner();
  Figures figures("heap boundaries, missing file, " + runner.name);
  const std::string path = "A:\\TONES.TXT";
  for (const char* kind : {"missing", "directory"}) {
    for (uint32_t heap : {0u, 12u, 13u, 14u, 65520u}) {
      SCOPED_TRACE(std::string(kind) + ", heap " + std::to_string(heap));
      const std::string scenario = std::string("args TONES.TXT\nheap ") + std::to_string(heap) + "\n" +
                                   (std::string(kind) == "directory" ? "dir " + path + "\n" : "") + "sweep ESC\n";
      const ScenarioReport report = run(runner, scenario);
      expect_untouched_devices(report);
      const bool room = heap >= path.size() + 1;
      const std::string written = room ? "No such file :" + path + "\r\n" : std::string(not_enough_memory) + "\r\n";
      EXPECT_EQ(report.line("exit"), room ? "255" : "1");
      EXPECT_EQ(report.line("stdout"), hex(room ? path + "\r\n" : written));
      EXPECT_EQ(report.line("console"), hex(written));
      EXPECT_EQ(report.line("dos"), "break on open-files 0 heap-used " + std::to_string(room ? path.size() + 1 : 0) +
                                        " key-buffer 0");
    }
  }
}

// The checked build and the DOS program at the path's boundary, the first and last names' and
// the end: the blocks are the same size whatever the heap, so a write past one shows in any run.
// With SONAPAD_FAULTS_EVERY_HEAP=1 in the environment, every heap of the table above instead
// (some minutes).
TEST(HeapBoundaries, CheckedBuildAndDosProgramAtTheEnds) {
  const bool every_heap = std::getenv("SONAPAD_FAULTS_EVERY_HEAP") != nullptr;
  std::vector<Runner> runners = {checked_runner(linked_deliverable())};
  if (x86_bench_built()) runners.push_back(x86_runner(linked_deliverable()));
  for (const Runner& runner : runners) {
    Figures figures(std::string("heap boundaries, ") + (every_heap ? "every heap, " : "first and last, ") +
                    runner.name);
    for (const ToneFileCase& file : tone_file_cases()) {
      const ToneNames names = read_tone_names(file.bytes);
      const size_t path_block = path_block_of(file);
      const std::set<uint32_t> heaps = heaps_around(path_block, names, every_heap && file.every_boundary);
      size_t i = 0;
      for (uint32_t heap : heaps) {
        if (!every_heap && i++ % 2 != 0) continue;  // every other one is enough here
        const std::string text = check_heap(runner, file, heap, path_block, names);
        // The DOS program's report is the host-linked program's, byte for byte.
        if (runner.name.rfind("sonapad-x86", 0) == 0) {
          EXPECT_EQ(text, run(linked_runner(), scenario_of(file, heap)).text) << file.name << ", heap " << heap;
        }
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace faults
