/*
 * Routes port reads and writes to the device that claimed the port, and keeps the record a report
 * is made from. Devices are attached first; after that a write is logged, handed to its owner, and
 * whatever then stands on the shared MIDI line is sent on. Reads are only counted, per port, while
 * writes, waits and console bytes share one ordered log that render turns into text.
 */
#include "pc98/io_bus.h"

#include <cstdio>
#include <cstdlib>

namespace pc98 {

IoBus::IoBus(bool log, MidiLine* midi) : midi_(midi), logging_(log) {}

void IoBus::attach(IoDevice& device, std::initializer_list<uint16_t> ports) {
  size_t index = 0;
  while (index < answering_.size() && answering_[index] != &device) ++index;
  // A device may attach again to claim further ports; it keeps its index and is listed once.
  if (index == answering_.size()) {
    answering_.push_back(&device);
    devices_.push_back(&device);
  }
  for (uint16_t port : ports) {
    if (owner_[port] != 0 && owner_[port] != index + 1) {
      std::fprintf(stderr, "virtual PC-98: two devices claim port %04X\n", port);
      std::abort();
    }
    // One above the index, since 0 marks an unclaimed port: the first device is stored as 1 and
    // found at answering_[0].
    owner_[port] = static_cast<uint8_t>(index + 1);
  }
}

uint8_t IoBus::in(uint16_t port) {
  auto& page = reads_[port >> 8];
  if (!page) page = std::make_unique<std::array<uint64_t, 256>>();
  ++(*page)[port & 0xFF];
  const uint8_t owner = owner_[port];
  if (owner == 0) return 0xFF;  // nothing answers: the data lines float high
  return answering_[owner - 1u]->read(port);  // a read puts nothing on the MIDI line
}

void IoBus::out(uint16_t port, uint8_t value) {
  // Logged before delivery, so a write to an unclaimed port shows as well.
  if (logging_) log_.push_back({port, value, 0, 0});
  const uint8_t owner = owner_[port];
  if (owner == 0) return;
  answering_[owner - 1u]->write(port, value);
  pass_on_midi();
}

// Each byte leaves the moment the device puts it on the line.
void IoBus::pass_on_midi() {
  if (midi_ == nullptr || midi_line_.empty()) return;
  midi_->send(midi_line_.data(), midi_line_.size());
  midi_line_.clear();
}

void IoBus::console_output() {
  if (!logging_) return;
  if (!log_.empty() && log_.back().console_bytes > 0) {
    ++log_.back().console_bytes;
  } else {
    log_.push_back({0, 0, 0, 1});
  }
}

std::string IoBus::log() const { return render(false); }

std::string IoBus::trace() const { return render(true); }

std::string IoBus::render(bool with_console) const {
  std::string text;
  char item[32];
  uint64_t waits = 0;  // a run of waits, joined across console output when that is left out
  auto put = [&](const char* word) {
    if (!text.empty()) text += ' ';
    text += word;
  };
  auto put_waits = [&] {
    if (waits == 1) put("wait");
    if (waits > 1) {
      std::snprintf(item, sizeof item, "wait*%llu", static_cast<unsigned long long>(waits));
      put(item);
    }
    waits = 0;
  };
  for (const Entry& entry : log_) {
    if (entry.waits > 0) {
      waits += entry.waits;
      continue;
    }
    // Skipped ahead of put_waits, so the waits on both sides add up: 3 waits, 2 console bytes and
    // 5 waits give "wait*8" here, but "wait*3 con*2 wait*5" in the trace.
    if (entry.console_bytes > 0 && !with_console) continue;
    put_waits();
    if (entry.console_bytes > 0) {
      std::snprintf(item, sizeof item, "con*%llu", static_cast<unsigned long long>(entry.console_bytes));
    } else {
      std::snprintf(item, sizeof item, "w%04X=%02X", entry.port, entry.value);
    }
    put(item);
  }
  // Waits at the end of the log have no later entry to write them out.
  put_waits();
  return text;
}

std::string IoBus::reads() const {
  std::string text;
  char item[32];
  // Wider than a port number: 16 bits would wrap to 0 and the loop would never end.
  for (uint32_t port = 0; port < 0x10000; ++port) {
    const auto& page = reads_[port >> 8];
    if (!page || (*page)[port & 0xFF] == 0) continue;
    std::snprintf(item, sizeof item, "%04X=%llu", port, static_cast<unsigned long long>((*page)[port & 0xFF]));
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

}  // namespace pc98
