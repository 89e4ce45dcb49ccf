/*
 * Converts between a flat byte string and a pc98 scenario, in both directions. decode reads front
 * to back through a bounds-checked Reader: fixed settings first, then arguments, the file and
 * timeline operations until the input or the sweep budget runs out. encode writes the same fields
 * in the same order, clamped to what their widths can hold, so a change to the layout on one side
 * has to be made on the other. Both track the keys currently held, because sweeps are stored as
 * changes to that state and not as full key maps.
 */
#include "tests/fuzz/fuzz_scenario.h"

#include <algorithm>
#include <bitset>

#include "tests/fuzz/reference.h"

namespace fuzz {
namespace {

// Indexed by bits 3-4 of the second input byte. encode chooses among the same indexes by a path's
// features, so reordering the entries breaks its choices.
const char* const program_paths[] = {"A:\\SONAPAD.EXE", "A:\\MIDI\\SONAPAD.EXE",
                                     "A:\\\x95\x5C\\SONAPAD.EXE", ""};
const char* const break_calls[] = {"", "open", "read", "close", "write"};

// Input that runs out is not an error: byte() then yields 0 and bytes() returns what is left, so
// decode needs no failure path.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  size_t left() const { return size_ - std::min(at_, size_); }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The length is clipped before the copy, which keeps at_ from passing size_.
  std::vector<uint8_t> bytes(size_t n) {
    n = std::min(n, left());
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using Keys = std::bitset<128>;

// Scan code s lands in group s / 8, bit s % 8: 0x1E (30) is bit 6 of group 3. keys_of is the
// inverse.
std::array<uint8_t, 16> groups_of(const Keys& keys) {
  std::array<uint8_t, 16> groups{};
  for (int s = 0; s < 128; ++s)
    if (keys[s]) groups[s / 8] = static_cast<uint8_t>(groups[s / 8] | 1 << (s % 8));
  return groups;
}

Keys keys_of(const std::array<uint8_t, 16>& groups) {
  Keys keys;
  for (int s = 0; s < 128; ++s) keys[s] = (groups[s / 8] >> (s % 8)) & 1;
  return keys;
}

pc98::TimelineEvent sweep_of(const Keys& first, const Keys& second) {
  pc98::TimelineEvent event;
  event.first_reading = groups_of(first);
  event.second_reading = groups_of(second);
  return event;
}

}  // namespace

Decoded decode(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Decoded d;
  pc98::Scenario& s = d.scenario;
  const uint8_t devices = in.byte();
  const uint8_t setting = in.byte();
  const uint16_t heap = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  const uint8_t zero_acks = in.byte();
  const uint8_t ack = in.byte();

  s.devices.mpu.behaviour = static_cast<pc98::MpuBehaviour>(devices & 7);
  s.devices.mpu.zero_acks = zero_acks;
  if (devices & 0x80) s.devices.mpu.acknowledgement = ack;
  s.devices.system.clock_1_9968_mhz = (devices & 0x08) == 0;
  s.devices.serial.stuck = (devices & 0x10) != 0;
  s.break_checking = (devices & 0x20) == 0;
  // The heap bytes are consumed even when bit 6 is clear, so later fields stay at the same
  // offsets; the acknowledgement byte is treated likewise.
  if (devices & 0x40) s.heap_limit = heap;
  // Values 5 to 7 would index past break_calls, so they leave the scenario's default.
  if ((setting & 7) <= 4) s.break_during = break_calls[setting & 7];
  d.program_path = program_paths[(setting >> 3) & 3];
  if (d.program_path.empty()) s.program_path.reset(); else s.program_path = d.program_path;

  // The remainders allow 0 to 5 arguments of 0 to 64 bytes. encode caps at the same limits, so its
  // counts and lengths pass through unchanged.
  const int count = in.byte() % 6;
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> bytes = in.bytes(in.byte() % 65);
    d.typed_arguments.emplace_back(bytes.begin(), bytes.end());
  }
  s.arguments = d.typed_arguments;
  const size_t file_size = static_cast<size_t>(in.byte() | in.byte() << 8);
  // Read whatever the file mode is, so the timeline starts at the same place whether or not the
  // file is used.
  d.file = in.bytes(file_size);
  const std::vector<std::string> given = reference::arguments_given(d.typed_arguments);
  const int file_mode = (setting >> 5) & 3;
  if (!given.empty()) {
    d.file_path = reference::tone_file_path(d.program_path, given[0]);
    if (file_mode == 2) s.files.push_back({d.file_path, {}, true});
    if (file_mode == 0 || file_mode == 3) {
      s.files.push_back({d.file_path, d.file, false});
      d.file_present = true;
    }
  }

