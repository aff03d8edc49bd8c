// The reader's walk: modes, dereferenced types, short data, BLOB, arrays and structures.
// Scalars are in OxaScalarReader.cpp.
#include "device/values/OxaValueReader.h"

#include "device/values/ArrayExtent.h"
#include "device/values/DepthGuard.h"
#include "device/values/OxaValueWriter.h"
#include "host/api/Value.h"

#include <algorithm>
#include <utility>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// A pointer, a reference, or another indirect type: its value is not part of the image.
bool is_indirect_member(const Datatype& d)
{
    // The Indirect bit counts here as well as the pointer and alias bits, so arrays of pointers
    // are also left out of structures and read as Indirect.
    return (d.propertyFlags & (PropertyBit::PointerOrReference | PropertyBit::AliasPointer | PropertyBit::Indirect)) !=
           0;
}

OxaError no_type(const SanitizedUniqueOxaPath& path, const char* text, const std::string& name)
{
    OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, path.str());
    s << text;
    s.append_quoted(name);
    return s.to_error();
}

} // namespace

OxaValueReader::OxaValueReader(RuntimeConfigPtr runtime, const OxaTypeSource* types, std::uint64_t offset)
    : runtime_(std::move(runtime)), types_(types), offset_(offset)
{
}

// Only when both the provider and the runtime are given does the reader get a type source, and
// types_ then points into this object's own providerTypes_. Otherwise types_ stays null and every
// member, element or target lookup ends in a missing-type error.
OxaValueReader::OxaValueReader(RuntimeConfigPtr runtime, OxaSymbolProvider* provider, std::uint64_t offset)
    : runtime_(std::move(runtime)), offset_(offset)
{
    if (provider && runtime_) {
        providerTypes_.emplace(*provider, *runtime_);
        types_ = &*providerTypes_;
    }
}

