// Random key timelines run on the program and on the reference model: the MIDI bytes of every
// run, the exit and the number of sweeps must be the same. Each run takes a process of its own
// (forked from this one), so that the program starts with its static data as loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "pc98/machine.h"
#include "pc98/scenario.h"
#include "pc98/scenario_parts.h"
#include "platform/virtual/virtual_platform.h"
#include "tests/model/midi_model.h"
#include "tests/support/hex.h"
#include "tests/support/in_child.h"

namespace {

// What the program did in one run.
struct RunResult {
  std::vector<uint8_t> midi;
  int exit_status = -1;  // -1: still running when the timeline ran out
  uint32_t sweeps = 0;
  std::string failure;   // the child did not report
};

// Runs the scenario on the program in a forked child, which passes the result back.
RunResult run_program(const std::string& text) {
  RunResult result;
  const std::optional<std::string> out = run_in_child([&text] {
    pc98::Scenario scenario;
    std::string error;
    if (!pc98::parse_scenario(text, scenario, error)) return "E" + error;
    pc98::ScenarioRun scenario_run(scenario);
    pc98::Machine& machine = scenario_run.machine;
    run_on_virtual_pc98(machine);
    const int status = machine.exit_status() ? *machine.exit_status() : -1;
    std::string result = "R" + std::to_string(status) + " " + std::to_string(machine.sweeps()) + " ";
    const std::vector<uint8_t>& midi = machine.bus().midi_line();
    result.append(midi.begin(), midi.end());
    return result;
  });
  if (!out || out->empty()) {
    result.failure = "the run died";
    return result;
  }
  const std::string& in = *out;
  if (in[0] == 'E') {
    result.failure = "not a scenario: " + in.substr(1);
    return result;
  }
  std::istringstream head(in.substr(1));
  head >> result.exit_status >> result.sweeps;
  const size_t bytes = in.find(' ', in.find(' ') + 1) + 1;
  result.midi.assign(in.begin() + static_cast<std::ptrdiff_t>(bytes), in.end());
  return result;
}

// A random performance: the starting settings, as the command line and the tone-name file give
// them, and the sweeps, written as a scenario.
struct Performance {
  std::string scenario;
  model::StartingSettings settings;
  std::vector<model::Sweep> sweeps;
};

class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool one_in(uint32_t n) { return below(n) == 0; }

 private:
  std::mt19937 engine_;
};

// The keys that act, most of all the note keys, the way a player hits them.
int acting_key(Dice& dice) {
  static const int notes[] = {0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0F,
                              0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                              0x1B, 0x1D, 0x1E, 0x20, 0x21, 0x23, 0x24, 0x25, 0x27, 0x28, 0x29,
                              0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33};
  static const int controls[] = {0x70, 0x36, 0x37, 0x3A, 0x3B, 0x3C, 0x3D, 0x0E};
  const uint32_t roll = dice.below(100);
  if (roll < 55) return notes[dice.below(sizeof notes / sizeof notes[0])];
  if (roll < 90) return controls[dice.below(sizeof controls / sizeof controls[0])];
  return static_cast<int>(dice.below(127)) + 1;  // any scan code but ESC
}

std::string number_text(Dice& dice, uint32_t range) {
  switch (dice.below(12)) {
    case 0: return "";
    case 1: return "-" + std::to_string(dice.below(range));
    case 2: return "00" + std::to_string(dice.below(range));
    case 3: return std::to_string(65536 + dice.below(range));
    case 4: return std::to_string(dice.below(range)) + "x";
    default: return std::to_string(dice.below(range));
  }
}

