// The writer's walk: entry, dereferenced types, size checks, arrays and structures (unions
// with their binary-compatibility check). Scalars are in OxaScalarWriter.cpp, the plain
// number types in OxaNumberWriter.cpp.
#include "device/values/OxaValueWriter.h"

#include "device/values/ArrayExtent.h"
#include "device/values/ValueErrors.h"
#include "host/api/Value.h"
#include "support/strings/StringCompare.h"
#include "support/strings/ValueTypeNames.h"
#include "support/values/ValueCopy.h"
#include "text/strings/HexText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Only a Double-kind type with the REAL or LREAL id counts, so write_struct computes a NaN flag
// for these members alone.
bool is_real(const Datatype& d)
{
    return d.kind == ValueKind::Double && (d.id == DatatypeIdValue::Real || d.id == DatatypeIdValue::LReal);
}

// The bytes are copied into a float or double before the test, so the buffer needs no alignment.
// Any width other than 4 or 8, or fewer bytes available than the width, reads as not NaN.
bool reads_as_nan(const std::uint8_t* bytes, std::size_t available, std::uint64_t width)
{
    if (width == 4 && available >= 4) {
        float f;
        std::memcpy(&f, bytes, 4);
        return std::isnan(f);
    }
    if (width == 8 && available >= 8) {
        double d;
        std::memcpy(&d, bytes, 8);
        return std::isnan(d);
    }
    return false;
}

// The sub-item of exactly that name, found through the datatype's index of names.
const SubItem* find_subitem_exact(const Datatype& datatype, std::string_view name)
{
    const auto& order = datatype.subItemsByName;
    // An index whose length differs from the sub-items is not used; a linear scan compares every
    // name instead.
    if (order.size() != datatype.subItems.size()) {
        for (const SubItem& item : datatype.subItems) {
            if (item.name == name) {
                return &item;
            }
        }
        return nullptr;
    }
    // The binary search relies on the index being ordered by the names it points to. An index past
    // the sub-items compares as not less than the name, and the check below then rejects it.
    const auto it = std::lower_bound(order.begin(), order.end(), name, [&](std::uint64_t index, std::string_view n) {
        return index < datatype.subItems.size() && std::string_view(datatype.subItems[index].name) < n;
    });
    // Not found when the search ran off the end, landed on an index past the sub-items, or landed
    // on the nearest greater name rather than an equal one.
    if (it == order.end() || *it >= datatype.subItems.size() || datatype.subItems[*it].name != name) {
        return nullptr;
    }
    return &datatype.subItems[*it];
}

// The reference kept while the members of a union are written.
struct UnionReference {
    // How the member that set the reference is compared: Bytes byte for byte, Boolean by the truth
    // of the first byte, NaN by whether the bytes read as NaN.
    enum Class { Bytes, Boolean, NaN };
    // The union's first `width` bytes, copied from the buffer just before the current member is
    // written.
    std::vector<std::uint8_t> image;
    // The size of the widest member with a positive size written so far; while it is 0 no member
    // is compared.
    std::uint64_t width = 0;
    Class kind = Bytes;
};

