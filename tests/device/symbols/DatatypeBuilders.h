// Datatype entries for tests and benchmarks: plain types, structures, arrays, pointers and
// references, as a device's datatype catalogue describes them (tests only).
#pragma once

#include "device/symbols/records/Datatype.h"

#include <string>
#include <utility>
#include <vector>

namespace ZuvoOxa::testing {

inline DatatypeEntry plain_entry(const std::string& name, OxaValueKind kind = 0, OxaDatatypeId id = 0,
                                 std::uint32_t size = 0)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = name;
    e.kind = kind;
    e.id = id;
    e.size = size;
    return e;
}

// A datatype that stands for another one (an alias before it is marked as such).
inline DatatypeEntry alias_entry(const std::string& name, const std::string& target, std::uint32_t size = 0)
{
    DatatypeEntry e = plain_entry(name, 0, 0, size);
    e.typeText = target;
    return e;
}

inline DatatypeEntry struct_entry(const std::string& name,
                                  const std::vector<std::pair<std::string, std::string>>& members,
                                  std::uint32_t size = 8)
{
    DatatypeEntry e = plain_entry(name, ValueKind::Struct, DatatypeIdValue::BigType, size);
    for (const auto& [member, type] : members) {
        SubItem item;
        item.name = member;
        item.typeName = type;
        e.subItems.push_back(item);
    }
    return e;
}

inline DatatypeEntry array_entry(const std::string& name, const std::string& base,
                                 std::vector<ArrayDimension> dimensions, std::uint32_t size = 0)
{
    DatatypeEntry e = plain_entry(name, ValueKind::Vector, 0, size);
    e.array.dimensions = std::move(dimensions);
    e.array.baseType = base;
    e.array.compute_element_count();
    return e;
}

// A pointer (EntryFlag::Pointer) or reference (EntryFlag::Reference) datatype as the upload
// leaves it: the type text names the target.
inline DatatypeEntry indirection_entry(const std::string& name, const std::string& target, std::uint32_t flag)
{
    DatatypeEntry e = plain_entry(name, ValueKind::Int64, DatatypeIdValue::UInt64, 8);
    e.typeText = target;
    e.entryFlags |= flag;
    return e;
}

} // namespace ZuvoOxa::testing
