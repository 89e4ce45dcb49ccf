#include "pc98/devices.h"

namespace pc98 {

Devices::Devices(const DeviceSettings& settings, IoBus& bus)
    : mpu_(settings.mpu, bus.midi_line()),
      system_(settings.system),
      serial_(settings.serial, system_, bus.midi_line()) {
  // Every device, in the order the report describes them.
  IoDevice* const plugged_in[] = {&mpu_, &system_, &serial_};
  for (IoDevice* device : plugged_in) device->claim_ports(bus);
}

}  // namespace pc98
