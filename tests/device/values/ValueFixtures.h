// Datatype fixtures for the value writer and reader tests: a type source answered from a
// table, and builders for scalars, arrays, structures and unions as a device describes them.
#pragma once

#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/values/OxaTypeSource.h"
#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"
#include "host/api/Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoOxa::test {

// Datatypes by name; a pointer or reference resolves to the datatype its type text names.
class TableTypeSource : public OxaTypeSource {
public:
    // Stores the entry under its name, replacing any datatype of the same name, and returns the
    // stored pointer so tests can refer to it.
    DatatypePtr add(DatatypeEntry entry)
    {
        auto d = std::make_shared<const Datatype>(std::move(entry));
        types[d->name] = d;
        return d;
    }
    // Unknown names give nullptr rather than an error.
    DatatypePtr get(const std::string& name) const
    {
        const auto it = types.find(name);
        return it == types.end() ? nullptr : it->second;
    }
    // Ignores the path and counts each lookup in the mutable lookups, so tests can check how often
    // a type was asked for.
    DatatypePtr datatype(const SanitizedUniqueOxaPath&, const std::string& typeName) const override
    {
        ++lookups;
        return get(typeName);
    }
    // Looks up the datatype named by typeText, not by name, so a pointer or alias entry resolves
    // to its target. A pointer entry adds one pointer marker to the path. An unknown target still
    // returns the path, with a MISSING_SYMBOL_TYPE error naming the path as given.
    ResolvedValueType resolve(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const override
    {
        ResolvedValueType r;
        r.path = path;
        r.datatype = get(datatype.typeText);
        if (datatype.entryFlags & EntryFlag::Pointer) {
            r.path.append_pointer_markers(1);
        }
        if (!r.datatype) {
            OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, path.str());
            s << "Missing type information";
            r.error = s.to_error();
        }
        return r;
    }

    // Public, so tests may read or edit the table directly.
    std::map<std::string, DatatypePtr> types;
    mutable int lookups = 0;
};

// typeText equals the name, so resolve on a scalar finds the scalar itself; the kind follows from
// the id.
inline DatatypeEntry scalar_entry(const std::string& name, OxaDatatypeId id, std::uint32_t size)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = name;
    e.id = id;
    e.kind = datatype_id_kind(id);
    e.size = size;
    return e;
}

// An array gets no id. Its element count is computed from the dimensions after they are moved in,
// and size is the whole array's byte size as passed.
inline DatatypeEntry array_entry(const std::string& name, const std::string& base,
                                 std::vector<ArrayDimension> dimensions, std::uint32_t size)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = name;
    e.kind = ValueKind::Vector;
    e.size = size;
    e.array.baseType = base;
    e.array.dimensions = std::move(dimensions);
    e.array.compute_element_count();
    return e;
}

// Structures and unions share kind Struct and the BigType id; only the Union flag tells a union
// apart. Members carry their own offsets, so a union's members may share offset 0.
inline DatatypeEntry struct_entry(const std::string& name, std::uint32_t size, std::vector<SubItem> members,
                                  bool isUnion = false)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = name;
    e.kind = ValueKind::Struct;
    e.id = DatatypeIdValue::BigType;
    e.size = size;
    e.subItems = std::move(members);
    if (isUnion) {
        e.entryFlags |= EntryFlag::Union;
    }
    return e;
}

// Offset and size are taken as given, with no check against the enclosing structure's size.
inline SubItem member(const std::string& name, const std::string& type, std::int32_t offset, std::int32_t size)
{
    SubItem s;
    s.name = name;
    s.typeName = type;
    s.offset = offset;
    s.size = size;
    return s;
}

// The base types under their device names, BIT as a packed bit type.
inline void add_base_types(TableTypeSource& types)
{
    // Several names share an id: BOOL and BIT, and USINT and BYTE. String names carry their
    // length, while size is the byte count given here, 11 for STRING(10), so it cannot be read off
    // the name.
    types.add(scalar_entry("SINT", DatatypeIdValue::Int8, 1));
    types.add(scalar_entry("USINT", DatatypeIdValue::UInt8, 1));
    types.add(scalar_entry("INT", DatatypeIdValue::Int16, 2));
    types.add(scalar_entry("UINT", DatatypeIdValue::UInt16, 2));
    types.add(scalar_entry("DINT", DatatypeIdValue::Int32, 4));
    types.add(scalar_entry("UDINT", DatatypeIdValue::UInt32, 4));
    types.add(scalar_entry("LINT", DatatypeIdValue::Int64, 8));
    types.add(scalar_entry("ULINT", DatatypeIdValue::UInt64, 8));
    types.add(scalar_entry("REAL", DatatypeIdValue::Real, 4));
    types.add(scalar_entry("LREAL", DatatypeIdValue::LReal, 8));
    types.add(scalar_entry("BOOL", DatatypeIdValue::Bit, 1));
    types.add(scalar_entry("BIT", DatatypeIdValue::Bit, 1));
    types.add(scalar_entry("BYTE", DatatypeIdValue::UInt8, 1));
    types.add(scalar_entry("STRING(10)", DatatypeIdValue::String, 11));
    types.add(scalar_entry("WSTRING(5)", DatatypeIdValue::WString, 12));
    types.add(scalar_entry("INT24", DatatypeIdValue::Int24, 3));
    types.add(scalar_entry("UINT24", DatatypeIdValue::UInt24, 3));
    types.add(scalar_entry("INT40", DatatypeIdValue::Int40, 5));
    types.add(scalar_entry("UINT40", DatatypeIdValue::UInt40, 5));
    types.add(scalar_entry("INT48", DatatypeIdValue::Int48, 6));
    types.add(scalar_entry("UINT48", DatatypeIdValue::UInt48, 6));
    types.add(scalar_entry("INT56", DatatypeIdValue::Int56, 7));
    types.add(scalar_entry("UINT56", DatatypeIdValue::UInt56, 7));
    types.add(scalar_entry("TIME", DatatypeIdValue::Time, 4));
    types.add(scalar_entry("DATE_AND_TIME", DatatypeIdValue::DateAndTime, 4));
    types.add(scalar_entry("LTIME", DatatypeIdValue::LTime, 8));
    types.add(scalar_entry("REAL80", DatatypeIdValue::Real80, 10));
}

using Bytes = std::vector<std::uint8_t>;

inline SanitizedUniqueOxaPath symbol_path(const std::string& text = "MAIN.x")
{
    return SanitizedUniqueOxaPath::from_text(text);
}

// A runtime with no hidden or read-only paths.
inline RuntimeConfigPtr plain_runtime() { return std::make_shared<RuntimeConfig>("plc"); }

} // namespace ZuvoOxa::test
