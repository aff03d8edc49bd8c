// Datatype records: DatatypeEntry (the mutable builder) and Datatype (the shared, immutable
// record of a runtime's datatype table, held as shared_ptr<const Datatype>), with the property
// bits derived from the entry and the member lookups.
#pragma once

#include "device/symbols/records/DatatypeParts.h"
#include "device/symbols/types/DatatypeIds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoOxa {

// Entry flags of a datatype.
namespace EntryFlag {
constexpr std::uint32_t Reference = 0x2;
constexpr std::uint32_t Pointer = 0x4;
constexpr std::uint32_t New = 0x10;
constexpr std::uint32_t AliasEnum = 0x20;
constexpr std::uint32_t IndirectA = 0x80;
constexpr std::uint32_t IndirectB = 0x100;
constexpr std::uint32_t AliasStruct = 0x200;
constexpr std::uint32_t MayBeEmpty = 0x400;
constexpr std::uint32_t Union = 0x800;
constexpr std::uint32_t AliasChain = 0x1000;
constexpr std::uint32_t AliasPointer = 0x2000;
} // namespace EntryFlag

// DatatypeProperty bits.
using DatatypeProperty = std::uint16_t;
namespace PropertyBit {
constexpr DatatypeProperty SmallEnum = 0x1;
constexpr DatatypeProperty Indirect = 0x2;
constexpr DatatypeProperty PointerOrReference = 0x4;
constexpr DatatypeProperty ReferenceLike = 0x8;
constexpr DatatypeProperty Alias = 0x10;
constexpr DatatypeProperty Bits = 0x20;
constexpr DatatypeProperty Element = 0x40;
constexpr DatatypeProperty Structured = 0x80;
constexpr DatatypeProperty Complete = 0x100;
constexpr DatatypeProperty AliasChain = 0x200;
constexpr DatatypeProperty AliasPointer = 0x400;
} // namespace PropertyBit

struct DatatypeEntry {
    std::uint32_t size = 0;
    std::string name;
    std::string typeText;
    ArrayInfo array;
    std::vector<SubItem> subItems;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EnumValue> enumValues;
    SymbolAttributes attributes;
    OxaValueKind kind = 0;
    OxaDatatypeId id = 0;
    std::uint32_t entryFlags = EntryFlag::New;
    bool complete = false;

    DatatypeProperty property_flags() const;
    DatatypeProperty small_enum_flag() const;
    DatatypeProperty indirect_flag() const;
    DatatypeProperty pointer_flag() const;
    DatatypeProperty reference_like_flag() const;
    DatatypeProperty alias_flag() const;
    DatatypeProperty bit_flag() const;
    DatatypeProperty element_flag() const;
    DatatypeProperty structured_flag() const;
    DatatypeProperty alias_chain_flag() const;
    DatatypeProperty alias_pointer_flag() const;
    // For a pointer (or reference) entry whose name is recognised: the type text becomes the
    // name without its first "POINTER TO " ("REFERENCE TO ").
    void strip_pointer_prefix();
};

class Datatype {
public:
    explicit Datatype(DatatypeEntry entry);

    DatatypeEntry to_entry() const;
    // The first member whose name equals the given name cut before its first marker.
    const SubItem* find_subitem(const std::string& name) const;
    const PropertyInfo* find_property(const std::string& name) const;
    const MethodInfo* find_method(const std::string& name) const;
    bool is_alias() const;
    bool is_pointer_like() const { return (propertyFlags & PropertyBit::PointerOrReference) != 0; }
    bool is_structured_kind() const { return kind == ValueKind::Map || kind == ValueKind::Struct; }
    bool takes_enum_values_from(const Datatype& target) const;
    bool takes_subitems_from(const Datatype& target) const;
    bool needs_byte_swap(const SymbolAttributes& symbolAttributes) const;
    bool is_consistent() const;

    std::uint32_t size = 0;
    OxaValueKind kind = 0;
    OxaDatatypeId id = 0;
    std::uint32_t entryFlags = 0;
    std::string name;
    std::string typeText;
    ArrayInfo array;
    std::vector<SubItem> subItems;
    std::vector<std::uint64_t> subItemsByName;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EnumValue> enumValues;
    SymbolAttributes attributes;
    DatatypeProperty propertyFlags = 0;
};

using DatatypePtr = std::shared_ptr<const Datatype>;

std::vector<std::uint64_t> sorted_subitem_index(const std::vector<SubItem>& subItems);

} // namespace ZuvoOxa
