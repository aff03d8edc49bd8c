/*
 * Converts one user symbol's value in either direction by building a value writer or reader for
 * the given runtime and provider and handing it the symbol's path and datatype. Both start from
 * empty symbol attributes. The write fills image from offset 0. The read decodes the datatype's
 * bytes found at offset within data.
 */
#include "device/values/UserSymbolAccess.h"

#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"

namespace ZuvoOxa {

OxaError write_user_symbol_image(OxaSymbolProvider* provider, const RuntimeConfigPtr& runtime,
                                 const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                 const ZuvoSrv::Value& value, std::vector<std::uint8_t>& image)
{
    OxaValueWriter writer(runtime, provider, false);
    return writer.write(path, datatype, value, image, 0, SymbolAttributes());
}

OxaError read_user_symbol_value(OxaSymbolProvider* provider, const RuntimeConfigPtr& runtime,
                                const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                const std::vector<std::uint8_t>& data, std::uint64_t offset, ZuvoSrv::Value& value)
{
    OxaValueReader reader(runtime, provider, offset);
    return reader.read_value(path, datatype, ValueSource(data.data(), data.size()), value, SymbolAttributes(), 0,
                             false);
}

} // namespace ZuvoOxa
