#include "pc98/io_bus.h"

#include <cstdio>

namespace pc98 {

IoBus::IoBus(const MachineSetup& setup, bool log, MidiLine* midi)
    : midi_(midi),
      logging_(log),
      mpu_(setup.mpu, setup.mpu_zero_acks, midi_line_),
      serial_(setup.serial_clock_1_9968_mhz, setup.serial_stuck, midi_line_) {
  mpu_.set_acknowledgement(setup.mpu_acknowledgement);
  attach(mpu_, Mpu401::claims);
  attach(serial_, Rs232c::claims);
}

void IoBus::attach(IoDevice& device, bool (*claims)(uint16_t port)) {
  answering_.push_back(&device);
  devices_.push_back(&device);
  for (uint32_t port = 0; port < owner_.size(); ++port) {
    if (claims(static_cast<uint16_t>(port))) owner_[port] = static_cast<uint8_t>(answering_.size());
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
  if (port == wait_port) {
    wait();
    return;
  }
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
    if (entry.console_bytes > 0 && !with_console) continue;
    put_waits();
    if (entry.console_bytes > 0) {
      std::snprintf(item, sizeof item, "con*%llu", static_cast<unsigned long long>(entry.console_bytes));
    } else {
      std::snprintf(item, sizeof item, "w%04X=%02X", entry.port, entry.value);
    }
    put(item);
  }
  put_waits();
  return text;
}

std::string IoBus::reads() const {
  std::string text;
  char item[32];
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