// The union check after a member was written over the bytes `now`: they must agree with what
// the members before it wrote (the reference), by the reference's class.
OxaError check_union_member(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const SubItem& item,
                            const Datatype& memberType, const Value& given, bool isNan, const UnionReference& reference,
                            const std::uint8_t* now, std::size_t available)
{
    // Every refusal carries the union error code and the union's path; each case adds only its own
    // message.
    const auto fail = [&](auto&& write) {
        OxaErrorStream s(HMI_OXA_E_UNION_FIELDS_NOT_BINARY_COMPATIBLE, path.str());
        write(s);
        return s.to_error();
    };
    // A boolean member is compared by truth against the reference's first byte, whatever the
    // reference's class. For example, true against byte 0x02 passes, and false against 0x02 is
    // refused.
    if (memberType.kind == ValueKind::Bool) {
        const bool truth = given.as_bool();
        if (truth == (reference.image[0] != 0)) {
            return {};
        }
        return fail([&](OxaErrorStream& s) {
            s << "Fields of union type not binary compatible. Boolean value of field ";
            s.append_quoted(item.name) << " (" << (truth ? 1 : 0) << ") isn't compatible to byte 0x"
                                       << ZuvoSrv::byte_to_hex(reference.image[0]);
        });
    }
    // A NaN member passes when the reference bytes at the member's width (4 for REAL, otherwise 8)
    // read as NaN. Any NaN bit pattern is accepted, not only the one this member wrote.
    if (isNan) {
        const std::uint64_t width = memberType.id == DatatypeIdValue::Real ? 4 : 8;
        if (reads_as_nan(reference.image.data(), reference.image.size(), width)) {
            return {};
        }
        return fail([&](OxaErrorStream& s) {
            s << "Fields of union type not binary compatible. NaN value of field ";
            s.append_quoted(item.name);
        });
    }
    switch (reference.kind) {
    case UnionReference::Bytes: {
        // The whole reference width is compared with the bytes now in the buffer; a difference of
        // 0 means every byte matched.
        const ZuvoSrv::Mismatch m = ZuvoSrv::first_mismatch(now, reference.image.data(), reference.image.size());
        if (m.difference == 0) {
            return {};
        }
        return fail([&](OxaErrorStream& s) {
            s << "Fields of union type ";
            s.append_quoted(datatype.name) << " not binary compatible. Byte " << m.position << " of field ";
            s.append_quoted(item.name) << " is 0x" << ZuvoSrv::byte_to_hex(reference.image[m.position])
                                       << ". Expected 0x" << ZuvoSrv::byte_to_hex(now[m.position]);
        });
    }
    case UnionReference::Boolean:
        // Only the truth of the first byte must agree. For example, 0x05 written after a true
        // boolean passes, and 0x00 is refused.
        if ((now[0] != 0) == (reference.image[0] != 0)) {
            return {};
        }
        return fail([&](OxaErrorStream& s) {
            s << "Fields of union type not binary compatible. First byte of field ";
            s.append_quoted(item.name) << " is 0x" << ZuvoSrv::byte_to_hex(now[0])
                                       << " which isn't compatible with the boolean value "
                                       << (reference.image[0] != 0 ? 1 : 0);
        });
    // A NaN reference falls through to the test below.
    case UnionReference::NaN: break;
    }
    // The bytes now at the union's start must read as NaN at the reference's width. With fewer
    // bytes available than that width, the member is refused.
    if (reads_as_nan(now, available, reference.width)) {
        return {};
    }
    return fail([&](OxaErrorStream& s) {
        s << "Fields of union type not binary compatible. Expected binary equivalent of NaN for value of field ";
        s.append_quoted(item.name);
    });
}

} // namespace

// The type source is used as given. If it is null, or the runtime is null, has_context is false
// and every lookup that needs types is refused.
OxaValueWriter::OxaValueWriter(RuntimeConfigPtr runtime, const OxaTypeSource* types, bool allowIncomplete)
    : allowIncomplete_(allowIncomplete), runtime_(std::move(runtime)), types_(types)
{
}

OxaValueWriter::OxaValueWriter(RuntimeConfigPtr runtime, OxaSymbolProvider* provider, bool allowIncomplete)
    : allowIncomplete_(allowIncomplete), runtime_(std::move(runtime))
{
    // The provider's type source is built only when both provider and runtime exist; otherwise
    // types_ stays null.
    if (provider && runtime_) {
        providerTypes_.emplace(*provider, *runtime_);
        // types_ points into providerTypes_. Copying is deleted, so no copy can keep a pointer
        // into another writer's optional.
        types_ = &*providerTypes_;
    }
}

// Caches by path string. The runtime is asked again only for a different path or after write()
// cleared accessKnown_. Callers reach this only when has_context() holds, so runtime_ is not null.
const OxaValueWriter::PathAccess& OxaValueWriter::path_access(const SanitizedUniqueOxaPath& path)
{
    if (!accessKnown_ || accessPath_ != path.str()) {
        access_.hidden = runtime_->is_hidden(path);
        access_.readOnly = runtime_->is_read_only(path);
        accessPath_ = path.str();
        accessKnown_ = true;
    }
    return access_;
}

OxaError OxaValueWriter::hidden_error(const SanitizedUniqueOxaPath& path) const
{
    OxaErrorStream s(HMI_OXA_E_SYMBOL_HIDDEN, path.str());
    s << "Symbol is hidden";
    if (!runtime_ || !runtime_->settings().is_whitelist_mode()) {
        s << " or not whitelisted";
    }
    return s.to_error();
}

