/*
 * Datatype records are built from a mutable DatatypeEntry and then never change. The constructor
 * moves the entry's fields in, derives propertyFlags once from the per-bit helpers and builds a
 * name-sorted index of the subitems. to_entry copies the fields back, so a caller can change a
 * copy and build a new record. Member, property and method lookups match only the part of the
 * wanted name before its first marker. The remaining predicates compare a record with a target or
 * check its fields against its kind.
 */
#include "device/symbols/records/Datatype.h"

#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/types/SymbolAttributes.h"

#include <algorithm>
#include <numeric>

namespace ZuvoOxa {

namespace {

// Entry flags of a type that stands for a value held elsewhere; such a type never gets the
// Structured bit.
constexpr std::uint32_t kIndirectFlags =
    EntryFlag::Reference | EntryFlag::Pointer | EntryFlag::IndirectA | EntryFlag::IndirectB;

std::string_view name_before_marker(const std::string& name)
{
    // With no marker, the whole name is kept.
    const auto pos = first_marker_position(name);
    return std::string_view(name).substr(0, pos.value_or(name.size()));
}

template <class T>
const T* find_named(const std::vector<T>& list, const std::string& name)
{
    // A wanted name made of a member name followed by marker text finds that member. The scan is
    // linear, and the first item with that name wins.
    const std::string_view wanted = name_before_marker(name);
    for (const T& item : list) {
        if (item.name == wanted) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace

DatatypeProperty DatatypeEntry::small_enum_flag() const
{
    // Set for an enumeration whose size is at most 7.
    return size <= 7 && !enumValues.empty() ? PropertyBit::SmallEnum : 0;
}
DatatypeProperty DatatypeEntry::indirect_flag() const
{
    return (entryFlags & kIndirectFlags) ? PropertyBit::Indirect : 0;
}
DatatypeProperty DatatypeEntry::pointer_flag() const
{
    return (entryFlags & (EntryFlag::Reference | EntryFlag::Pointer)) ? PropertyBit::PointerOrReference : 0;
}
DatatypeProperty DatatypeEntry::reference_like_flag() const
{
    return (entryFlags & (EntryFlag::Reference | EntryFlag::IndirectA)) ? PropertyBit::ReferenceLike : 0;
}
DatatypeProperty DatatypeEntry::alias_flag() const
{
    return (entryFlags & (EntryFlag::AliasEnum | EntryFlag::AliasStruct)) ? PropertyBit::Alias : 0;
}
DatatypeProperty DatatypeEntry::bit_flag() const
{
    // Only a non-array type with the Bit id and the exact name "BIT" gets this bit.
    return id == DatatypeIdValue::Bit && kind != ValueKind::Vector && name == "BIT" ? PropertyBit::Bits : 0;
}
DatatypeProperty DatatypeEntry::element_flag() const
{
    // Without dimensions, only subitems make the type an element type.
    if (array.dimensions.empty()) {
        return subItems.empty() ? 0 : PropertyBit::Element;
    }
    // The element size is the total size divided by the product of the element counts. For
    // example, dimensions of 3 and 4 with size 48 give count 12 and element size 4. A count of 0
    // passes -1.
    std::uint64_t count = 1;
    for (const ArrayDimension& d : array.dimensions) {
        count *= d.elementCount;
    }
    const std::int32_t elementSize = count == 0 ? -1 : static_cast<std::int32_t>(size / count);
    OxaValueKind k = 0;
    OxaDatatypeId i = 0;
    // A nonzero result from datatype_id_from_name for the base type means no bit; otherwise the
    // bit needs a nonzero kind or subitems.
    if (datatype_id_from_name(elementSize, array.baseType.c_str(), k, i) != 0) {
        return 0;
    }
    return k != 0 || !subItems.empty() ? PropertyBit::Element : 0;
}
DatatypeProperty DatatypeEntry::structured_flag() const
{
    if (entryFlags & kIndirectFlags) {
        return 0;
    }
    // An array whose id is not primitive counts as structured even without subitems.
    const bool arrayOfComplex = kind == ValueKind::Vector && !is_primitive_datatype_id(id);
    const bool structured =
        (id == DatatypeIdValue::BigType || kind == ValueKind::Map || kind == ValueKind::Struct) && !subItems.empty();
    return arrayOfComplex || structured ? PropertyBit::Structured : 0;
}
DatatypeProperty DatatypeEntry::alias_chain_flag() const
{
    return (entryFlags & EntryFlag::AliasChain) ? PropertyBit::AliasChain : 0;
}
DatatypeProperty DatatypeEntry::alias_pointer_flag() const
{
    return (entryFlags & EntryFlag::AliasPointer) ? PropertyBit::AliasPointer : 0;
}

DatatypeProperty DatatypeEntry::property_flags() const
{
    return static_cast<DatatypeProperty>(small_enum_flag() | indirect_flag() | pointer_flag() | reference_like_flag() |
                                         alias_flag() | bit_flag() | element_flag() | structured_flag() |
                                         (complete ? PropertyBit::Complete : 0) | alias_chain_flag() |
                                         alias_pointer_flag());
}

void DatatypeEntry::strip_pointer_prefix()
{
    // When both flags are set, the pointer prefix is chosen.
    const char* prefix = (entryFlags & EntryFlag::Pointer)     ? "POINTER TO "
                         : (entryFlags & EntryFlag::Reference) ? "REFERENCE TO "
                                                               : nullptr;
    if (prefix == nullptr) {
        return;
    }
    // The entry's kind and id are passed as outputs, so this call may rewrite them. A nonzero
    // result leaves the type text unchanged.
    if (datatype_id_from_name(static_cast<std::int32_t>(size), name.c_str(), kind, id) != 0) {
        return;
    }
    // For example, "POINTER TO INT" gives the type text "INT". Only the first occurrence is
    // removed, and without one the type text becomes the whole name.
    std::string text = name;
    const std::size_t pos = text.find(prefix);
    if (pos != std::string::npos) {
        text.erase(pos, std::string_view(prefix).size());
    }
    typeText = std::move(text);
}

std::vector<std::uint64_t> sorted_subitem_index(const std::vector<SubItem>& subItems)
{
    std::vector<std::uint64_t> order(subItems.size());
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    // Holds positions in subItems ordered by name. The sort is not stable, so the order of
    // subitems with equal names is unspecified.
    std::sort(order.begin(), order.end(),
              [&](std::uint64_t a, std::uint64_t b) { return subItems[a].name < subItems[b].name; });
    return order;
}

Datatype::Datatype(DatatypeEntry entry)
    : size(entry.size), kind(entry.kind), id(entry.id), entryFlags(entry.entryFlags),
      propertyFlags(entry.property_flags())
{
    name = std::move(entry.name);
    typeText = std::move(entry.typeText);
    array = std::move(entry.array);
    subItems = std::move(entry.subItems);
    properties = std::move(entry.properties);
    methods = std::move(entry.methods);
    enumValues = std::move(entry.enumValues);
    attributes = std::move(entry.attributes);
    // Built after subItems has been moved in, because the positions refer to this record's own
    // list.
    subItemsByName = sorted_subitem_index(subItems);
}

DatatypeEntry Datatype::to_entry() const
{
    DatatypeEntry e;
    e.size = size;
    e.name = name;
    e.typeText = typeText;
    e.array = array;
    e.subItems = subItems;
    e.properties = properties;
    e.methods = methods;
    e.enumValues = enumValues;
    e.attributes = attributes;
    e.kind = kind;
    e.id = id;
    e.entryFlags = entryFlags;
    // There is no field for completeness; it is recovered from the Complete property bit.
    e.complete = (propertyFlags & PropertyBit::Complete) != 0;
    return e;
}

const SubItem* Datatype::find_subitem(const std::string& wanted) const { return find_named(subItems, wanted); }
const PropertyInfo* Datatype::find_property(const std::string& wanted) const { return find_named(properties, wanted); }
const MethodInfo* Datatype::find_method(const std::string& wanted) const { return find_named(methods, wanted); }

bool Datatype::is_alias() const
{
    // An alias is a non-array, non-indirect type whose type text names something other than
    // itself.
    return kind != ValueKind::Vector && name != typeText && !(propertyFlags & PropertyBit::Indirect);
}

bool Datatype::takes_enum_values_from(const Datatype& target) const
{
    // Enum values are taken only by a non-structured type that has none, from a non-array target
    // that has some.
    return target.kind != ValueKind::Vector && !target.enumValues.empty() && !is_structured_kind() &&
           enumValues.empty();
}

bool Datatype::takes_subitems_from(const Datatype& target) const
{
    return target.is_structured_kind() && !target.subItems.empty() && subItems.empty();
}

bool Datatype::needs_byte_swap(const SymbolAttributes& symbolAttributes) const
{
    // Only the UInt16 and UInt32 ids can be swapped, by the word or double-word flag set on either
    // the symbol or the type.
    std::uint16_t flag = 0;
    if (id == DatatypeIdValue::UInt16) {
        flag = SymbolAttributeFlag::SwapWord;
    } else if (id == DatatypeIdValue::UInt32) {
        flag = SymbolAttributeFlag::SwapDWord;
    } else {
        return false;
    }
    return symbolAttributes.has_flag(flag) || attributes.has_flag(flag);
}

bool Datatype::is_consistent() const
{
    // The size read as a signed 32-bit value must not be negative.
    if (static_cast<std::int32_t>(size) < 0) {
        return false;
    }
    const OxaValueKind idKind = datatype_id_kind(id);
    // The kind must agree with the kind implied by the id, unless the type is an array or the id
    // implies none.
    if (kind != ValueKind::Vector && idKind != 0 && idKind != kind) {
        return false;
    }
    // A structured type carries no enum values and no array data.
    if (is_structured_kind()) {
        return enumValues.empty() && array.element_count() == 0 && array.baseType.empty();
    }
    // An array carries no members and no enum values.
    if (kind == ValueKind::Vector) {
        return enumValues.empty() && subItems.empty() && methods.empty() && properties.empty();
    }
    // Any other type carries no array data and no members, but may carry enum values.
    return array.element_count() == 0 && array.baseType.empty() && subItems.empty() && methods.empty() &&
           properties.empty();
}

} // namespace ZuvoOxa
