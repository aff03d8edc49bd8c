// The refresh of a runtime after an upload: completion of the datatypes and the path sets.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

namespace {
OxaError pending()
{
    OxaErrorStream stream(HMI_OXA_E_NOT_IMPLEMENTED);
    stream << "Refresh is not available";
    return stream.to_error();
}
} // namespace

OxaError OxaSymbolProvider::finish_refresh(RuntimeConfig&) { return pending(); }
OxaError OxaSymbolProvider::refresh(RuntimeConfig&) { return pending(); }
OxaError OxaSymbolProvider::refresh_runtime(RuntimeConfig&) { return pending(); }

OxaError OxaSymbolProvider::refresh_symbols(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                            const std::string& typeName, const SymbolAttributes& attributes,
                                            bool readOnlyDone, bool showRecursivelyDone, bool notShownDone)
{
    std::vector<std::string> chain;
    return refresh_symbols_at(runtime, path, typeName, attributes, readOnlyDone, showRecursivelyDone, notShownDone,
                              chain);
}

OxaError OxaSymbolProvider::refresh_symbols_at(RuntimeConfig&, const UniqueOxaPath&, const std::string&,
                                               const SymbolAttributes&, bool, bool, bool, std::vector<std::string>&)
{
    return pending();
}

} // namespace ZuvoOxa