OxaError OxaValueWriter::read_only_error(const SanitizedUniqueOxaPath& path) const
{
    OxaErrorStream s(HMI_OXA_E_READONLY, path.str());
    s << "Symbol is ready-only";
    return s.to_error();
}

// Entry for one symbol: sets up the walk state, runs write_value on the swapped-in buffer and
// swaps it back.
OxaError OxaValueWriter::write(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value,
                               std::vector<std::uint8_t>& buffer, std::uint64_t offset,
                               const SymbolAttributes& attributes, std::uint32_t bitIndex, std::uint64_t expectedSize)
{
    // The path sets may change between writes.
    accessKnown_ = false;
    // A hidden symbol is refused before any byte is touched or any size is checked.
    if (has_context() && path_access(path).hidden) {
        return hidden_error(path);
    }
    // bitIndex is the position inside the first byte, so only 0 to 7 are accepted.
    if (bitIndex > 7) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Bit index " << bitIndex << " is not within a byte";
        return s.to_error();
    }
    // The symbol's attributes first, then the datatype's: a border or encoding of the datatype wins.
    const SymbolAttributes combined = concat_symbol_attributes(datatype.attributes, attributes);
    // offset_ moves as values are stored. extentEnd_ starts at offset, which leaves an extent of
    // zero bytes until check_size sets the real end.
    offset_ = offset;
    bitIndex_ = bitIndex;
    extentEnd_ = offset;
    // The walk writes into buffer_. Swapping moves the caller's bytes in without copying, and the
    // swap back on the next line returns them on success and on failure alike.
    buffer_.swap(buffer);
    OxaError result = write_value(path, datatype, 0, value, combined, false, 0, expectedSize);
    buffer_.swap(buffer);
    return result;
}

OxaError OxaValueWriter::write(const UniqueOxaPath& path, const Datatype& datatype, const Value& value,
                               std::vector<std::uint8_t>& buffer, std::uint64_t offset,
                               const SymbolAttributes& attributes)
{
    // The walk and its refusals use the sanitized path. with_error_path_moved then renames a
    // refusal's path from the sanitized form back to the path as given.
    const SanitizedUniqueOxaPath sanitized(path);
    return with_error_path_moved(write(sanitized, datatype, value, buffer, offset, attributes), sanitized.str(),
                                 path.str());
}

// Only the top value (level 0, including its resolved dereferenced type) is sized here. Nested
// values are bounded by the extent that this sets.
OxaError OxaValueWriter::check_size(const Datatype& datatype, std::uint64_t level, std::uint64_t expectedSize)
{
    if (level != 0) {
        return {};
    }
    // The size is taken as a signed 32-bit number. A size whose low 32 bits have the top bit set
    // reads as negative and is refused.
    const auto size = static_cast<std::int32_t>(datatype.size);
    if (size < 0 || static_cast<std::uint64_t>(size) > ValueLimit::kMaxImageSize) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA);
        s << "Type ";
        s.append_quoted(datatype.name) << " has size " << size << ", outside 0 to " << ValueLimit::kMaxImageSize;
        return s.to_error();
    }
    const std::uint64_t bytes = bit_size_to_bytes(datatype.propertyFlags, datatype.size);
    // The limit is compared by subtraction, so offset_ + bytes is never formed before it is known
    // to stay within kMaxBufferSize.
    if (offset_ > ValueLimit::kMaxBufferSize - bytes) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA);
        s << "Type ";
        s.append_quoted(datatype.name) << " at offset " << offset_ << " reaches past the limit of "
                                       << ValueLimit::kMaxBufferSize << " bytes of an image buffer";
        return s.to_error();
    }
    // With kAnySize, the buffer is resized to exactly offset_ + bytes; the bytes before the end
    // are kept. Any other expectedSize must equal datatype.size, and the buffer keeps its length.
    if (expectedSize == kAnySize) {
        buffer_.resize(offset_ + bytes);
    } else if (expectedSize != datatype.size) {
        OxaErrorStream s(HMI_OXA_E_UNEXPECTED);
        s << "Type ";
        s.append_quoted(datatype.name) << " has size " << datatype.size << " instead of " << expectedSize;
        return s.to_error();
    }
    // Every store during this write must end at or before extentEnd_.
    extentEnd_ = offset_ + bytes;
    return {};
}

