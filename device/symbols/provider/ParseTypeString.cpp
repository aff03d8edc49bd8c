// The type-text parse of an uploaded symbol entry: the symbol's type name, and a datatype of
// that name with the entry's id, kind and size.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include "device/symbols/types/ArrayTypeText.h"
#include "device/symbols/types/TypeNames.h"

namespace ZuvoOxa {

namespace {

OxaError size_mismatch(const std::string& typeText, std::uint32_t size)
{
    OxaErrorStream stream(HMI_OXA_E_INVALID_SYMBOL_TYPE);
    stream << "Problem found while parsing the OXA type string ";
    stream.append_quoted(typeText);
    stream << ". The expected size is " << size;
    return stream.to_error();
}

bool is_blank(const Datatype& d)
{
    return d.name.empty() && d.typeText.empty() && d.kind == 0 && d.id == 0 && d.size == 0 && d.subItems.empty() &&
           d.methods.empty() && d.properties.empty() && d.enumValues.empty() && d.array.dimensions.empty();
}

} // namespace

OxaError OxaSymbolProvider::parse_type_string(const UniqueOxaPath& path, const OxaSymbolEntry& entry,
                                              RuntimeConfig& runtime, bool lock)
{
    if (entry.typeText.empty()) {
        return {};
    }
    const std::string typeText = from_code_page(entry.typeText, runtime.codePage.load());

    SymbolAccess access;
    const SymbolResolution resolution = resolve_symbol_into(runtime, path, access);
    const DatatypePtr reached = resolution.error.failed() ? nullptr : resolution.datatype;

    SymbolInfo record = *runtime.symbols.find_or_create(path, lock);
    if (access.lastStep == SymbolAccess::Method || access.lastStep == SymbolAccess::Property) {
        if (record.typeName != typeText) {
            record.typeName = typeText;
            insert_or_assign_symbol(runtime, path, record, lock);
        }
    } else {
        // A datatype without a name (made empty by a lookup) names nothing; a decorated variant
        // is named by its plain name, the one the table holds.
        record.typeName = reached && !reached->name.empty() ? undecorated_type_name(reached->name) : typeText;
        insert_or_assign_symbol(runtime, path, record, lock);
    }

    if (entry.size == 0) {
        return {};
    }
    const auto size = static_cast<std::int32_t>(entry.size);
    const OxaDatatypeId id = resolve_big_type_id(size, typeText.c_str(), entry.dataType);
    const OxaValueKind kind = datatype_id_kind(id);
    const std::uint32_t lookup = lock ? DatatypeLookup::Lock : 0;
    // A datatype that a lookup created empty carries nothing to keep: it is completed here.
    if (const DatatypePtr known = get_datatype_by_name(runtime, typeText, lookup); known && !is_blank(*known)) {
        return {};
    }

    DatatypePtr start = get_datatype(runtime, SanitizedUniqueOxaPath(path), typeText, lookup);
    const DatatypePtr before = runtime.datatypes.find(typeText, lock);
    const bool existed = before && !is_blank(*before);
    if (!start) {
        start = refine_datatype_entry(runtime, typeText, lock);
    }
    // A datatype made only for this parse leaves again when the parse fails; it would make the
    // next parse of the same type text succeed without the size check.
    const auto fail = [&](std::uint32_t size) {
        if (!existed) {
            erase_datatype(runtime, typeText, lock);
        }
        return size_mismatch(typeText, size);
    };
    DatatypeEntry e = start->to_entry();
    e.size = entry.size;
    if (!e.complete) {
        if (id != 0 && kind != 0) {
            e.kind = kind;
            e.id = id;
        } else if (datatype_id_from_name(size, typeText.c_str(), e.kind, e.id) != 0) {
            return fail(entry.size);
        }
        if (typeText.starts_with("ARRAY ")) {
            if (datatype_id_from_name(static_cast<std::int32_t>(e.size), typeText.c_str(), e.kind, e.id) != 0) {
                return fail(entry.size);
            }
            e.kind = ValueKind::Vector;
        }
    }
    // The record is stored under the type text, so it carries that name. An array learns its
    // dimensions and element type from a well-formed type text; a plain type is its own type
    // text.
    if (e.name.empty()) {
        e.name = typeText;
    }
    if (e.kind == ValueKind::Vector && e.array.dimensions.empty()) {
        if (std::optional<ArrayInfo> array = parse_array_type_text(typeText)) {
            e.typeText = array->baseType;
            e.array = std::move(*array);
        }
    } else if (e.typeText.empty() && !is_pointer_type_name(typeText)) {
        e.typeText = typeText;
    } else if (e.typeText.empty()) {
        e.typeText = strip_pointer_prefixes(typeText, typeText).rest;
    }
    runtime.datatypes.insert_or_assign(typeText, std::make_shared<const Datatype>(std::move(e)), lock);
    return {};
}

} // namespace ZuvoOxa
