// OxaTypeSource: what the value writer and reader ask of a runtime's symbol information: the
// datatype of a member, element or target type name, and the resolution of a pointer,
// reference or alias datatype. The symbol provider answers these for a real runtime; tests
// answer them from a small table.
#pragma once

#include "device/symbols/errors/OxaError.h"
#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/types/SymbolAttributes.h"

#include <string>

namespace ZuvoOxa {

// Property bits of the datatypes that are dereferenced before their value is written or read:
// pointers, references and aliases of them.
constexpr DatatypeProperty kDereferencedProperties =
    PropertyBit::PointerOrReference | PropertyBit::AliasChain | PropertyBit::AliasPointer;

inline bool is_dereferenced(const Datatype& datatype)
{
    return (datatype.propertyFlags & kDereferencedProperties) != 0;
}

// The end of a dereference walk: the datatype reached (none on failure), the attributes
// gathered on the way, the path with the dereference markers added, and the walk's error.
struct ResolvedValueType {
    DatatypePtr datatype;
    SymbolAttributes attributes;
    SanitizedUniqueOxaPath path;
    OxaError error;
};

// Implementations take their own locks; the writer and reader call them without holding any.
class OxaTypeSource {
public:
    virtual ~OxaTypeSource() = default;

    // The datatype of a type name as seen from a path (the provider's get_datatype with
    // creation and locking); null when there is none.
    virtual DatatypePtr datatype(const SanitizedUniqueOxaPath& path, const std::string& typeName) const = 0;
    // Follows aliases, references and pointers from the datatype (all kinds, no step limit).
    virtual ResolvedValueType resolve(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const = 0;
};

} // namespace ZuvoOxa
