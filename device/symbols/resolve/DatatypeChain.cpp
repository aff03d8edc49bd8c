// resolve_datatype_at: the walk along aliases, aliases of pointer types, pointers and references.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/types/TypeNames.h"

#include <algorithm>

namespace ZuvoOxa {

namespace {

// The kind of step the current datatype asks for; None ends the walk.
enum class Indirection { None, Alias, AliasOfPointer, Pointer };

// Checks in a fixed order, so a datatype with several bits set takes the alias step first, then
// the alias-of-pointer step, then the pointer step, each only if kinds allows it.
Indirection indirection_of(const Datatype& datatype, std::uint32_t kinds)
{
    const DatatypeProperty p = datatype.propertyFlags;
    if ((p & PropertyBit::AliasChain) && (kinds & ResolveKind::Alias)) {
        return Indirection::Alias;
    }
    if ((p & PropertyBit::AliasPointer) && (kinds & ResolveKind::Reference)) {
        return Indirection::AliasOfPointer;
    }
    if ((p & PropertyBit::PointerOrReference) && (kinds & ResolveKind::Pointer)) {
        return Indirection::Pointer;
    }
    return Indirection::None;
}

// cyclic chooses between the two messages; both name the datatype the walk began at.
OxaError chain_error(const std::string& start, const std::string& path, bool cyclic)
{
    OxaErrorStream s(HMI_OXA_E_NOT_IMPLEMENTED, path);
    s << "The datatype ";
    s.append_quoted(start);
    if (cyclic) {
        s << " refers back to itself through its aliases or pointers";
    } else {
        s << " is reached through more than " << kMaxDereferenceChain << " aliases or pointers";
    }
    return s.to_error();
}

OxaError message_error(const char* text, const SanitizedUniqueOxaPath& path)
{
    OxaErrorStream s(HMI_OXA_E_NOT_IMPLEMENTED, path.str());
    s << text;
    return s.to_error();
}

} // namespace

ResolvedDatatype OxaSymbolProvider::resolve_datatype_at(RuntimeConfig& runtime, const SanitizedUniqueOxaPath& path,
                                                        const DatatypePtr& datatype, bool lock, std::uint32_t kinds,
                                                        std::uint64_t maxSteps)
{
    ResolvedDatatype result;
    result.path = path;
    // A null start yields the path alone, with no datatype and no error.
    if (!datatype) {
        return result;
    }
    const std::uint32_t flags = lock ? DatatypeLookup::CreateAndLock : DatatypeLookup::Create;
    std::vector<std::string> visited;
    std::uint64_t steps = 0;
    for (;;) {
        // The first pass looks at the given datatype, and every later pass at the target reached
        // last.
        const Datatype& current = result.datatype ? *result.datatype : *datatype;
        const Indirection indirection = indirection_of(current, kinds);
        if (indirection == Indirection::None) {
            break;
        }
        // Device data may describe a cycle or an endless chain: both end the walk with an error.
        const bool cyclic = std::find(visited.begin(), visited.end(), current.name) != visited.end();
        if (cyclic || visited.size() >= kMaxDereferenceChain) {
            result.error = chain_error(datatype->name, path.str(), cyclic);
            // A chain error clears the datatype, so callers never receive a partly resolved one.
            result.datatype = nullptr;
            break;
        }
        visited.push_back(current.name);
        // The attributes of every datatype passed on the way are gathered into the result.
        result.attributes.merge(current.attributes);
        if (indirection == Indirection::Pointer) {
            // A pointer step appends its markers to the path, so the target is looked up and
            // reported under the dereferenced path.
            result.path.append_text(pointer_markers_of_type(current.name, current.typeText));
        }
        DatatypePtr target = get_datatype(runtime, result.path, current.typeText, flags);
        result.datatype = target;
        if (!target) {
            break;
        }
        // Alias steps neither count towards maxSteps nor face the checks below.
        if (indirection == Indirection::Alias) {
            continue;
        }
        ++steps;
        if (result.path.trailing_marker_count() > 0 && target->kind == ValueKind::Vector &&
            target->array.element_count() == 0) {
            // Unlike a chain error, this leaves the target in the result beside the error.
            result.error = message_error("Pointers to dynamic arrays are currently not supported", path);
            break;
        }
        if (indirection == Indirection::AliasOfPointer &&
            (target->propertyFlags & (PropertyBit::PointerOrReference | PropertyBit::ReferenceLike)) ==
                (PropertyBit::PointerOrReference | PropertyBit::ReferenceLike)) {
            result.error = message_error("Alias types of references are currently not supported", path);
            break;
        }
        // Once steps reaches maxSteps the walk stops, and the target reached so far is the result,
        // whatever indirection it still has.
        if (steps >= maxSteps) {
            break;
        }
    }
    return result;
}

} // namespace ZuvoOxa
