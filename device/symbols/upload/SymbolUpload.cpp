// The symbol upload: handles and entries of a list of symbols in sum read-write requests.
#include "device/symbols/provider/OxaSymbolProvider.h"

namespace ZuvoOxa {

namespace {
OxaError pending()
{
    OxaErrorStream stream(HMI_OXA_E_NOT_IMPLEMENTED);
    stream << "Symbol upload is not available";
    return stream.to_error();
}
} // namespace

OxaError OxaSymbolProvider::update_symbols(const RuntimeConfigPtr&, const std::vector<UniqueOxaPath>&, std::int32_t)
{
    return pending();
}
OxaError OxaSymbolProvider::fetch_symbol_infos(const RuntimeConfigPtr&, const FetchList&, std::int32_t, bool)
{
    return pending();
}
OxaError OxaSymbolProvider::fetch_symbol_infos_sum(const RuntimeConfigPtr&, const FetchList&, std::int32_t, bool,
                                                   FetchList*)
{
    return pending();
}
OxaError OxaSymbolProvider::fetch_symbol_infos_split(const RuntimeConfigPtr&, const FetchList&, std::int32_t, bool,
                                                     FetchList*)
{
    return pending();
}
SymbolInfoRequest OxaSymbolProvider::build_symbol_info_requests(const FetchList&, std::int32_t, SymbolTable&, bool)
{
    return {};
}
OxaError OxaSymbolProvider::store_symbol_infos(const std::vector<std::uint8_t>&, const SymbolInfoRequest&,
                                               RuntimeConfig&, bool, FetchList*)
{
    return pending();
}
void OxaSymbolProvider::store_symbol_attributes(const UniqueOxaPath&, const OxaSymbolEntry&, std::int32_t, SymbolTable&,
                                                bool)
{
}
void OxaSymbolProvider::fetch_missing_symbols(const RuntimeConfigPtr&, std::int32_t, const std::vector<UniqueOxaPath>&)
{
}
std::optional<std::string> OxaSymbolProvider::to_code_page(std::string_view, std::int32_t) { return std::nullopt; }
std::string OxaSymbolProvider::from_code_page(std::string_view, std::int32_t) { return {}; }

OxaError OxaSymbolProvider::parse_type_string(const UniqueOxaPath&, const OxaSymbolEntry&, RuntimeConfig&, bool)
{
    return pending();
}

SymbolEntryReading read_symbol_entry(std::span<const std::uint8_t>) { return {}; }

} // namespace ZuvoOxa
