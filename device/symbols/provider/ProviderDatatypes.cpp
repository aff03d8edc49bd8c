// Datatype lookup of the provider: decorated variants for read-only and shown-recursively
// paths, the check that a stored record is a usable datatype of the name asked for, and the
// pointer kind a datatype takes from its name.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/types/TypeNames.h"
#include "device/symbols/types/TypeRefinement.h"

namespace ZuvoOxa {

namespace {

// A record that is not a consistent datatype of the name asked for is not handed out.
DatatypePtr finish_datatype_lookup(DatatypePtr datatype, const std::string& name)
{
    // A missing record gives no datatype, so a failed lookup and a rejected record look the same
    // to the caller.
    if (!datatype) {
        return nullptr;
    }
    // A record with neither a name nor a type text passes unchecked, so a record not yet filled in
    // can still be handed out; the name test below would reject it.
    if (datatype->name.empty() && datatype->typeText.empty()) {
        return datatype;
    }
    // The record's own name must equal the name it was looked up by.
    if (datatype->name != name) {
        return nullptr;
    }
    const bool hasDimensions = !datatype->array.dimensions.empty();
    // Array dimensions and a pointer-like kind exclude each other, so a record with both is
    // refused.
    if (hasDimensions && datatype->is_pointer_like()) {
        return nullptr;
    }
    const bool hasMembers = !datatype->subItems.empty() || !datatype->methods.empty() || !datatype->properties.empty();
    // Counts how many of three shapes the record has: members (subitems, methods or properties),
    // enum values, or array dimensions. For example, subitems plus enum values give 1 + 1 + 0 = 2
    // and the record is refused; zero or one shape passes.
    const int shapes = int{hasMembers} + int{!datatype->enumValues.empty()} + int{hasDimensions};
    return shapes > 1 ? nullptr : datatype;
}

} // namespace

DatatypePtr OxaSymbolProvider::get_datatype(RuntimeConfig& runtime, const SanitizedUniqueOxaPath& path,
                                            const std::string& typeName, std::uint32_t flags)
{
    std::uint32_t decoration = 0;
    // Decoration comes only from the path's entries in the runtime sets, so an empty path, as
    // get_datatype_by_name passes, never decorates.
    if (!path.empty()) {
        if (runtime.is_read_only(path)) {
            decoration |= TypeDecoration::ReadOnly;
        }
        if (runtime.shows_recursively(path)) {
            decoration |= TypeDecoration::ShowRecursively;
        }
    }
    // The table holds undecorated names, so a decorated type name is stripped before the lookup.
    const std::string name = decoration != 0 ? undecorated_type_name(typeName) : typeName;
    DatatypePtr found;
    {
        // The mutex is held only around the find and the insert, and only when the Lock flag asks
        // for it; otherwise the caller is expected to hold it.
        const auto guard = maybe_lock(runtime.datatypes.mutex, (flags & DatatypeLookup::Lock) != 0);
        found = runtime.datatypes.find(name);
        if (!found && (flags & DatatypeLookup::Create)) {
            // With Create, a missing name gets an empty record stored under it, and the pointer
            // held by the table is used.
            found = runtime.datatypes.insert(name, std::make_shared<const Datatype>(DatatypeEntry{})).first;
        }
    }
    if (!found) {
        return nullptr;
    }
    if (decoration == 0) {
        return finish_datatype_lookup(std::move(found), name);
    }
    // The undecorated record is checked first, so a rejected base type is never decorated.
    if (!finish_datatype_lookup(found, name)) {
        return nullptr;
    }
    // The decorated record is built anew on each call and is never stored in the table.
    auto [decoratedName, entry] = make_decorated_datatype(decoration, *found);
    // The check uses the decorated name, which make_decorated_datatype also wrote into the entry's
    // name.
    return finish_datatype_lookup(std::make_shared<const Datatype>(std::move(entry)), decoratedName);
}

DatatypePtr OxaSymbolProvider::get_datatype_by_name(RuntimeConfig& runtime, const std::string& typeName,
                                                    std::uint32_t flags)
{
    return get_datatype(runtime, SanitizedUniqueOxaPath(), typeName, flags);
}

std::pair<std::string, DatatypeEntry> OxaSymbolProvider::make_decorated_datatype(std::uint32_t decoration,
                                                                                 const Datatype& datatype)
{
    DatatypeEntry entry = datatype.to_entry();
    std::string decorated = decorate_type_name(entry.name, decoration);
    // The type text follows the new name only when it equalled the old name; a type text naming
    // another type is kept.
    if (entry.typeText == entry.name) {
        entry.typeText = decorated;
    }
    entry.name = decorated;
    return {std::move(decorated), std::move(entry)};
}

DatatypePtr OxaSymbolProvider::refine_datatype_entry(RuntimeConfig& runtime, const std::string& typeName, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    DatatypePtr datatype = runtime.datatypes.find(typeName);
    if (!datatype) {
        datatype = runtime.datatypes.insert(typeName, std::make_shared<const Datatype>(DatatypeEntry{})).first;
    }
    const std::uint32_t kindBit = pointer_kind_of_type_name(typeName);
    // When every bit of the pointer kind is already set, the stored record is returned untouched
    // and nothing is written. A kind of 0 always takes this path.
    if ((datatype->entryFlags & kindBit) == kindBit) {
        return datatype;
    }
    DatatypeEntry entry = datatype->to_entry();
    entry.entryFlags |= kindBit;
    // Records are shared and const, so the change is made on a copy that replaces the table entry;
    // holders of the old pointer keep the old record.
    auto refined = std::make_shared<const Datatype>(std::move(entry));
    runtime.datatypes.insert_or_assign(typeName, refined, false);
    return refined;
}

std::optional<std::uint32_t> OxaSymbolProvider::string_type_size(const std::string& typeText, OxaDatatypeId id)
{
    // Forwards to the free function of the same name.
    return ZuvoOxa::string_type_size(typeText, id);
}

} // namespace ZuvoOxa
