#include "keyboard/scan_loop.h"

#include "keyboard/key_actions.h"
#include "platform/services.h"

uint8_t key_state[128];

namespace {
const uint16_t key_sense_waits = 300;

// key_state again, one bitmap by group (bit b: the key of bit b), kept by the sweep alone along
// with key_state. A group that reads as it was left, as nearly every group of nearly every sweep
// does, is compared with it at once rather than key by key.
uint8_t group_seen[16];
}  // namespace

void performance_loop() {
  // No pacing: the sweeps run as fast as the sensing and the actions allow.
  while (scan_keyboard() != -1) drain_key_buffer();
}

namespace {

// Stores and reports, in bit order, every key of the group whose reading differs from what was
// seen last; stops at once when a key asks to end the run.
int16_t report_group_changes(uint16_t group, uint8_t bitmap) {
  uint8_t changed = static_cast<uint8_t>(bitmap ^ group_seen[group]);
  for (uint16_t bit = 0; changed != 0; ++bit, changed = static_cast<uint8_t>(changed >> 1)) {
    if ((changed & 1) == 0) continue;
    // Stored before the report: the action reads it to tell press from release.
    key_state[key_state_index(group, bit)] = static_cast<uint8_t>((bitmap >> bit) & 1);
    group_seen[group] = static_cast<uint8_t>(group_seen[group] ^ (1u << bit));
    if (handle_key_change(static_cast<int16_t>(group), static_cast<int16_t>(bit)) == -1) return -1;
  }
  return 0;
}

}  // namespace

int16_t scan_keyboard() {
  // Reading and reporting interleave: every change of a group is handled before the next group
  // is read, so changes go out in ascending scan-code order.
  for (uint16_t group = 0; group < 16; ++group) {
    const uint8_t bitmap = poll_key_group(group);
    if (bitmap != group_seen[group] && report_group_changes(group, bitmap) == -1) return -1;
  }
  return 0;
}

uint8_t poll_key_group(uint16_t group) {
  // Two readings a short while apart: a key counts as down when either shows it down, so a key
  // caught between two scans of the keyboard controller is not lost.
  const uint8_t first = sense_key_group(static_cast<uint8_t>(group));
  key_sense_delay();
  const uint8_t second = sense_key_group(static_cast<uint8_t>(group));
  return static_cast<uint8_t>(first | second);
}

void key_sense_delay() {
  for (uint16_t i = 0; i < key_sense_waits; ++i) io_wait();
}

void drain_key_buffer() {
  // The keys played still reach DOS as characters; they are dropped unseen, Ctrl+C included.
  while (key_available()) read_key();
}