// A hidden path wins over an indirect datatype, so a hidden pointer gives 2, not 1.
std::uint8_t OxaValueReader::access_mode(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const
{
    if (runtime_ && runtime_->is_hidden(path)) {
        return ReadMode::Hidden;
    }
    return is_indirect_member(datatype) ? ReadMode::Indirect : ReadMode::Normal;
}

// Normal and Indirect read alike. A nested read (a structure member) uses its attributes as given,
// since the layout already merged the member type's attributes with the item's. A top-level read
// puts the datatype's attributes before the symbol's and skips the merge when either list is
// empty. An unknown mode leaves the offset where it was.
OxaError OxaValueReader::read_value(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                    const ValueSource& source, Value& value, const SymbolAttributes& attributes,
                                    std::int32_t mode, bool nested)
{
    switch (mode) {
    case ReadMode::Normal:
    case ReadMode::Indirect: {
        if (nested) {
            return read_with_new_cache(path, datatype, source, value, attributes);
        }
        if (attributes.empty()) {
            return read_with_new_cache(path, datatype, source, value, datatype.attributes);
        }
        if (datatype.attributes.empty()) {
            return read_with_new_cache(path, datatype, source, value, attributes);
        }
        return read_with_new_cache(path, datatype, source, value,
                                   concat_symbol_attributes(datatype.attributes, attributes));
    }
    case ReadMode::Hidden:
        value = Value();
        // The bytes are skipped even though nothing is read, so the next value of a batch still
        // starts at its own bytes.
        offset_ += bit_size_to_bytes(datatype.propertyFlags, datatype.size);
        return {};
    default: {
        OxaErrorStream s(HMI_OXA_E_UNEXPECTED);
        s << "Reading binary data failed or isn't allowed for this symbol";
        return s.to_error();
    }
    }
}

// A fresh cache per call: structure layouts are looked up again for each top-level value.
OxaError OxaValueReader::read_with_new_cache(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                             const ValueSource& source, Value& value,
                                             const SymbolAttributes& attributes)
{
    StructLayoutCache cache;
    return read_any(path, datatype, source, value, attributes, cache);
}

OxaError OxaValueReader::short_data_error(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                          const ValueSource& source, std::uint64_t bytes) const
{
    OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
    s << "The data end before the " << bytes << " bytes of type ";
    s.append_quoted(datatype.name) << " at offset " << offset_ << " (" << source.size << " bytes given)";
    return s.to_error();
}

OxaError OxaValueReader::read_any(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                  const ValueSource& source, Value& value, const SymbolAttributes& attributes,
                                  StructLayoutCache& cache)
{
    // The guard is held for the whole call. Past ValueLimit::kMaxNesting levels the value is null
    // and an error is returned, which ends a walk through a datatype that reaches itself.
    const DepthGuard guard(depth_);
    if (depth_ > ValueLimit::kMaxNesting) {
        value = Value();
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " is nested more than " << ValueLimit::kMaxNesting << " levels deep";
        return s.to_error();
    }
    const DatatypeProperty p = datatype.propertyFlags;
    // Only the Indirect bit, without any pointer or alias bit, is what the message calls an array
    // of pointers or references; it gets a null value and the offset does not move.
    if ((p & (PropertyBit::AliasPointer | PropertyBit::PointerOrReference | PropertyBit::Indirect)) ==
        PropertyBit::Indirect) {
        value = Value();
        OxaErrorStream s(HMI_OXA_E_NOT_IMPLEMENTED, path.str());
        s << "Reading an array of pointers or references is currently not allowed. Try reading the individual "
             "elements.";
        return s.to_error();
    }
    // The offset is set back and then advanced by the resolved target's size field, not by this
    // datatype's size. A failure before resolution reports size 0, so the value is nulled and the
    // offset stays put. A failure inside the target read keeps whatever that read left and still
    // advances.
    if (is_dereferenced(datatype)) {
        const std::uint64_t saved = offset_;
        auto [error, size] = read_dereferenced(path, datatype, source, value, attributes, cache);
        offset_ = saved + size;
        if (error.failed() && size == 0) {
            value = Value();
        }
        return error;
    }
    const std::uint64_t bytes = bit_size_to_bytes(datatype.propertyFlags, datatype.size);
    // offset_ is compared first so that source.size - offset_ cannot wrap. Example: 10 bytes
    // given, offset 8, a 4-byte type: 4 > 2 gives the short-data error.
    if (offset_ > source.size || bytes > source.size - offset_) {
        // The value gets the zero value of its type, never stale content, and the next value of
        // the data starts after this one's bytes.
        OxaError error = short_data_error(path, datatype, source, bytes);
        if (set_default_value(datatype, value).failed()) {
            value = Value();
        }
        offset_ += bytes;
        return error;
    }
    OxaError result;
    // A Binary kind or a Blob attribute copies raw bytes. A zero-byte one is still given the
    // binary type explicitly.
    if (datatype.kind == static_cast<OxaValueKind>(ValueType::Binary) ||
        attributes.has_flag(SymbolAttributeFlag::Blob)) {
        // Exactly the datatype's bytes: the data of the symbols after it are not this one's.
        value.set(source.data + offset_, static_cast<std::size_t>(bytes));
        if (bytes == 0) {
            value.set_type(ValueType::Binary);
        }
    } else if (datatype.kind == ValueKind::Vector) {
        // Arrays and structures move the offset themselves, so it is restored here. The step at
        // the end then advances by the whole datatype's bytes, whatever the elements or members
        // used. read_array builds its own cache rather than using the caller's.
        const std::uint64_t saved = offset_;
        result = read_array(path, datatype, 0, source, value, attributes);
        offset_ = saved;
    } else if (datatype.is_structured_kind()) {
        const std::uint64_t saved = offset_;
        result = read_struct(path, datatype, source, value, cache);
        offset_ = saved;
    } else if (source.size != 0) {
        // A device may declare a datatype smaller than its id's numbers: never read past it.
        const std::int32_t width = datatype_id_size(datatype.id);
        if (width > 0 && bytes < static_cast<std::uint64_t>(width)) {
            value = Value();
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
            s << "Type ";
            s.append_quoted(datatype.name) << " has size " << datatype.size << ", too small for datatype id "
                                           << datatype.id << " of " << width << " bytes";
            result = s.to_error();
        } else {
            // notPacked is true unless the datatype has the Bits flag. bitIndex_ is nonzero only
            // while read_struct reads a bit member.
            result = read_scalar(datatype.id, datatype.needs_byte_swap(attributes), static_cast<std::int32_t>(bytes),
                                 source.data + offset_, value, bitIndex_, attributes,
                                 !(datatype.propertyFlags & PropertyBit::Bits));
        }
    }
    offset_ += bytes;
    return result;
}

std::pair<OxaError, std::uint64_t> OxaValueReader::read_dereferenced(const SanitizedUniqueOxaPath& path,
                                                                     const Datatype& datatype,
                                                                     const ValueSource& source, Value& value,
                                                                     const SymbolAttributes& attributes,
                                                                     StructLayoutCache& cache)
{
    // A dereference needs both the runtime and the type source.
    if (!has_context()) {
        return {no_type(path, "Unable to resolve the datatype ", datatype.name), 0};
    }
    ResolvedValueType resolved = types_->resolve(path, datatype);
    if (resolved.error.failed()) {
        return {resolved.error, 0};
    }
    if (!resolved.datatype) {
        return {no_type(path, "Unable to resolve the datatype ", datatype.name), 0};
    }
    // The target is read at the path the walk produced, which carries the dereference markers. The
    // caller's attributes come before those gathered on the way.
    OxaError error = read_any(resolved.path, *resolved.datatype, source, value,
                              concat_symbol_attributes(attributes, resolved.attributes), cache);
    return {std::move(error), resolved.datatype->size};
}

OxaError OxaValueReader::read_array(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                    std::uint32_t dimension, const ValueSource& source, Value& value,
                                    const SymbolAttributes& attributes)
{
    StructLayoutCache cache;
    return read_array_dimension(path, datatype, dimension, source, value, attributes, cache);
}

OxaError OxaValueReader::read_array_dimension(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                              std::uint32_t dimension, const ValueSource& source, Value& value,
                                              const SymbolAttributes& attributes, StructLayoutCache& cache)
{
    const auto& dimensions = datatype.array.dimensions;
    if (dimension >= dimensions.size()) {
        value = Value();
        OxaErrorStream s(HMI_OXA_E_INVALID_SYMBOL_TYPE, path.str());
        s << "Trying to read array dimension " << dimension << " but type only has " << dimensions.size()
          << " dimensions";
        return s.to_error();
    }
    // The element type is looked up from the array's own path for every dimension.
    DatatypePtr element = types_ ? types_->datatype(path, datatype.array.baseType) : nullptr;
    if (!element) {
        value = Value();
        return no_type(path, "No type information for array element type ", datatype.array.baseType);
    }
    // The extent of the whole array is checked once, at the outermost dimension, against the
    // element type.
    if (dimension == 0) {
        if (OxaError e = check_array_extent(path, datatype, *element); e.failed()) {
            value = Value();
            return e;
        }
    }
    // An unsized string element gets a private copy whose size is the array's element size, so the
    // shared datatype stays unchanged.
    if (is_unsized_string_type(*element)) {
        DatatypeEntry entry = element->to_entry();
        entry.size = static_cast<std::uint32_t>(array_element_size(datatype));
        element = std::make_shared<const Datatype>(std::move(entry));
    }
    const std::uint64_t count = dimensions[dimension].elementCount;
    // A vector of the right length is reused and its items overwritten in place; otherwise it is
    // reset to count items.
    if (!value.is(ValueType::Vector) || value.size() != count) {
        value.set_type(ValueType::Vector);
        value.as_vector().resize(static_cast<std::size_t>(count));
    }
    auto& items = value.as_vector();
    // Only the last dimension reads elements, and each read_any advances offset_ by one element.
    // Example: dimensions [2][3] give 2 vectors of 3 values, taken from the bytes in row-major
    // order.
    const bool last = dimension + 1 >= dimensions.size();
    for (Value& item : items) {
        OxaError e = last ? read_any(path, *element, source, item, attributes, cache)
                          : read_array_dimension(path, datatype, dimension + 1, source, item, attributes, cache);
        // One failed element clears the whole vector, so no partly read array is returned.
        if (e.failed()) {
            value.clear();
            return e;
        }
    }
    return {};
}

OxaError OxaValueReader::prepare_struct_layout(StructLayoutCache& cache, const SanitizedUniqueOxaPath& path,
                                               const Datatype& datatype)
{
    // A hit needs the same name and the same member count. The elements of an array of structures
    // therefore share one lookup, and a different structure replaces the entries.
    if (!cache.name.empty() && cache.name == datatype.name && cache.members.size() == datatype.subItems.size()) {
        return {};
    }
    cache.members.clear();
    cache.name = datatype.name;
    cache.members.reserve(datatype.subItems.size());
    for (const SubItem& item : datatype.subItems) {
        SanitizedUniqueOxaPath memberPath = path;
        memberPath.append_member(item.name);
        const DatatypePtr memberType = types_ ? types_->datatype(memberPath, item.typeName) : nullptr;
        if (!memberType) {
            // The name is cleared so a later call rebuilds the layout instead of trusting a
            // partial member list.
            cache.name.clear();
            return no_type(memberPath, "No type information for datatype ", item.typeName);
        }
        // Here indirect is tested before hidden. Either way, read_struct skips any member that is
        // not Normal.
        std::int32_t mode = ReadMode::Normal;
        if (is_indirect_member(*memberType)) {
            mode = ReadMode::Indirect;
        } else if (runtime_ && runtime_->is_hidden(memberPath)) {
            mode = ReadMode::Hidden;
        }
        // The member type's attributes come before the item's own.
        cache.members.push_back({memberType, mode, concat_symbol_attributes(memberType->attributes, item.attributes)});
    }
    return {};
}

OxaError OxaValueReader::read_struct(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                     const ValueSource& source, Value& value, StructLayoutCache& cache)
{
    if (OxaError e = prepare_struct_layout(cache, path, datatype); e.failed()) {
        value = Value();
        return e;
    }
    // A Map is converted so its entries carry over; any other value is reset to a structure.
    if (!value.is(ValueType::Struct)) {
        if (value.is(ValueType::Map)) {
            value.convert(ValueType::Struct);
        } else {
            value.set_type(ValueType::Struct);
        }
    }
    const std::uint64_t start = offset_;
    std::size_t membersRead = 0;
    OxaError result;
    // Members are taken in subItemsByName order. An index that is out of range for the items or
    // the layouts is skipped.
    for (const std::uint64_t index : datatype.subItemsByName) {
        if (index >= datatype.subItems.size() || index >= cache.members.size()) {
            continue;
        }
        const SubItem& item = datatype.subItems[index];
        const MemberLayout& layout = cache.members[index];
        if (layout.mode != ReadMode::Normal) {
            continue;
        }
        SanitizedUniqueOxaPath memberPath = path;
        memberPath.append_member(item.name);
        const bool bits = (layout.datatype->propertyFlags & PropertyBit::Bits) != 0;
        const std::uint64_t memberBytes = bit_size_to_bytes(layout.datatype->propertyFlags, layout.datatype->size);
        // A bit member's offset counts bits. Example: offset 13 gives byte 1, bit index 5. The
        // member's bytes must fit in the structure's size, checked in the same wrap-free form as
        // in read_any.
        const std::uint64_t byteOffset = item.offset < 0 ? 0 : (bits ? item.offset / 8 : item.offset);
        if (item.offset < 0 || byteOffset > datatype.size || memberBytes > datatype.size - byteOffset) {
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, memberPath.str());
            s << "Member ";
            s.append_quoted(item.name) << " of type ";
            s.append_quoted(datatype.name)
                << " at offset " << item.offset << " lies outside the structure's " << datatype.size << " bytes";
            result = s.to_error();
            break;
        }
        bitIndex_ = bits ? item.offset % 8 : 0;
        // Each member is placed from the structure's start and the offset goes back to the start
        // afterwards, so member order does not matter.
        offset_ = start + byteOffset;
        // An existing entry is updated in place; a missing one is inserted empty.
        Value* entry = value.find(std::string_view(item.name));
        if (entry == nullptr) {
            entry = &value.insert(item.name, Value());
        }
        // nested is true, so the layout's already merged attributes are used unchanged.
        result = read_value(memberPath, *layout.datatype, source, *entry, layout.attributes, ReadMode::Normal, true);
        offset_ = start;
        bitIndex_ = 0;
        if (result.failed()) {
            break;
        }
        ++membersRead;
    }
    // A failed member clears the whole structure rather than leaving some members read.
    if (result.failed()) {
        value.clear();
        return result;
    }
    // When the counts differ, the value holds names that were not read this time, from earlier
    // contents or a converted map. Every name that is not an exactly matching Normal member of
    // this datatype is removed.
    if (membersRead != value.size()) {
        for (auto it = value.begin(); it != value.end();) {
            const SubItem* item = datatype.find_subitem(it.name_string());
            bool keep = false;
            if (item != nullptr) {
                const auto index = static_cast<std::size_t>(item - datatype.subItems.data());
                keep = index < cache.members.size() && cache.members[index].mode == ReadMode::Normal &&
                       item->name == it.name_string();
            }
            if (keep) {
                ++it;
            } else {
                it = value.remove(it);
            }
        }
    }
    return {};
}

OxaError OxaValueReader::read_symbol_value(const SanitizedUniqueOxaPath& path, const std::string& typeName,
                                           const SymbolInfo& record, const ValueSource& source, Value& value)
{
    // A given type name overrides the record's; with neither there is no datatype and a
    // missing-type error.
    const std::string& name = typeName.empty() ? record.typeName : typeName;
    const DatatypePtr datatype = name.empty() || !types_ ? nullptr : types_->datatype(path, name);
    if (!datatype) {
        return no_type(path, "No type information for datatype ", name);
    }
    // Hidden is tested before indirect, as in access_mode.
    std::int32_t mode = ReadMode::Normal;
    if (runtime_ && runtime_->is_hidden(path)) {
        mode = ReadMode::Hidden;
    } else if (is_indirect_member(*datatype)) {
        mode = ReadMode::Indirect;
    }
    // nested is false, so read_value merges the datatype's attributes with the record's.
    return read_value(path, *datatype, source, value, record.attributes, mode, false);
}

} // namespace ZuvoOxa