  Keys held;
  size_t sweeps = 0;
  // Each pass consumes at least the operation byte, so the loop ends even when an operation adds
  // no sweep.
  while (!in.done() && sweeps < most_sweeps) {
    const uint8_t op = in.byte();
    const size_t n = op & 0x3F;
    if (op < 0x40 || op >= 0xC0) {
      Keys first = held, second = held;
      std::vector<std::pair<uint8_t, bool>> flips;
      // Flips toggle, so a scan code listed twice cancels out. With operation 02 and bytes 1E 9E,
      // key 1E becomes held, then is flipped back in the first reading: that sweep shows it up,
      // then down, and later sweeps show it down in both.
      for (uint8_t b : in.bytes(n)) {
        const int scan = b & 0x7F;
        if ((b & 0x80) == 0) {
          held.flip(scan);
          first.flip(scan);
          second.flip(scan);
        } else if (op < 0x40) {
          first.flip(scan);
        } else {
          second.flip(scan);
        }
      }
      s.timeline.push_back(sweep_of(first, second));
      ++sweeps;
    } else if (op < 0x80) {
      pc98::TimelineEvent event;
      event.kind = pc98::TimelineEvent::Kind::type;
      event.bytes = in.bytes(n);
      s.timeline.push_back(event);
    } else if (op == 0x80) {
      pc98::TimelineEvent event;
      event.kind = pc98::TimelineEvent::Kind::raise_break;
      s.timeline.push_back(event);
    } else {
      // A run of repeats is cut off at the sweep limit: operation BF asks for 63, but after 60
      // sweeps only 36 are added.
      for (size_t i = 0; i < n && sweeps < most_sweeps; ++i, ++sweeps)
        s.timeline.push_back(sweep_of(held, held));
    }
  }
  return d;
}

std::vector<uint8_t> encode(const pc98::Scenario& s) {
  std::vector<uint8_t> out;
  std::string program_path = s.program_path.value_or("");
  int path_choice = 0;
  if (!s.program_path) {
    path_choice = 3;
  } else if (program_path.find("\\MIDI\\") != std::string::npos) {
    path_choice = 1;
  } else if (std::any_of(program_path.begin(), program_path.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x81; })) {
    path_choice = 2;
  }
  program_path = program_paths[path_choice];

  // The file the first argument names, if the scenario has one there.
  const std::vector<std::string> given = reference::arguments_given(s.arguments);
  // Stays 1, missing, when there is no argument or no listed file matches.
  int file_mode = 1;
  std::vector<uint8_t> file;
  if (!given.empty()) {
    // The lookup uses the scenario's own program path, not the table entry that replaces it;
    // decode later derives the file's place from the table entry.
    const std::string wanted = reference::tone_file_path(s.program_path.value_or(""), given[0]);
    for (const pc98::ScenarioFile& f : s.files) {
      if (f.path.size() != wanted.size() ||
          !std::equal(f.path.begin(), f.path.end(), wanted.begin(),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
        continue;
      file_mode = f.directory ? 2 : 0;
      file = f.bytes;
      break;
    }
  }
  int break_choice = 0;
  for (int i = 1; i <= 4; ++i)
    if (s.break_during == break_calls[i]) break_choice = i;

  const pc98::DeviceSettings& devices = s.devices;
  // An acknowledgement of 0xFE leaves bit 7 clear, and decode then ignores the acknowledgement
  // byte and keeps the scenario's default.
  out.push_back(static_cast<uint8_t>(static_cast<int>(devices.mpu.behaviour) |
                                     (devices.system.clock_1_9968_mhz ? 0 : 0x08) |
                                     (devices.serial.stuck ? 0x10 : 0) | (s.break_checking ? 0 : 0x20) |
                                     (s.heap_limit ? 0x40 : 0) |
                                     (devices.mpu.acknowledgement != 0xFE ? 0x80 : 0)));
  out.push_back(static_cast<uint8_t>(break_choice | path_choice << 3 | file_mode << 5));
  // Larger limits are clamped to 0xFFFF, since masking to two bytes would turn 0x10000 into 0.
  const uint32_t heap = std::min<uint32_t>(s.heap_limit.value_or(0), 0xFFFF);
  out.push_back(static_cast<uint8_t>(heap));
  out.push_back(static_cast<uint8_t>(heap >> 8));
  out.push_back(static_cast<uint8_t>(std::min<uint32_t>(devices.mpu.zero_acks, 255)));
  out.push_back(devices.mpu.acknowledgement);
  const size_t count = std::min<size_t>(s.arguments.size(), 5);
  out.push_back(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const std::string& a = s.arguments[i].substr(0, 64);
    out.push_back(static_cast<uint8_t>(a.size()));
    out.insert(out.end(), a.begin(), a.end());
  }
  file.resize(std::min<size_t>(file.size(), 0xFFFF));
  out.push_back(static_cast<uint8_t>(file.size()));
  out.push_back(static_cast<uint8_t>(file.size() >> 8));
  out.insert(out.end(), file.begin(), file.end());

  Keys held;
  size_t sweeps = 0;
  for (const pc98::TimelineEvent& event : s.timeline) {
    if (event.kind == pc98::TimelineEvent::Kind::type) {
      // The operation byte has six bits for the length, so longer typing is split: 100 bytes
      // become 7F with 63 bytes and 65 with 37.
      for (size_t at = 0; at < event.bytes.size(); at += 63) {
        const size_t n = std::min<size_t>(63, event.bytes.size() - at);
        out.push_back(static_cast<uint8_t>(0x40 | n));
        out.insert(out.end(), event.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   event.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
      continue;
    }
    if (event.kind == pc98::TimelineEvent::Kind::raise_break) {
      out.push_back(0x80);
      continue;
    }
    // The sweep after the last allowed one ends the encoding, dropping any typing or break events
    // behind it too.
    if (sweeps++ == most_sweeps) break;
    // The first reading becomes the keys held; the second differs from it by its flips.
    const Keys first = keys_of(event.first_reading), second = keys_of(event.second_reading);
    std::vector<uint8_t> changes;
    for (int k = 0; k < 128; ++k)
      if (first[k] != held[k]) changes.push_back(static_cast<uint8_t>(k));
    for (int k = 0; k < 128; ++k)
      if (first[k] != second[k]) changes.push_back(static_cast<uint8_t>(0x80 | k));
    changes.resize(std::min<size_t>(changes.size(), 63));
    // Operation C0 makes bit 7 flips affect the second reading, which fits because the first
    // reading is what becomes held. With equal readings there are no such flips, and 00 serves.
    out.push_back(static_cast<uint8_t>((first == second ? 0x00 : 0xC0) | changes.size()));
    out.insert(out.end(), changes.begin(), changes.end());
    held = first;
  }
  return out;
}

}  // namespace fuzz