OxaError OxaValueWriter::check_extent(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                      std::uint64_t n) const
{
    // offset_ <= extentEnd_ is tested first, so extentEnd_ - offset_ cannot wrap. For example,
    // with offset 10 and end 14, n = 4 fits and n = 5 is refused.
    if (offset_ <= extentEnd_ && n <= extentEnd_ - offset_ && extentEnd_ <= buffer_.size()) {
        return {};
    }
    OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
    s << "Type ";
    s.append_quoted(datatype.name) << " of " << n << " bytes at offset " << offset_
                                   << " does not fit into the image of its symbol";
    return s.to_error();
}

// The recursive step for one value: resolve dereferenced types, check sizes, extent and access,
// then dispatch by kind. level counts array elements, members and dereference markers, and is
// bounded by kMaxNesting.
OxaError OxaValueWriter::write_value(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                     std::uint32_t dimension, const Value& value, const SymbolAttributes& attributes,
                                     bool member, std::uint64_t level, std::uint64_t expectedSize)
{
    if (level > ValueLimit::kMaxNesting) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " is nested more than " << ValueLimit::kMaxNesting << " levels deep";
        return s.to_error();
    }
    if (is_dereferenced(datatype)) {
        if (!has_context()) {
            OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, path.str());
            s << "Unable to resolve the datatype ";
            s.append_quoted(datatype.name);
            return s.to_error();
        }
        ResolvedValueType resolved = types_->resolve(path, datatype);
        // The resolved path's trailing markers are added to level on re-entry. A type that
        // resolves with markers is accepted only at the top, before its resolution error is looked
        // at.
        const std::size_t markers = resolved.path.trailing_marker_count();
        if (markers != 0 && level != 0) {
            OxaErrorStream s(HMI_OXA_E_NOT_IMPLEMENTED, path.str());
            s << "Writing pointer- or reference-types inside a structured type is currently not supported";
            return s.to_error();
        }
        if (resolved.error.failed()) {
            return resolved.error;
        }
        if (!resolved.datatype) {
            OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, path.str());
            s << "Unable to resolve the datatype ";
            s.append_quoted(datatype.name);
            return s.to_error();
        }
        // At level 0 the resolved type is sized and the buffer extended for it. At deeper levels
        // check_size returns at once.
        if (OxaError e = check_size(*resolved.datatype, level, expectedSize); e.failed()) {
            return e;
        }
        // The resolved attributes come after the caller's.
        return write_value(resolved.path, *resolved.datatype, dimension, value,
                           concat_symbol_attributes(attributes, resolved.attributes), member, level + markers,
                           expectedSize);
    }
    if (OxaError e = check_size(datatype, level, expectedSize); e.failed()) {
        return e;
    }
    // Nested types skip check_size, so a negative size is caught here.
    const auto size = static_cast<std::int32_t>(datatype.size);
    if (size < 0) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " has the negative size " << size;
        return s.to_error();
    }
    // A size-0 type is accepted only if it is flagged MayBeEmpty, or if it is structured and given
    // an empty map or struct.
    if (size == 0 && !(datatype.entryFlags & EntryFlag::MayBeEmpty) &&
        !(datatype.is_structured_kind() && (value.is(ValueType::Map) || value.is(ValueType::Struct)) &&
          value.empty())) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "No size information for type ";
        s.append_quoted(datatype.name);
        return s.to_error();
    }
    // An array's inner dimensions lie inside the extent checked for its first one.
    if (dimension == 0 || datatype.kind != ValueKind::Vector) {
        if (OxaError e = check_extent(path, datatype, bit_size_to_bytes(datatype.propertyFlags, datatype.size));
            e.failed()) {
            return e;
        }
    }
    // Access is checked for the sanitized path; elements share their array's path, so one check
    // covers all of them.
    if (has_context()) {
        const PathAccess& access = path_access(path);
        if (access.hidden) {
            return hidden_error(path);
        }
        if (access.readOnly) {
            return read_only_error(path);
        }
    }
    // A BLOB is written as raw bytes, only as a whole symbol and never as a member. The binary's
    // length must equal datatype.size exactly, so 10 bytes for a 12-byte type are refused.
    if (attributes.has_flag(SymbolAttributeFlag::Blob)) {
        if (member) {
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
            s << "Cannot write BLOB";
            return s.to_error();
        }
        // convert changes the value it is called on, so it works on a copy.
        Value bytes = value;
        if (!value.isset() || !bytes.convert(ValueType::Binary) || !bytes.is(ValueType::Binary)) {
            return not_convertible(path, value);
        }
        const std::size_t count = bytes.binary()->size();
        if (count != datatype.size) {
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
            s << "Cannot write " << count << " bytes to BLOB because type ";
            s.append_quoted(datatype.name) << " is " << datatype.size << " bytes large";
            return s.to_error();
        }
        return store_bytes(path, bytes.binary()->data(), count);
    }
    // A text of type Any becomes the kind's host type first. Integer texts stay texts: their
    // writers read them at full width and check that they are whole numbers (a conversion to
    // int would saturate or truncate them). A failed conversion leaves the scalar checks to refuse.
    if (value.is(ValueType::Any) && datatype.kind != ValueKind::Int && datatype.kind != ValueKind::Int64 &&
        datatype.kind != ValueKind::None && ZuvoSrv::is_value_type(datatype.kind)) {
        // The re-entry keeps the same level. The converted value is no longer Any, so this branch
        // is not taken again.
        Value converted = value;
        if (converted.convert(static_cast<ValueType>(datatype.kind)) && !converted.is(ValueType::Any)) {
            return write_value(path, datatype, dimension, converted, attributes, member, level, expectedSize);
        }
    }
    switch (datatype.kind) {
    case ValueKind::Vector: return write_array(path, datatype, dimension, value, attributes, level);
    case ValueKind::Map:
    case ValueKind::Struct: return write_struct(path, datatype, value, level);
    default:
        // With no extra attributes, the datatype's own attributes are passed without building a
        // combined set.
        if (attributes.empty()) {
            return write_scalar(path, datatype, value, datatype.attributes, member);
        }
        return write_scalar(path, datatype, value, concat_symbol_attributes(datatype.attributes, attributes), member);
    }
}

