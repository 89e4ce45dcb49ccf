/*
 * Turns host key presses and releases into queued changes of PC-98 keys, which each sweep applies
 * to the group bitmaps. The count of holders per scan code lets only the first press and the last
 * release queue a change.
 */
#include "live/key_matrix.h"

#include <bitset>

namespace live {

void KeyMatrix::press(uint32_t host_key, uint8_t scan_code) {
  scan_code &= 0x7F;
  if (!held_.emplace(host_key, scan_code).second) return;
  if (holders_[scan_code]++ == 0) changes_.push_back({scan_code, true});
}

void KeyMatrix::release(uint32_t host_key) {
  const auto key = held_.find(host_key);
  if (key == held_.end()) return;
  const uint8_t scan_code = key->second;
  held_.erase(key);
  if (--holders_[scan_code] == 0) changes_.push_back({scan_code, false});
}

void KeyMatrix::release_all() {
  while (!held_.empty()) release(held_.begin()->first);
}

void KeyMatrix::apply_next_sweep(std::array<uint8_t, 16>& groups) {
  std::bitset<128> changed;
  while (!changes_.empty()) {
    const KeyChange change = changes_.front();
    // The change stays at the front for the next call, so down, up of one key takes two sweeps.
    if (changed[change.scan_code]) return;
    changed.set(change.scan_code);
    // Scan code 0x1D is bit 5 of group 3.
    const uint8_t bit = static_cast<uint8_t>(1u << (change.scan_code & 7));
    uint8_t& group = groups[change.scan_code >> 3];
    group = change.down ? static_cast<uint8_t>(group | bit) : static_cast<uint8_t>(group & ~bit);
    changes_.pop_front();
  }
}

}  // namespace live