Performance random_performance(Dice& dice) {
  Performance p;
  std::ostringstream text;
  // The tone-name file: its channel line and some names.
  std::string channel_line = std::to_string(dice.below(18));
  if (dice.one_in(8)) channel_line = number_text(dice, 40);
  std::vector<uint8_t> file(channel_line.begin(), channel_line.end());
  file.push_back('\r');
  file.push_back('\n');
  text << "file A:\\TONES.TXT crlf\n" << channel_line << "\n";
  const uint32_t names = dice.below(4) == 0 ? dice.below(300) : dice.below(8);
  for (uint32_t k = 0; k < names; ++k) text << "Tone " << k << "\n";
  text << "end\n";
  const int16_t channel_number = model::channel_number_of_file(file);

  std::optional<std::string> tone, velocity;
  text << "args TONES.TXT";
  if (!dice.one_in(5)) {
    tone = number_text(dice, 300);
    if (tone->empty()) tone = "1";  // an empty word is no argument
    text << " " << *tone;
    if (!dice.one_in(5)) {
      velocity = number_text(dice, 135);
      if (velocity->empty()) velocity = "0";
      text << " " << *velocity;
    }
  }
  text << "\n";
  if (dice.one_in(4)) text << "dos-break off\n";
  p.settings = model::starting_settings(channel_number, tone, velocity);

  // The timeline: a set of keys held that changes a little from sweep to sweep; now and then a
  // key that only one of the two readings of its group sees, and typed characters.
  bool held[128] = {};
  const uint32_t sweep_count = 1 + dice.below(dice.one_in(4) ? 120 : 40);
  const bool with_esc = dice.one_in(3);
  const uint32_t esc_sweep = dice.below(sweep_count + 4);
  for (uint32_t s = 0; s < sweep_count; ++s) {
    const uint32_t changes = dice.one_in(6) ? dice.below(8) : dice.below(3);
    for (uint32_t c = 0; c < changes; ++c) {
      const int key = acting_key(dice);
      held[key] = !held[key];
    }
    if (dice.one_in(30)) std::fill(std::begin(held), std::end(held), false);
    bool first[128], second[128];
    std::copy(std::begin(held), std::end(held), first);
    std::copy(std::begin(held), std::end(held), second);
    if (dice.one_in(5)) {
      const int key = acting_key(dice);
      (dice.one_in(2) ? first : second)[key] ^= true;
    }
    if (with_esc && s >= esc_sweep && (s == esc_sweep || dice.one_in(2))) first[0] = true;
    model::Sweep sweep;
    std::string first_names, second_names;
    for (int code = 0; code < 128; ++code) {
      if (first[code]) {
        sweep.first[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
        first_names += " " + pc98::key_name(code);
      }
      if (second[code]) {
        sweep.second[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
        second_names += " " + pc98::key_name(code);
      }
    }
    p.sweeps.push_back(sweep);
    text << "sweep" << first_names;
    if (first_names != second_names) text << " /" << second_names;
    text << "\n";
    if (dice.one_in(10)) {
      text << "type";
      for (uint32_t n = 1 + dice.below(4); n > 0; --n) {
        static const char* const typed[] = {"03", "1B", "7A", "0D", "00", "FF", "20"};
        text << " " << typed[dice.below(7)];
      }
      text << "\n";
    }
  }
  p.scenario = text.str();
  return p;
}

// Runs the given number of random performances from the seed and counts the mismatches; each
// mismatch is printed and its scenario kept in the working directory.
int compare_runs(const char* deliverable, uint32_t seed, int runs) {
  Dice dice(seed);
  int mismatches = 0;
  int ended = 0;
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run) {
    const Performance p = random_performance(dice);
    const model::Outcome expected = model::perform(p.settings, p.sweeps);
    const RunResult got = run_program(p.scenario);
    const int expected_exit = expected.ended ? 0 : -1;
    ended += expected.ended;
    bytes += expected.midi.size();
    if (got.failure.empty() && got.midi == expected.midi && got.exit_status == expected_exit &&
        got.sweeps == expected.sweeps) {
      continue;
    }
    ++mismatches;
    size_t same = 0;
    while (same < expected.midi.size() && same < got.midi.size() &&
           expected.midi[same] == got.midi[same]) {
      ++same;
    }
    const std::string name = std::string("model-mismatch-") + deliverable + "-" +
                             std::to_string(seed) + "-" + std::to_string(run) + ".scn";
    std::ofstream(name) << p.scenario;
    ADD_FAILURE() << "run " << run << " of seed " << seed << " (kept as " << name << ")\n"
                  << p.scenario << "model:   exit " << expected_exit << " sweeps "
                  << expected.sweeps << "\n  midi " << hex(expected.midi) << "\nprogram: "
                  << (got.failure.empty() ? "" : got.failure + " ") << "exit "
                  << got.exit_status << " sweeps " << got.sweeps << "\n  midi " << hex(got.midi)
                  << "\nfirst difference at MIDI byte " << same;
    if (mismatches >= 5) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d runs from seed %u in %.2f s (%d ended by ESC, %zu MIDI bytes)\n",
              deliverable, runs, seed, seconds, ended, bytes);
  return mismatches;
}

#ifndef MODEL_DELIVERABLE
#error MODEL_DELIVERABLE names the MIDI port linked in
#endif

}  // namespace