OxaError OxaValueWriter::write_array(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                     std::uint32_t dimension, const Value& value, const SymbolAttributes& attributes,
                                     std::uint64_t level)
{
    if (!value.is(ValueType::Vector)) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Expected array for type ";
        s.append_quoted(datatype.name);
        return s.to_error();
    }
    const auto& dimensions = datatype.array.dimensions;
    // dimension indexes the array's own dimensions, so it must be less than their count.
    if (dimension >= dimensions.size()) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " has no array dimension " << dimension;
        return s.to_error();
    }
    const std::uint64_t count = dimensions[dimension].elementCount;
    // Fewer elements than count pass this check, but a missing element is refused further on.
    if (value.size() > count) {
        // More than the array holds: nothing of it is written rather than a part.
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Array value has " << value.size() << " elements, but dimension " << dimension << " of type ";
        s.append_quoted(datatype.name) << " has " << count;
        return s.to_error();
    }
    // An outer dimension recurses once per index with dimension + 1. A missing entry is passed as
    // null, which the next level refuses as not an array. outerIndices_ records the index only
    // while that call runs.
    if (dimension + 1 < dimensions.size()) {
        for (std::uint64_t i = 0; i < count; ++i) {
            const Value* element = value.find(static_cast<std::size_t>(i));
            outerIndices_.push_back(i);
            OxaError e = write_value(path, datatype, dimension + 1, element ? *element : Value::null_value(),
                                     attributes, false, level + 1, kAnySize);
            outerIndices_.pop_back();
            if (e.failed()) {
                return e;
            }
        }
        return {};
    }
    // The refusal names the element's base type, not the array type.
    const auto noType = [&] {
        OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, path.str());
        s << "No type information for datatype ";
        s.append_quoted(datatype.array.baseType);
        return s.to_error();
    };
    if (!has_context()) {
        return noType();
    }
    DatatypePtr element = types_->datatype(path, datatype.array.baseType);
    if (!element) {
        return noType();
    }
    if (OxaError e = check_array_extent(path, datatype, *element); e.failed()) {
        return e;
    }
    if (is_unsized_string_type(*element)) {
        // As the reader lays them out: each element takes its share of the array's bytes.
        DatatypeEntry entry = element->to_entry();
        // The element size is array_element_size(datatype), narrowed to 32 bits.
        entry.size = static_cast<std::uint32_t>(array_element_size(datatype));
        element = std::make_shared<const Datatype>(std::move(entry));
    }
    // Elements of the last dimension are written in order. Each store advances offset_, so element
    // i starts where element i - 1 ended.
    for (std::uint64_t i = 0; i < count; ++i) {
        const Value* item = value.find(static_cast<std::size_t>(i));
        if (item == nullptr || !item->isset()) {
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
            s << "No value given for element " << i << " of dimension " << dimension;
            return s.to_error();
        }
        // An element that is an array itself starts at its own first dimension.
        if (OxaError e = write_value(path, *element, 0, *item, attributes, false, level + 1, kAnySize); e.failed()) {
            // The walk gives the elements the array's path: the refusal names the element.
            std::string indices = path.str() + "[";
            // The last `dimension` recorded indices belong to this array's outer dimensions. For
            // example, with a 2x3 array a and a refusal at element 2 of row 1, outerIndices_ ends
            // with 1, dimension is 1, and the path becomes "a[1,2]".
            for (auto outer = outerIndices_.end() - dimension; outer != outerIndices_.end(); ++outer) {
                indices += std::to_string(*outer) + ",";
            }
            return with_error_path_moved(std::move(e), path.str(), indices + std::to_string(i) + "]");
        }
    }
    return {};
}

