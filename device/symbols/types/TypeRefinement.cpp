/*
 * Derives what a datatype's name implies. string_type_size and parse_type_range_attributes read
 * sizes and borders out of the name text, and normalize_datatype_entry applies the borders and
 * peels a pointer prefix. refine_datatype looks a datatype up in the runtime's table, completes a
 * copy with the recognised id, kind and size, and stores the copy back under the same name.
 */
#include "device/symbols/types/TypeRefinement.h"

#include "device/symbols/types/TypeNames.h"
#include "support/strings/StringEdit.h"

namespace ZuvoOxa {

std::optional<std::uint32_t> string_type_size(const std::string& typeText, OxaDatatypeId id)
{
    // "WSTRING(" contains "STRING(", so one search finds both, and 7 skips either opener.
    // "STRING(80)" gives 81 bytes; "WSTRING(10)" with id 31 gives 22.
    std::size_t pos = typeText.find("STRING(");
    char close = ')';
    if (pos == std::string::npos) {
        pos = typeText.find("STRING[");
        close = ']';
    }
    if (pos == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t start = pos + 7;
    const std::size_t end = typeText.find(close, start);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> n =
        parse_bounded_positive(typeText.substr(start, end - start), kMaxStringTypeLength);
    if (!n) {
        return std::nullopt;
    }
    return id == DatatypeIdValue::WString ? (*n + 1) * 2 : *n + 1;
}

void parse_type_range_attributes(DatatypeEntry& entry)
{
    if (!entry.array.dimensions.empty() || !is_integer_datatype_id(entry.id) ||
        entry.attributes.has_flag(SymbolAttributeFlag::LowerBorder) ||
        entry.attributes.has_flag(SymbolAttributeFlag::UpperBorder)) {
        return;
    }
    const std::string& name = entry.name;
    const std::size_t open = name.find('(');
    // At least two characters must follow "(". The borders are copied as text, unchecked:
    // "INT(-5..5)" gives "-5" and "5".
    if (open == std::string::npos || open + 2 >= name.size()) {
        return;
    }
    const std::size_t dots = name.find("..", open);
    if (dots == std::string::npos) {
        return;
    }
    const std::size_t close = name.find(')', dots + 2);
    if (close == std::string::npos) {
        return;
    }
    entry.attributes.add("LowerBorder", name.substr(open + 1, dots - open - 1));
    entry.attributes.add("UpperBorder", name.substr(dots + 2, close - dots - 2));
}

void normalize_datatype_entry(DatatypeEntry& entry)
{
    parse_type_range_attributes(entry);
    // Both arguments are the same text, so only a leading prefix is peeled: name "POINTER TO INT"
    // leaves typeText "INT".
    if ((entry.entryFlags & (EntryFlag::Reference | EntryFlag::Pointer)) && entry.name == entry.typeText) {
        std::string rest = strip_pointer_prefixes(entry.name, entry.typeText).rest;
        if (!rest.empty()) {
            entry.typeText = std::move(rest);
        }
    }
}

void refine_datatype(RuntimeConfig& runtime, const std::string& name, bool lock)
{
    const auto guard = maybe_lock(runtime.datatypes.mutex, lock);
    const DatatypePtr found = runtime.datatypes.find(name);
    if (!found) {
        return;
    }
    DatatypeEntry e = found->to_entry();
    // Size 0 becomes -1, the unknown size, so recognition skips its size check.
    const std::int32_t size = e.size == 0 ? -1 : static_cast<std::int32_t>(e.size);
    // On a size mismatch the copy keeps what it had and is still stored back below.
    if (datatype_id_from_name(size, name.c_str(), e.kind, e.id) == 0) {
        if (e.id != DatatypeIdValue::String && e.id != DatatypeIdValue::WString) {
            if (name.starts_with("ARRAY ")) {
                // kept as it is
            } else if (name.find(" (VAR_IN_OUT)") != std::string::npos) {
                std::string plain = name;
                ZuvoSrv::erase_all(plain, " (VAR_IN_OUT)");
                if (const DatatypePtr target = runtime.datatypes.find(plain)) {
                    // The plain type's whole entry replaces the copy; only its name is set back to
                    // the full name below.
                    e = target->to_entry();
                }
            } else if (static_cast<std::int32_t>(e.size) <= 0) {
                e.size = static_cast<std::uint32_t>(datatype_id_size(e.id));
            }
        } else if (e.size == 0) {
            if (const auto stringSize = string_type_size(name, e.id)) {
                e.size = *stringSize;
            }
        }
        e.name = name;
    }
    runtime.datatypes.insert_or_replace(name, std::make_shared<const Datatype>(std::move(e)), true);
}

} // namespace ZuvoOxa
