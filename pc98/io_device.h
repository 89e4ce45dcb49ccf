// A device on the I/O bus of the virtual PC-98: it claims its ports on the bus when it is plugged
// in, as a card's set-up does, answers them, and describes its final state in one line of the
// report.
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {

class IoBus;

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // Claims the device's ports: from then on the bus hands it every access to them.
  virtual void claim_ports(IoBus& bus) = 0;
  virtual uint8_t read(uint16_t port) = 0;
  virtual void write(uint16_t port, uint8_t value) = 0;
  // Its line of the report; empty for a device whose state another's line tells.
  virtual std::string describe() const = 0;
};

}  // namespace pc98