OxaError OxaValueWriter::write_struct(const SanitizedUniqueOxaPath& path, const Datatype& datatype, const Value& value,
                                      std::uint64_t level)
{
    if (!value.is(ValueType::Map) && !value.is(ValueType::Struct)) {
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
        s << "Expected type struct";
        return s.to_error();
    }
    // A member name the type does not have would be dropped, and a null member would read as one
    // left out: refuse both before anything is written.
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Exact name match, so a name in a different case counts as unknown.
        const bool known = find_subitem_exact(datatype, it.name()) != nullptr;
        if (known && it.value().isset()) {
            continue;
        }
        // The refusal's path names the offending member.
        SanitizedUniqueOxaPath memberPath = path;
        memberPath.append_member(std::string(it.name()));
        if (known) {
            return not_convertible(memberPath, it.value());
        }
        OxaErrorStream s(HMI_OXA_E_INVALID_DATA, memberPath.str());
        s << "Type ";
        s.append_quoted(datatype.name) << " has no member ";
        s.append_quoted(std::string(it.name()));
        return s.to_error();
    }
    // Members may not store past the structure's own size. The enclosing extent is restored after
    // the last member.
    const std::uint64_t start = offset_;
    const std::uint64_t savedEnd = extentEnd_;
    extentEnd_ = start + datatype.size;
    const bool isUnion = (datatype.entryFlags & EntryFlag::Union) != 0;
    UnionReference reference;

    // Members are visited in declaration order, which for a union sets which member becomes the
    // reference.
    for (const SubItem& item : datatype.subItems) {
        SanitizedUniqueOxaPath memberPath = path;
        memberPath.append_member(item.name);
        const auto noType = [&] {
            OxaErrorStream s(HMI_OXA_E_MISSING_SYMBOL_TYPE, memberPath.str());
            s << "No type information for datatype ";
            s.append_quoted(item.typeName);
            return s.to_error();
        };
        if (!has_context()) {
            return noType();
        }
        const DatatypePtr memberType = types_->datatype(memberPath, item.typeName);
        if (!memberType) {
            return noType();
        }
        if (item.offset < 0) {
            OxaErrorStream s(HMI_OXA_E_INVALID_DATA, memberPath.str());
            s << "Member ";
            s.append_quoted(item.name) << " of type ";
            s.append_quoted(datatype.name) << " has the negative offset " << item.offset;
            return s.to_error();
        }
        // The offset of a Bits type is counted in bits. For example, 19 gives byte start + 2, bit
        // 3; other types use byte offsets with bit 0.
        const auto memberOffset = static_cast<std::uint64_t>(item.offset);
        if (memberType->propertyFlags & PropertyBit::Bits) {
            bitIndex_ = memberOffset % 8;
            offset_ = start + memberOffset / 8;
        } else {
            bitIndex_ = 0;
            offset_ = start + memberOffset;
        }
        // A member counts as given only if it is present and set.
        const Value* given = value.find(std::string_view(item.name));
        const bool isGiven = given != nullptr && given->isset();
        // Indirect members are skipped whether given or not; their bytes stay as the buffer holds
        // them.
        if (memberType->propertyFlags & PropertyBit::Indirect) {
            continue;
        }
        // A read-only member is refused only when a value is given for it. Left out, it is passed
        // over untouched.
        if (has_context() && path_access(memberPath).readOnly) {
            if (isGiven) {
                return read_only_error(memberPath);
            }
            continue;
        }
        if (has_context() && path_access(memberPath).hidden) {
            // A hidden member is nobody's to write: its bytes stay as the image holds them.
            if (isGiven) {
                return hidden_error(memberPath);
            }
            continue;
        }
        // A missing member is passed over only when the writer allows incomplete writes; its bytes
        // keep what the buffer held.
        if (!isGiven) {
            if (allowIncomplete_) {
                continue;
            }
            OxaErrorStream s(HMI_OXA_E_INCOMPLETE_WRITE_NOT_ALLOWED, memberPath.str());
            s << "Incomplete write of structured types is not allowed everywhere. Subitem ";
            s.append_quoted(item.name) << " of type ";
            s.append_quoted(datatype.name) << " is missing.";
            return s.to_error();
        }
        // Before writing the next union member, the bytes that the earlier members wrote are
        // copied as the reference. The reference width must fit both the union's size and the
        // buffer.
        if (isUnion && reference.width > 0) {
            if (reference.width > datatype.size || start + reference.width > buffer_.size()) {
                OxaErrorStream s(HMI_OXA_E_INVALID_DATA, path.str());
                s << "Union type ";
                s.append_quoted(datatype.name) << " has a member wider than its image";
                return s.to_error();
            }
            reference.image.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                                   buffer_.begin() + static_cast<std::ptrdiff_t>(start + reference.width));
        }
        // A member counts as NaN only if its given value, read as a number, is a NaN double. A
        // value that does not convert to a double counts as 0, not NaN.
        double number = 0;
        const bool real = is_real(*memberType);
        if (real) {
            const Value n = given->is(ValueType::Double) ? *given : ZuvoSrv::number_from_value(*given);
            number = n.is(ValueType::Double) ? n.as_double() : 0;
        }
        const bool isNan = real && std::isnan(number);
        if (OxaError e = write_value(memberPath, *memberType, 0, *given, item.attributes, true, level + 1, kAnySize);
            e.failed()) {
            return e;
        }

        // The first member written sets no reference, so it is never compared.
        if (isUnion && !reference.image.empty()) {
            // The reference was copied from the union's first bytes, so they are in the buffer.
            if (OxaError e = check_union_member(path, datatype, item, *memberType, *given, isNan, reference,
                                                buffer_.data() + start, buffer_.size() - start);
                e.failed()) {
                return e;
            }
        }
        // The widest member so far becomes the reference, and its class is taken from that member.
        // For example, a BOOL (size 1) then an LREAL (size 8): the LREAL is checked against a
        // 1-byte Boolean reference, then the width becomes 8, with class Bytes or NaN.
        if (item.size > 0 && static_cast<std::uint64_t>(item.size) > reference.width) {
            reference.width = static_cast<std::uint64_t>(item.size);
            reference.kind = memberType->kind == ValueKind::Bool ? UnionReference::Boolean
                             : isNan                             ? UnionReference::NaN
                                                                 : UnionReference::Bytes;
        }
    }
    // After the structure, offset_ points just past its full size whatever its members wrote.
    // Array elements of structure type therefore follow one another at the type's size.
    offset_ = start + datatype.size;
    bitIndex_ = 0;
    extentEnd_ = savedEnd;
    return {};
}

bool OxaValueWriter::needs_current_image(const SanitizedUniqueOxaPath& path, const Datatype& datatype) const
{
    return needs_current_image(path, datatype, 0);
}

bool OxaValueWriter::needs_current_image(const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                                         std::uint64_t depth) const
{
    // Structures can leave members unwritten, and dereferenced types are not resolved here, so
    // both need the current bytes.
    if (datatype.is_structured_kind() || is_dereferenced(datatype)) {
        return true;
    }
    // Scalars other than arrays overwrite their whole image.
    if (datatype.kind != ValueKind::Vector) {
        return false;
    }
    // Without type information the element type is unknown: assume the worst.
    if (!has_context() || depth > ValueLimit::kMaxNesting) {
        return true;
    }
    const DatatypePtr element = types_->datatype(path, datatype.array.baseType);
    // An array needs the current image exactly when its element type does; an element type that
    // cannot be found counts as needing it.
    return !element || needs_current_image(path, *element, depth + 1);
}

} // namespace ZuvoOxa
