// DeviceDescription: the device description file (docs/device-description.md), read once for all
// its users: the simulated device (zuvo-devsim and the in-process device of the tests) takes the
// whole of it, the device demo (zuvo-device, its project file) and the tests take the runtime's
// name and port, the symbol names and the datatypes as the symbol library's records.
#pragma once

#include "device/sim/SimulatedDevice.h"
#include "device/symbols/records/Datatype.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoOxa::devsim {

struct DescribedMemory {
    std::uint32_t indexGroup = 0;
    std::uint32_t indexOffset = 0;
    std::vector<std::uint8_t> bytes;
};

struct DeviceDescription {
    std::optional<std::string> name; // the device's (and runtime's) name, when the file gives one
    SimDeviceSettings settings;      // name, version, runtimePort, state, deviceState, upload
    SimKnobs knobs;
    std::vector<SimSymbol> symbols;
    std::vector<DatatypeEntry> datatypes;
    std::vector<DescribedMemory> memory; // the "memory" blocks and the symbols' "value"s, in file order
};

// Reads the JSON text; false with a message naming the place of the first problem
// ("symbols[2].typeGuid: must have 16 bytes (32 hex digits)").
bool read_device_description(const std::string& jsonText, DeviceDescription& out, std::string& error);
// The same from a file; the message starts with the file's name.
bool read_device_description_file(const std::string& path, DeviceDescription& out, std::string& error);

// The simulated device of a description (its memory filled); nullptr and a message when a memory
// block does not fit the device.
std::shared_ptr<SimulatedDevice> make_simulated_device(const DeviceDescription& description, std::string& error);
// read_device_description(_file) and make_simulated_device in one.
std::shared_ptr<SimulatedDevice> simulated_device_from_json(const std::string& jsonText, std::string& error);
std::shared_ptr<SimulatedDevice> simulated_device_from_file(const std::string& path, std::string& error);

} // namespace ZuvoOxa::devsim
