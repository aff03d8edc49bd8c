// The "datatypes" member of a simulated device's description: the datatypes a library user
// stores for the device's symbols (the device itself serves only symbol entries), as the
// description's reader gives them (tools/devsim/DeviceDescription.h), for tests (tests only).
#pragma once

#include "device/symbols/provider/OxaSymbolProvider.h"

#include <string>
#include <vector>

namespace ZuvoOxa::testing {

struct DeviceDescriptionTypes {
    std::vector<DatatypeEntry> datatypes;
    std::vector<std::string> symbolNames; // the "symbols" names, in order
};

// False with the reason in error when the file cannot be read or a datatype is malformed.
bool load_description_types(const std::string& path, DeviceDescriptionTypes& out, std::string& error);

// Stores every datatype in the runtime (under its name).
void store_datatypes(OxaSymbolProvider& provider, RuntimeConfig& runtime, const std::vector<DatatypeEntry>& types);

} // namespace ZuvoOxa::testing
