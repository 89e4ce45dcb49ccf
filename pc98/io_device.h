// A device on the I/O bus of the virtual PC-98: it answers the ports it claims, and describes
// its final state in one line of the report.
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t read(uint16_t port) = 0;
  virtual void write(uint16_t port, uint8_t value) = 0;
  virtual std::string describe() const = 0;
};

}  // namespace pc98
