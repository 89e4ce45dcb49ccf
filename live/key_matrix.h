// The PC-98 key matrix as a home's keys set it. Several of its keys can lie on one PC-98 key
// (both shift keys are SHIFT): the PC-98 key is down while any of them is. What changes is
// queued in order, and handed to the machine one change per key and sweep, so that a press and
// a release that come together are both seen, as two sweeps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>

namespace live {

struct KeyChange {
  uint8_t scan_code;
  bool down;
};

class KeyMatrix {
 public:
  // host_key: the home's own name for the key (a key reader's, the page's); scan_code 0x00..0x7F.
  void press(uint32_t host_key, uint8_t scan_code);  // a key already held: nothing
  void release(uint32_t host_key);                   // a key not held: nothing
  void release_all();                                // what the home can no longer see
  bool held(uint32_t host_key) const { return held_.count(host_key) != 0; }

  bool changes_waiting() const { return !changes_.empty(); }
  // The key groups after the changes for the next sweep: the queued changes in order, up to the
  // first one of a key that has already changed in this sweep.
  void apply_next_sweep(std::array<uint8_t, 16>& groups);

 private:
  std::map<uint32_t, uint8_t> held_;   // host key -> scan code
  std::array<uint8_t, 128> holders_{};  // by scan code: how many host keys hold it down
  std::deque<KeyChange> changes_;
};

}  // namespace live