// The model itself on cases whose bytes are known beforehand.
struct KnownCase {
  const char* what;
  model::StartingSettings settings;
  std::vector<std::vector<int>> sweeps;  // the scan codes down in both readings of each sweep
  std::vector<uint8_t> midi;
  bool ended;
};

TEST(ReferenceModel, GivesTheKnownBytes) {
  const KnownCase cases[] = {
      {"C, then RIGHT while C is held, then C up: Note Off 72", {0, 0, 100},
       {{0x2B}, {0x2B, 0x3C}, {0x3C}},
       {0xC0, 0x00, 0x90, 60, 100, 0x80, 72, 0x40}, false},
      {"ESC in the same sweep as 1 and C: they send nothing", {1, 0, 64},
       {{0x29}, {0x29, 0x00, 0x01, 0x2B}},
       {0xC1, 0x00, 0x91, 57, 64, 0xB1, 0x7B, 0x00, 0xB1, 0x79, 0x00}, true},
      {"ROLL DOWN at 0 gives 127, held: once; ROLL UP then 0", {15, 0, 64},
       {{0x37}, {0x37}, {}, {0x36}, {}},
       {0xCF, 0x00, 0xCF, 127, 0xCF, 0x00}, false},
      {"UP pressed and released at 126: 127 for both", {0, 0, 126},
       {{0x3A}, {}, {0x2B}},
       {0xC0, 0x00, 0x90, 60, 127}, false},
      {"SHIFT, BS down and up", {2, 5, 64},
       {{0x70}, {0x70, 0x0E}, {}},
       {0xC2, 0x05, 0xB2, 0x40, 0x7F, 0xB2, 0x7B, 0x00, 0xB2, 0x40, 0x00}, false},
      {"YEN after four RIGHTs: nothing", {0, 0, 64},
       {{0x3C}, {}, {0x3C}, {}, {0x3C}, {}, {0x3C}, {}, {0x0D}, {}},
       {0xC0, 0x00}, false},
      {"velocity 0 from the command line, then DOWN gives 1", {0, 0, 0},
       {{0x29}, {0x3D}, {0x29, 0x3D}},
       {0xC0, 0x00, 0x90, 57, 0, 0x80, 57, 0x40, 0x90, 57, 1}, false},
  };
  for (const KnownCase& c : cases) {
    std::vector<model::Sweep> sweeps;
    for (const std::vector<int>& keys : c.sweeps) {
      model::Sweep sweep;
      for (int code : keys) {
        sweep.first[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
        sweep.second[code / 8] |= static_cast<uint8_t>(1 << (code % 8));
      }
      sweeps.push_back(sweep);
    }
    const model::Outcome outcome = model::perform(c.settings, sweeps);
    EXPECT_EQ(hex(outcome.midi), hex(c.midi)) << c.what;
    EXPECT_EQ(outcome.ended, c.ended) << c.what;
  }
  EXPECT_EQ(model::starting_settings(10, std::string("300"), std::string("65537")).program, 43);
  EXPECT_EQ(model::starting_settings(10, std::string("300"), std::string("65537")).velocity, 1);
  EXPECT_EQ(model::starting_settings(10, std::string("12a"), std::string("128")).program, 0);
  EXPECT_EQ(model::starting_settings(10, std::string("12a"), std::string("128")).velocity, 64);
  EXPECT_EQ(model::channel_number_of_file({'1', '6', '\r', '\n'}), 16);
  EXPECT_EQ(model::channel_number_of_file({'1', '7', '\n'}), 2);
  EXPECT_EQ(model::channel_number_of_file({}), 2);
}

// Seeds 1..5, 1,000 runs each; SONAPAD_MODEL_SEEDS=FIRST:LAST runs other seeds.
TEST(ProgramAgainstModel, RandomKeyTimelines) {
  uint32_t first = 1, last = 5;
  if (const char* seeds = std::getenv("SONAPAD_MODEL_SEEDS")) {
    std::sscanf(seeds, "%u:%u", &first, &last);
  }
  int mismatches = 0;
  for (uint32_t seed = first; seed <= last; ++seed) {
    mismatches += compare_runs(MODEL_DELIVERABLE, seed, 1000);
  }
  EXPECT_EQ(mismatches, 0);
}
