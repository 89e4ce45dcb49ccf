// The machine's live key source, as both live homes feed it: what wakes the machine, what comes
// between sweeps and in which order, and what each sweep reads.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include "live/key_matrix.h"
#include "live/live_keys.h"

namespace {

using Event = pc98::KeySource::Event;

// A home whose input, when the machine takes it in, is whatever the case does.
struct ScriptedHome : live::LiveKeys {
  ScriptedHome(live::KeyMatrix& matrix, volatile std::sig_atomic_t* break_request)
      : LiveKeys(matrix, break_request) {}
  void take_input() override {
    if (input) input(*this);
    input = nullptr;
  }
  std::function<void(ScriptedHome&)> input;
};

std::vector<Event> events_of(pc98::KeySource& keys) {
  std::vector<Event> events;
  Event event;
  while (keys.next_event(event) && events.size() < 10) events.push_back(event);
  return events;
}

TEST(LiveKeys, WakesForKeysTypedCharactersAndTheBreakAndHandsThemOverInOrder) {
  struct Case {
    const char* what;
    bool press;                  // a key pressed
    std::vector<uint8_t> typed;  // characters typed
    bool break_asked;
    bool change_waiting;
    std::vector<Event::Kind> kinds;
    std::vector<uint8_t> bytes;  // of the typed events, in order
  };
  const Case cases[] = {
      {"nothing", false, {}, false, false, {}, {}},
      {"a key", true, {}, false, true, {}, {}},
      {"typed alone", false, {'a', 'b'}, false, true, {Event::Kind::typed, Event::Kind::typed}, {'a', 'b'}},
      {"the break first", false, {'a'}, true, true, {Event::Kind::raise_break, Event::Kind::typed}, {'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    live::KeyMatrix matrix;
    volatile std::sig_atomic_t break_request = 0;
    ScriptedHome keys(matrix, &break_request);
    keys.input = [&](ScriptedHome& home) {
      if (c.press) matrix.press(1, 0x29);
      for (uint8_t byte : c.typed) home.type(byte);
      if (c.break_asked) break_request = 2;
    };
    EXPECT_EQ(keys.change_waiting(), c.change_waiting);
    const std::vector<Event> events = events_of(keys);
    std::vector<Event::Kind> kinds;
    std::vector<uint8_t> bytes;
    for (const Event& event : events) {
      kinds.push_back(event.kind);
      if (event.kind == Event::Kind::typed) bytes.push_back(event.byte);
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(bytes, c.bytes);
    // The break is raised once: the request is taken with it; a key's change, by its sweep.
    EXPECT_EQ(break_request, 0);
    pc98::KeySource::Sweep sweep;
    ASSERT_TRUE(keys.next_sweep(sweep));
    EXPECT_EQ(sweep.first_reading[5], c.press ? 0x02 : 0x00);
    EXPECT_FALSE(keys.change_waiting());
  }
}

TEST(LiveKeys, GivesAPressAndAReleaseThatCameTogetherASweepEachWithBothReadingsAlike) {
  live::KeyMatrix matrix;
  ScriptedHome keys(matrix, nullptr);
  matrix.press(7, 0x29);  // Z: group 5, bit 1
  matrix.release(7);
  pc98::KeySource::Sweep sweep;
  ASSERT_TRUE(keys.next_sweep(sweep));
  EXPECT_EQ(sweep.first_reading[5], 0x02);
  EXPECT_EQ(sweep.second_reading, sweep.first_reading);
  ASSERT_TRUE(keys.next_sweep(sweep));
  EXPECT_EQ(sweep.first_reading[5], 0x00);
  EXPECT_EQ(sweep.second_reading, sweep.first_reading);
  // A home that asks for no break has none to give.
  EXPECT_TRUE(events_of(keys).empty());
}

}  // namespace
