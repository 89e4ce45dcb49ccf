// The machine with a home's own parts plugged in: a live key source, a home that sleeps, MIDI
// passed on at once, and a host folder as drive A:.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "pc98/host_folder.h"
#include "pc98/machine.h"
#include "pc98/parts.h"
#include "pc98/report.h"

namespace {

// Keys as a live home gives them: a queue of matrices and of typed characters that the home's
// sleep fills, one step of its script a sleep.
struct ScriptedKeys : pc98::KeySource {
  std::deque<std::array<uint8_t, 16>> matrices;
  std::deque<uint8_t> typed;
  std::array<uint8_t, 16> now{};
  bool change_waiting() override { return !matrices.empty(); }
  bool next_sweep(Sweep& sweep) override {
    if (!matrices.empty()) {
      now = matrices.front();
      matrices.pop_front();
    }
    sweep.first_reading = sweep.second_reading = now;
    return true;
  }
  bool next_event(Event& event) override {
    if (typed.empty()) return false;
    event = {Event::Kind::typed, typed.front()};
    typed.pop_front();
    return true;
  }
};

struct CountingHome : pc98::Home {
  ScriptedKeys* keys = nullptr;
  std::vector<std::string> steps;  // what each sleep brings
  int shown = 0, slept = 0;
  void show(const pc98::Console&) override { ++shown; }
  void sleep() override {
    ++slept;
    if (steps.empty()) return;
    const std::string step = steps.front();
    steps.erase(steps.begin());
    if (step == "key") keys->matrices.push_back({0, 0, 0, 0, 0, 0x02});  // Z down
    if (step.rfind("type ", 0) == 0) {
      for (char c : step.substr(5)) keys->typed.push_back(static_cast<uint8_t>(c));
    }
  }
};

struct Collected : pc98::MidiLine {
  std::vector<uint8_t> bytes;
  void send(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
};

struct NoFiles : pc98::FileSystem {
  int16_t open(const char*) override { return -1; }
  int16_t read(int16_t, uint8_t*, uint16_t) override { return -1; }
  int16_t close(int16_t) override { return -1; }
  int16_t open_handles() const override { return 0; }
};

pc98::Machine* machine;
std::vector<std::string> seen;

TEST(LiveParts, TheHomeSleepsAtASweepWithNoChangeAndWhileTheProgramWaitsForAKey) {
  ScriptedKeys keys;
  CountingHome home;
  home.keys = &keys;
  home.steps = {"", "key", "type ab"};
  NoFiles files;
  Collected midi;
  pc98::Machine::Parts parts;
  parts.keys = &keys;
  parts.files = &files;
  parts.midi = &midi;
  parts.home = &home;
  parts.log = false;
  pc98::Machine m(pc98::MachineSetup{}, parts);
  machine = &m;
  seen.clear();
  m.run([] {
    // Two sweeps, each beginning with nothing waiting: each sleeps once, and the second's sleep
    // brings the key.
    for (int sweep = 0; sweep < 2; ++sweep) {
      for (uint8_t group = 0; group < 16; ++group) {
        const uint8_t first = machine->sense_key_group(group);
        machine->port_out(0x5F, 0);
        if ((first | machine->sense_key_group(group)) != 0) seen.push_back(std::to_string(group));
      }
    }
    machine->port_out(0xE0D2, 0xFF);  // reset, UART mode, a byte: on the line at once
    machine->port_out(0xE0D2, 0x3F);
    machine->port_out(0xE0D0, 0x90);
    // Nothing typed yet: the machine sleeps until something is, rather than stopping.
    seen.push_back(std::string(1, static_cast<char>(machine->direct_console_input())));
    machine->exit(0);
  });
  EXPECT_EQ(m.exit_status(), 0) << m.stop_reason();
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "a"}));
  EXPECT_EQ(home.slept, 3);
  EXPECT_EQ(home.shown, 3) << "at both sweeps, and before the sleep for a key";
  EXPECT_EQ(pc98::hex(midi.bytes), "90");
  EXPECT_TRUE(m.bus().midi_line().empty()) << "passed on, not kept";
  EXPECT_EQ(m.bus().log(), "") << "no log";
}

