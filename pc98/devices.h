// The devices on the I/O bus of the virtual PC-98, each built from its own settings and claiming
// its own ports: the MIDI interfaces and the system ports that one of them depends on. A new
// device is its class, its settings here, its member below and its entry in the list in
// devices.cpp.
#pragma once

#include <vector>

#include "pc98/io_bus.h"
#include "pc98/mpu401.h"
#include "pc98/rs232c.h"
#include "pc98/system_ports.h"

namespace pc98 {

// How each device is set up at power-on.
struct DeviceSettings {
  Mpu401::Settings mpu;
  SystemPorts::Settings system;
  Rs232c::Settings serial;
};

class Devices {
 public:
  // Builds every device and plugs it into the bus, whose MIDI line they feed.
  Devices(const DeviceSettings& settings, IoBus& bus);
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  const Mpu401& mpu() const { return mpu_; }
  const SystemPorts& system() const { return system_; }
  const Rs232c& serial() const { return serial_; }

 private:
  Mpu401 mpu_;
  SystemPorts system_;
  Rs232c serial_;  // clocked by the system ports' 8253
};

}  // namespace pc98
