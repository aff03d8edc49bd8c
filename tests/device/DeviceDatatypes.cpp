/*
 * Test helpers around a simulated device's description: load_description_types reads the file
 * through the devsim reader and keeps only its datatypes and symbol names, and store_datatypes
 * hands each datatype to the symbol provider for a runtime.
 */
#include "tests/device/DeviceDatatypes.h"

#include "tools/devsim/DeviceDescription.h"

namespace ZuvoOxa::testing {

bool load_description_types(const std::string& path, DeviceDescriptionTypes& out, std::string& error)
{
    devsim::DeviceDescription description;
    if (!devsim::read_device_description_file(path, description, error)) {
        return false;
    }
    // Cleared only after a successful read, so on failure out keeps what it had, and on success
    // nothing from an earlier load remains.
    out = {};
    out.datatypes = std::move(description.datatypes);
    for (const SimSymbol& symbol : description.symbols) {
        out.symbolNames.push_back(symbol.name);
    }
    return true;
}

void store_datatypes(OxaSymbolProvider& provider, RuntimeConfig& runtime, const std::vector<DatatypeEntry>& types)
{
    for (const DatatypeEntry& e : types) {
        provider.insert_or_assign_datatype(runtime, e, true);
    }
}

} // namespace ZuvoOxa::testing
