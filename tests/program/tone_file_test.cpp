// Where the tone-name file is looked up, and how its lines become the channel and tone_names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/tone_names.h"
#include "platform/services.h"
#include "tests/support/piece_run.h"

namespace {

TEST(ToneFilePath, TheProgramsDirectoryThenTheArgument) {
  const struct {
    const char* program_path;
    const char* argument;
    const char* path;
  } cases[] = {
      {"A:\\MIDI\\SONAPAD.EXE", "TONES.TXT", "A:\\MIDI\\TONES.TXT"},
      {"A:\\MIDI\\SONAPAD.EXE", "SUB\\TONES.TXT", "A:\\MIDI\\SUB\\TONES.TXT"},
      {"A:\\SONAPAD.EXE", "B:\\TONES.TXT", "A:\\B:\\TONES.TXT"},  // always appended
      {"SONAPAD.EXE", "TONES.TXT", "TONES.TXT"},                 // no backslash
      {"", "TONES.TXT", "TONES.TXT"},                            // DOS gave no path
      {"A:\\MIDI\\", "T", "A:\\MIDI\\T"},
      // 0x95 0x5C is one double-byte character: its 0x5C is no backslash.
      {"A:\\\x95\x5C\\SONAPAD.EXE", "T", "A:\\\x95\x5C\\T"},
      {"A:\\X\x95\x5CSONAPAD.EXE", "T", "A:\\T"},
      {"A:\\\x95", "T", "A:\\T"},  // a lead byte at the very end
  };
  for (const auto& c : cases) {
    std::string path_built;
    auto machine = run_piece([&] { path_built = tone_file_path(c.program_path, c.argument); });
    EXPECT_EQ(path_built, c.path) << c.program_path << " + " << c.argument;
    // The block is exactly as long as the path and its NUL.
    EXPECT_EQ(machine->dos().heap_used(), std::string(c.path).size() + 1);
  }
}

struct Loaded {
  int16_t channel;
  std::vector<std::string> names;
};

Loaded load(const std::string& file_bytes) {
  pc98::Scenario scenario;
  scenario.files.push_back({"A:\\T.TXT", std::vector<uint8_t>(file_bytes.begin(), file_bytes.end())});
  Loaded loaded{-99, {}};
  auto machine = run_piece(
      [&] {
        loaded.channel = load_tone_names("T.TXT");
        for (char* name : tone_names) loaded.names.push_back(name);
      },
      scenario);
  EXPECT_EQ(machine->dos().open_handles(), 0) << "the file is closed again";
  return loaded;
}

const std::string unknown = "Unknown Name";

TEST(ToneNames, TheChannelLine) {
  const struct {
    const char* file;
    int16_t channel;
  } cases[] = {
      {"10\r\n", 10}, {"10\n", 10},   {"1\n", 1},     {"16\n", 16},    {"0\n", 2},
      {"17\n", 2},    {" 10\n", 2},   {"10 \n", 2},   {"+1\n", 2},     {"\n", 2},
      {"", 2},        {"1\r0\n", 10},  // every CR is dropped, wherever it stands
      {"000000000000016\n", 16},        // 15 digits fit
      {"0000000000000016\n", 1},        // 16 do not: the first 15 read 1
      {"0000000000000170\n", 2},        // the first 15 read 17
      {"65537\n", 1},                   // the number wraps modulo 65536
  };
  for (const auto& c : cases) {
    const Loaded loaded = load(c.file);
    EXPECT_EQ(loaded.channel, c.channel) << '"' << c.file << '"';
  }
}

TEST(ToneNames, NameLinesAsReadAndUnknownNameAfterTheEnd) {
  {
    const Loaded loaded = load("");
    EXPECT_EQ(loaded.channel, 2);
    for (const std::string& name : loaded.names) EXPECT_EQ(name, unknown);
  }
  {
    const Loaded loaded = load("3");  // one line without its end: the channel line only
    EXPECT_EQ(loaded.channel, 3);
    EXPECT_EQ(loaded.names[0], unknown);
  }
  {
    std::string file = "1\r\n";
    for (int k = 0; k < 10; ++k) file += "Name " + std::to_string(k) + (k < 9 ? "\r\n" : "");
    const Loaded loaded = load(file);
    EXPECT_EQ(loaded.names[0], "Name 0\n");
    EXPECT_EQ(loaded.names[8], "Name 8\n");
    EXPECT_EQ(loaded.names[9], "Name 9");  // the last line lacks its line end
    EXPECT_EQ(loaded.names[10], unknown);
    EXPECT_EQ(loaded.names[255], unknown);
  }
  {
    // 15 digits and the line end: the line end alone is the next line, entry 0.
    const Loaded loaded = load("000000000000012\nPiano\n");
    EXPECT_EQ(loaded.channel, 12);
    EXPECT_EQ(loaded.names[0], "\n");
    EXPECT_EQ(loaded.names[1], "Piano\n");
  }
  {
    // A channel line longer than 15 bytes: its rest is entry 0.
    const Loaded loaded = load("CHANNEL ONE IS HERE\nPiano\n");
    EXPECT_EQ(loaded.channel, 2);
    EXPECT_EQ(loaded.names[0], "HERE\n");  // after "CHANNEL ONE IS "
    EXPECT_EQ(loaded.names[1], "Piano\n");
  }
}

TEST(ToneNames, LongLinesAreCutAfter63BytesAndTheRestMovesOn) {
  std::string file = "1\n" + std::string(100, 'x') + "\n";
  for (int k = 1; k <= 255; ++k) file += "N" + std::to_string(k) + "\n";
  const Loaded loaded = load(file);
  EXPECT_EQ(loaded.names[0], std::string(63, 'x'));
  EXPECT_EQ(loaded.names[1], std::string(37, 'x') + "\n");
  EXPECT_EQ(loaded.names[2], "N1\n");
  EXPECT_EQ(loaded.names[255], "N254\n");  // N255, the last line, is not read
  // Exactly 63 bytes and the LF: the LF does not fit and is read as the next line.
  const Loaded exact = load("1\n" + std::string(63, 'y') + "\r\nNext\n");
  EXPECT_EQ(exact.names[0], std::string(63, 'y'));
  EXPECT_EQ(exact.names[1], "\n");
  EXPECT_EQ(exact.names[2], "Next\n");
  // CRs are dropped before the count: 62 bytes with CRs in between still fit with their LF.
  const Loaded crs = load("1\n" + std::string(31, 'a') + "\r\r\r" + std::string(31, 'b') + "\n");
  EXPECT_EQ(crs.names[0], std::string(31, 'a') + std::string(31, 'b') + "\n");
  // The cut counts bytes, not characters: it may fall inside a Shift-JIS pair.
  const Loaded split = load("1\n" + std::string(62, 'z') + "\x83\x73\n");
  EXPECT_EQ(split.names[0], std::string(62, 'z') + "\x83");
  EXPECT_EQ(split.names[1], "\x73\n");
}

TEST(ToneNames, CtrlZEndsTheFile) {
  const Loaded loaded = load(std::string("5\nPiano\nOr\x1A" "gan\nStrings\n"));
  EXPECT_EQ(loaded.channel, 5);
  EXPECT_EQ(loaded.names[0], "Piano\n");
  EXPECT_EQ(loaded.names[1], "Or");
  EXPECT_EQ(loaded.names[2], unknown);
  // Shift-JIS names pass unchanged.
  const Loaded sjis = load("1\n\x83\x73\x83\x41\x83\x6D\n");
  EXPECT_EQ(sjis.names[0], "\x83\x73\x83\x41\x83\x6D\n");
}

}  // namespace
