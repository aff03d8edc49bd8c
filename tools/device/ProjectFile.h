// ProjectFile: what zuvo-device knows of the PLC program before it talks to the device: the
// runtime's name and port, the names of the program's symbols (to upload) and the datatypes the
// program declares (structures, enumerations, arrays, ...). The file is a device description
// (docs/device-description.md), read by its one reader (tools/devsim/DeviceDescription.h); the
// device demo takes only these members of it.
#pragma once

#include "device/symbols/records/Datatype.h"
#include "host/api/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoOxa::tools {

struct ProjectFile {
    std::string runtimeName = "PLC1";
    std::uint16_t runtimePort = 851;
    std::vector<std::string> symbols;
    std::vector<DatatypeEntry> datatypes;
};

// Reads the file; false with a message naming the file and the place on a problem.
bool read_project_file(const std::string& fileName, ProjectFile& project, std::string& error);

// A number member of a command or user-symbol file: a JSON integer (also one from 2^31 up, which
// arrives as a double), or a decimal or "0x" hexadecimal text.
bool number_member(const ZuvoSrv::Value& object, const char* name, std::int64_t& out);

} // namespace ZuvoOxa::tools
