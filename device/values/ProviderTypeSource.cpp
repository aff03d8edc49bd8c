/*
 * Forwards both type-source queries to the symbol provider, always for the one runtime held by
 * reference. Names become datatypes that are created and locked on demand, and resolution runs
 * every dereference kind with no step limit.
 */
#include "device/values/ProviderTypeSource.h"

#include <memory>

namespace ZuvoOxa {

DatatypePtr ProviderTypeSource::datatype(const SanitizedUniqueOxaPath& path, const std::string& typeName) const
{
    return provider_.get_datatype(runtime_, path, typeName, DatatypeLookup::CreateAndLock);
}

ResolvedValueType ProviderTypeSource::resolve(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const
{
    // make_shared copies the caller's datatype, so the provider works on its own shared copy
    // rather than on the reference.
    ResolvedDatatype r = provider_.resolve_datatype_at(runtime_, path, std::make_shared<const Datatype>(datatype), true,
                                                       ResolveKind::All, kNoStepLimit);
    return {std::move(r.datatype), std::move(r.attributes), std::move(r.path), std::move(r.error)};
}

} // namespace ZuvoOxa
