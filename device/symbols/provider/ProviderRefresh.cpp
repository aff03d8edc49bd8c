// The refresh of a runtime after an upload: completion of the datatypes (finish_refresh) and
// the walk that fills the path sets from the attributes of the established symbols.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/types/TypeRefinement.h"

#include <algorithm>

namespace ZuvoOxa {

namespace {

// A datatype with any of these property bits puts the symbol's path into the indirect set.
constexpr std::uint16_t kIndirectBits = PropertyBit::Indirect | PropertyBit::AliasPointer;
constexpr std::uint16_t kDereferencedBits =
    PropertyBit::AliasChain | PropertyBit::PointerOrReference | PropertyBit::AliasPointer;

// An attribute counts when it is set on the symbol or on its datatype.
bool has_attribute(const SymbolAttributes& attributes, const Datatype& datatype, std::uint16_t flag)
{
    return attributes.has_flag(flag) || datatype.attributes.has_flag(flag);
}

// The datatype of the name, stored empty when the table lacks it; the caller holds the mutex.
DatatypePtr find_or_create(DatatypeTable& table, const std::string& name)
{
    if (DatatypePtr found = table.find(name)) {
        return found;
    }
    return table.insert(name, std::make_shared<const Datatype>(DatatypeEntry{})).first;
}

// Builds a not-implemented error for the path, with the quoted type name followed by the text in
// what, which therefore starts with a space.
OxaError walk_error(const UniqueOxaPath& path, const std::string& typeName, const char* what)
{
    OxaErrorStream stream(HMI_OXA_E_NOT_IMPLEMENTED, path.str());
    stream << "Datatype ";
    stream.append_quoted(typeName);
    stream << what;
    return stream.to_error();
}

} // namespace

// Runs in three steps: refine datatypes whose kind is still unknown, mark established symbols and
// alias datatypes, then copy each enum or struct alias's target into it. The alias error is
// returned only after the later steps have run.
OxaError OxaSymbolProvider::finish_refresh(RuntimeConfig& runtime)
{
    {
        std::lock_guard guard(runtime.datatypes.mutex);
        // The name list is taken before the loop; refine_datatype may replace records, and false
        // tells it the mutex is already held.
        for (const std::string& name : runtime.datatypes.names()) {
            const DatatypePtr datatype = runtime.datatypes.find(name);
            // Only named records whose value kind is still None are refined.
            if (!name.empty() && datatype && datatype->kind == ValueKind::None) {
                refine_datatype(runtime, name, false);
            }
        }
    }
    runtime.mark_established_symbols();
    const OxaError aliasError = runtime.mark_alias_datatypes();
    {
        std::lock_guard guard(runtime.datatypes.mutex);
        for (const std::string& name : runtime.datatypes.names()) {
            const DatatypePtr alias = runtime.datatypes.find(name);
            // Only aliases flagged as enum or struct aliases take their target's contents.
            if (!alias || !(alias->propertyFlags & PropertyBit::Alias) ||
                !(alias->entryFlags & (EntryFlag::AliasEnum | EntryFlag::AliasStruct))) {
                continue;
            }
            const DatatypePtr target = runtime.datatypes.find(alias->typeText);
            // A missing target, or an alias whose type text names itself, is left as it is.
            if (!target || target == alias) {
                continue;
            }
            // The alias becomes a copy of its target, such as its subitems or enum values, but
            // keeps its own attributes, name and type text. This lets the alias be walked like the
            // target.
            DatatypeEntry entry = target->to_entry();
            entry.attributes = alias->attributes;
            entry.name = alias->name;
            entry.typeText = alias->typeText;
            runtime.datatypes.insert_or_assign(name, std::make_shared<const Datatype>(std::move(entry)), false);
        }
    }
    // Resolutions that failed before this upload may succeed now.
    runtime.pathCache.drop_failed();
    return aliasError;
}

OxaError OxaSymbolProvider::refresh(RuntimeConfig& runtime)
{
    // Done before the walk, with the datatypes mutex not held here.
    runtime.placeholder_datatype(true);
    return refresh_runtime(runtime);
}

OxaError OxaSymbolProvider::refresh_runtime(RuntimeConfig& runtime)
{
    {
        // The sets are cleared under their own mutex before the symbol and datatype locks are
        // taken, so for a short time other readers see them empty.
        std::lock_guard guard(*runtime.pathSetMutex);
        runtime.showRecursively.clear();
        runtime.hidden.clear();
        runtime.notShown.clear();
        runtime.readOnly.clear();
        runtime.indirect.clear();
    }
    // The symbols mutex is taken before the datatypes mutex.
    std::lock_guard symbolsGuard(runtime.symbols.mutex);
    std::lock_guard datatypesGuard(runtime.datatypes.mutex);
    // The walk may add empty datatypes, never symbols: the symbol map is stable while it runs.
    OxaError firstError;
    // Only established records are walked, each from the top with a fresh chain and no inherited
    // flags.
    for (const auto& [path, record] : runtime.symbols.map) {
        if (!record || !record->established) {
            continue;
        }
        std::vector<std::string> chain;
        const OxaError error =
            refresh_symbols_at(runtime, path, record->typeName, record->attributes, false, false, false, chain);
        // The walk goes on past a failing symbol, and only the first error is returned.
        if (error.failed() && !firstError.failed()) {
            firstError = error;
        }
    }
    return firstError;
}

// Neither this wrapper nor refresh_symbols_at takes the datatypes mutex that find_or_create needs,
// so the caller must hold it.
OxaError OxaSymbolProvider::refresh_symbols(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                            const std::string& typeName, const SymbolAttributes& attributes,
                                            bool readOnlyDone, bool showRecursivelyDone, bool notShownDone)
{
    std::vector<std::string> chain;
    return refresh_symbols_at(runtime, path, typeName, attributes, readOnlyDone, showRecursivelyDone, notShownDone,
                              chain);
}

OxaError OxaSymbolProvider::refresh_symbols_at(RuntimeConfig& runtime, const UniqueOxaPath& path,
                                               const std::string& typeName, const SymbolAttributes& attributes,
                                               bool readOnlyDone, bool showRecursivelyDone, bool notShownDone,
                                               std::vector<std::string>& chain)
{
    const SanitizedUniqueOxaPath sp(path);
    // Each insert takes the path-set mutex. With unlessCovered, the path is skipped when
    // contains_prefix reports it already covered in that set.
    const auto add = [&runtime](PathSet& set, const SanitizedUniqueOxaPath& p, bool unlessCovered) {
        std::lock_guard guard(*runtime.pathSetMutex);
        if (!unlessCovered || !set.contains_prefix(p)) {
            set.insert(p);
        }
    };
    DatatypePtr d = find_or_create(runtime.datatypes, typeName);

    // A hidden path goes only into the hidden set; nothing below it is walked.
    if (has_attribute(attributes, *d, SymbolAttributeFlag::Hide)) {
        add(runtime.hidden, sp, false);
        return {};
    }
    if (d->propertyFlags & kIndirectBits) {
        add(runtime.indirect, sp, false);
    }
    // Once an ancestor's path is in the read-only set, the done flag passed down keeps its members
    // out of it. The same holds for the show flags below.
    if (!readOnlyDone) {
        if (has_attribute(attributes, *d, SymbolAttributeFlag::ReadOnly)) {
            add(runtime.readOnly, sp, true);
            readOnlyDone = true;
        } else if (d->propertyFlags & kDereferencedBits) {
            const ResolvedDatatype resolved =
                resolve_datatype_at(runtime, sp, d, false, ResolveKind::All, kNoStepLimit);
            if (resolved.datatype && (resolved.attributes.has_flag(SymbolAttributeFlag::ReadOnly) ||
                                      resolved.datatype->attributes.has_flag(SymbolAttributeFlag::ReadOnly))) {
                add(runtime.readOnly, resolved.path, true);
                readOnlyDone = true;
            }
        }
    }
    if (!showRecursivelyDone) {
        if (has_attribute(attributes, *d, SymbolAttributeFlag::ShowRecursively)) {
            add(runtime.showRecursively, sp, true);
            showRecursivelyDone = true;
        } else if (!notShownDone && !has_attribute(attributes, *d, SymbolAttributeFlag::Show)) {
            add(runtime.notShown, sp, true);
            notShownDone = true;
        }
    }

    // Members of array elements are walked under the element path ("[]" per array level), the
    // form in which resolved element paths are tested against the sets.
    UniqueOxaPath memberParent = path;
    std::string elementTypeName = typeName;
    std::vector<std::string> arrays;
    // Peels array levels down to the element type. For example, A as a vector of B and B as a
    // vector of C gives the member parent path + "[][]" and the element type C.
    while (d->kind == ValueKind::Vector) {
        // The array's base type is used, or its type text when no base type is recorded.
        const std::string next = d->array.baseType.empty() ? d->typeText : d->array.baseType;
        // An array that names no element type (or only itself) has nothing below it to walk.
        if (next.empty() || next == elementTypeName) {
            return {};
        }
        arrays.push_back(elementTypeName);
        // arrays holds every type peeled so far, so a repeat means the array nests itself.
        if (std::find(arrays.begin(), arrays.end(), next) != arrays.end()) {
            return walk_error(path, next, " contains itself; its members are not walked here");
        }
        if (arrays.size() > kRefreshMaxDepth) {
            return walk_error(path, typeName, " is an array nested more deeply than the walk goes");
        }
        elementTypeName = next;
        d = find_or_create(runtime.datatypes, elementTypeName);
        memberParent.append_text("[]");
    }
    // Only structured types with subitems have members to walk.
    if (!d->is_structured_kind() || d->subItems.empty()) {
        return {};
    }
    // chain holds the structured types on the current walk path, so a repeat means a type contains
    // itself.
    if (std::find(chain.begin(), chain.end(), elementTypeName) != chain.end()) {
        return walk_error(path, elementTypeName, " contains itself; its members are not walked here");
    }
    if (chain.size() >= kRefreshMaxDepth) {
        return walk_error(path, elementTypeName, " is nested more deeply than the walk goes");
    }
    // Pushed before the members and popped after them, so sibling members see the same chain.
    chain.push_back(elementTypeName);
    OxaError firstError;
    for (const SubItem& item : d->subItems) {
        UniqueOxaPath member = memberParent;
        member.append_member(item.name);
        // The done flags are passed by value, so a flag set inside one member does not reach its
        // siblings.
        const OxaError error = refresh_symbols_at(runtime, member, item.typeName, item.attributes, readOnlyDone,
                                                  showRecursivelyDone, notShownDone, chain);
        if (error.failed() && !firstError.failed()) {
            firstError = error;
        }
    }
    chain.pop_back();
    return firstError;
}

} // namespace ZuvoOxa
