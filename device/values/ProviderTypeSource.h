// ProviderTypeSource: the type source of one runtime of a symbol provider, for the value
// writer and reader (datatype lookups with creation and locking, dereference walks of all
// kinds without a step limit).
#pragma once

#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/values/OxaTypeSource.h"

namespace ZuvoOxa {

class ProviderTypeSource : public OxaTypeSource {
public:
    // Both must outlive the source.
    ProviderTypeSource(OxaSymbolProvider& provider, RuntimeConfig& runtime) : provider_(provider), runtime_(runtime) {}

    DatatypePtr datatype(const SanitizedUniqueOxaPath& path, const std::string& typeName) const override;
    ResolvedValueType resolve(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const override;

private:
    OxaSymbolProvider& provider_;
    RuntimeConfig& runtime_;
};

} // namespace ZuvoOxa
