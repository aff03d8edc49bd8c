// open_simulated_port: a port of the device link to a simulated device in the same process, for
// tests and fuzz targets. The device's link-failure knob makes calls fail as a broken connection would.
#pragma once

#include "device/sim/SimulatedDevice.h"

#include <cstdint>
#include <memory>

namespace ZuvoOxa {

// A port (KavOxaDll.h) whose calls the device answers; 0 when device is null.
int32_t open_simulated_port(std::shared_ptr<SimulatedDevice> device);

} // namespace ZuvoOxa
