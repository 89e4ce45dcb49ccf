#include "pc98/io_bus.h"

#include <cstdio>

namespace pc98 {

IoBus::IoBus(const Scenario& scenario)
    : mpu_(scenario.mpu, scenario.mpu_zero_acks, midi_line_),
      serial_(scenario.serial_clock_1_9968_mhz, scenario.serial_stuck, midi_line_) {
  mpu_.set_acknowledgement(scenario.mpu_acknowledgement);
}

uint8_t IoBus::in(uint16_t port) {
  ++reads_[port];
  if (Mpu401::claims(port)) return mpu_.read(port);
  if (Rs232c::claims(port)) return serial_.read(port);
  return 0xFF;  // nothing answers: the data lines float high
}

void IoBus::out(uint16_t port, uint8_t value) {
  if (port == wait_port) {
    wait();
    return;
  }
  log_.push_back({port, value, 0, 0});
  if (Mpu401::claims(port)) mpu_.write(port, value);
  if (Rs232c::claims(port)) serial_.write(port, value);
}

void IoBus::console_output() {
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
  for (uint32_t port = 0; port < reads_.size(); ++port) {
    if (reads_[port] == 0) continue;
    std::snprintf(item, sizeof item, "%04X=%llu", port, static_cast<unsigned long long>(reads_[port]));
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

}  // namespace pc98
