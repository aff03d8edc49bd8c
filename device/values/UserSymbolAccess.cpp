#include "device/values/UserSymbolAccess.h"

#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"

namespace ZuvoOxa {

// User symbols have base types only: neither the writer nor the reader needs to look up a
// member, element or target datatype, so no type source is given.

OxaError write_user_symbol_image(OxaSymbolProvider* /*provider*/, const RuntimeConfigPtr& runtime,
                                 const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                 const ZuvoSrv::Value& value, std::vector<std::uint8_t>& image)
{
    OxaValueWriter writer(runtime, nullptr, false);
    return writer.write(path, datatype, value, image, 0, SymbolAttributes());
}

OxaError read_user_symbol_value(OxaSymbolProvider* /*provider*/, const RuntimeConfigPtr& runtime,
                                const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                const std::vector<std::uint8_t>& data, std::uint64_t offset, ZuvoSrv::Value& value)
{
    OxaValueReader reader(runtime, nullptr, offset);
    return reader.read_value(path, datatype, ValueSource(data.data(), data.size()), value, SymbolAttributes(), 0,
                             false);
}

} // namespace ZuvoOxa