TEST(LiveParts, TypedCharactersBeyondTheBuffersRoomAreLost) {
  ScriptedKeys keys;
  for (int i = 0; i < 20; ++i) keys.typed.push_back('x');
  NoFiles files;
  pc98::Machine::Parts parts;
  parts.keys = &keys;
  parts.files = &files;
  parts.key_buffer_capacity = 16;
  pc98::Machine m(pc98::MachineSetup{}, parts);
  machine = &m;
  m.run([] {
    machine->get_break_checking();
    machine->exit(0);
  });
  EXPECT_EQ(m.dos().key_buffer.size(), 16u);
}

// --- A host folder as drive A: --------------------------------------------------------------

class HostFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/sonapad-drive-a-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
    write("tones.txt", "1\r\nPiano\r\n");
    ASSERT_EQ(::mkdir((folder + "/Sub").c_str(), 0755), 0);
    write("Sub/Inner.TXT", "inner");
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero").c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder + "/" + name, std::ios::binary) << text;
  }
  std::string read_all(pc98::HostFolder& drive, int16_t handle) {
    std::string text;
    uint8_t buffer[4];
    for (int16_t got; (got = drive.read(handle, buffer, sizeof buffer)) > 0;) {
      text.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
    return text;
  }
  std::string folder;
};

TEST_F(HostFolderTest, OpensRegularFilesWithoutRegardToCaseAndRefusesTheRest) {
  pc98::HostFolder drive(folder);
  struct Case {
    const char* path;
    const char* text;  // null: refused
  };
  const Case cases[] = {
      {"A:\\TONES.TXT", "1\r\nPiano\r\n"},
      {"tones.txt", "1\r\nPiano\r\n"},  // no drive: A:
      {"a:\\SUB\\INNER.txt", "inner"},
      {"A:\\SUB", nullptr},              // a folder
      {"A:\\PIPE", nullptr},             // a FIFO with no writer: refused, and at once
      {"A:\\ZERO", nullptr},             // a device: it would never end
      {"A:\\MISSING.TXT", nullptr},
      {"B:\\TONES.TXT", nullptr},        // another drive
  };
  for (const Case& c : cases) {
    const int16_t handle = drive.open(c.path);
    if (c.text == nullptr) {
      EXPECT_EQ(handle, -1) << c.path;
      continue;
    }
    ASSERT_GE(handle, pc98::FileSystem::first_handle) << c.path;
    EXPECT_EQ(read_all(drive, handle), c.text) << c.path;
    EXPECT_EQ(drive.close(handle), 0) << c.path;
  }
  EXPECT_EQ(drive.open_handles(), 0);
}

TEST_F(HostFolderTest, HandlesAreTheMachinesOwnAndRunOutAsDosFilesDo) {
  pc98::HostFolder drive(folder);
  // Descriptors of the host in the way change nothing: the first handle is always 5.
  const int other = ::open("/dev/null", O_RDONLY);
  std::vector<int16_t> handles;
  for (int16_t handle; (handle = drive.open("TONES.TXT")) >= 0;) handles.push_back(handle);
  ::close(other);
  ASSERT_EQ(handles.size(), 15u) << "FILES=20 less the five standard devices";
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  EXPECT_EQ(drive.close(7), 0);
  EXPECT_EQ(drive.open("TONES.TXT"), 7) << "the lowest free handle, as DOS gives it";
  uint8_t byte;
  for (int16_t bad : {0, 1, 4, 20, -1}) {
    EXPECT_EQ(drive.read(bad, &byte, 1), -1) << bad;
    EXPECT_EQ(drive.close(bad), -1) << bad;
  }
  EXPECT_EQ(drive.close(5), 0);
  EXPECT_EQ(drive.close(5), -1) << "closed twice";
}

}  // namespace
