#include "pc98/io_bus.h"

#include <cstdio>

namespace pc98 {

IoBus::IoBus(MpuBehaviour mpu, uint32_t mpu_zero_acks, bool clock_1_9968_mhz, bool serial_stuck)
    : mpu_(mpu, mpu_zero_acks, midi_line_), serial_(clock_1_9968_mhz, serial_stuck, midi_line_) {}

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
  log_.push_back({port, value, 0});
  if (Mpu401::claims(port)) mpu_.write(port, value);
  if (Rs232c::claims(port)) serial_.write(port, value);
}

std::string IoBus::log() const {
  std::string text;
  char item[32];
  for (const Entry& entry : log_) {
    if (entry.waits == 1) {
      std::snprintf(item, sizeof item, "wait");
    } else if (entry.waits > 1) {
      std::snprintf(item, sizeof item, "wait*%llu", static_cast<unsigned long long>(entry.waits));
    } else {
      std::snprintf(item, sizeof item, "w%04X=%02X", entry.port, entry.value);
    }
    if (!text.empty()) text += ' ';
    text += item;
  }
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
