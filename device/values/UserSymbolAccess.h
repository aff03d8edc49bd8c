// The value conversions of one user symbol: its host write value into a memory image, and its
// bytes of a sum-read answer into a host value (the value writer and reader, with the type
// lookups of the symbol provider).
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "host/api/Value.h"

#include <cstdint>
#include <vector>

namespace ZuvoOxa {

class OxaSymbolProvider;

// The image of value for the datatype (the buffer is sized to the datatype).
OxaError write_user_symbol_image(OxaSymbolProvider* provider, const RuntimeConfigPtr& runtime,
                                 const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                 const ZuvoSrv::Value& value, std::vector<std::uint8_t>& image);
// Reads the datatype's bytes at offset of data (which the caller checked to hold them).
OxaError read_user_symbol_value(OxaSymbolProvider* provider, const RuntimeConfigPtr& runtime,
                                const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                const std::vector<std::uint8_t>& data, std::uint64_t offset, ZuvoSrv::Value& value);

} // namespace ZuvoOxa
