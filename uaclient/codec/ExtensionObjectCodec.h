// Known structures inside ExtensionObjects: wrapping a structure into an ExtensionObject,
// getting it back out, and the table of structure types the decoder turns into decoded values
// (identity tokens, Argument, EnumValueType, the DataTypeDefinitions, Range, EUInformation).
#pragma once

#include "uaclient/codec/StructureCodec.h"

#include <memory>
#include <span>

namespace UaStack {

template <KnownStructure T>
class StructureHolder final : public DecodedStructure {
public:
    explicit StructureHolder(T value) : value_(std::move(value)) {}

    [[nodiscard]] const T& value() const { return value_; }
    [[nodiscard]] std::string_view type_name() const override { return StructureInfo<T>::name; }
    [[nodiscard]] UaNodeId data_type_id() const override { return UaNodeId(StructureInfo<T>::dataTypeId); }
    [[nodiscard]] UaNodeId binary_encoding_id() const override { return UaNodeId(StructureInfo<T>::binaryEncodingId); }
    void encode_body(BinaryWriter& writer) const override { encode(writer, value_); }
    [[nodiscard]] bool equals(const DecodedStructure& other) const override
    {
        const auto* same = dynamic_cast<const StructureHolder*>(&other);
        return same != nullptr && same->value_ == value_;
    }

private:
    T value_;
};

// An ExtensionObject holding `value` as a decoded structure (encoded with its DefaultBinary id).
template <KnownStructure T>
[[nodiscard]] UaExtensionObject make_extension_object(T value)
{
    return UaExtensionObject::from_decoded(std::make_shared<const StructureHolder<T>>(std::move(value)));
}

// The structure of type T in `object`: a decoded T, or a binary body with T's encoding id that
// decodes completely. False (and `out` untouched) otherwise.
template <KnownStructure T>
[[nodiscard]] bool extension_object_to(const UaExtensionObject& object, T& out, const DecodeLimits& limits = {})
{
    if (const auto* holder = dynamic_cast<const StructureHolder<T>*>(object.decoded().get())) {
        out = holder->value();
        return true;
    }
    if (object.is_decoded() || object.encoding() != UaExtensionObject::Encoding::Binary ||
        object.encoding_type_id() != UaNodeId(StructureInfo<T>::binaryEncodingId)) {
        return false;
    }
    BinaryReader reader(object.body().bytes(), limits);
    T value{};
    if (!decode(reader, value) || reader.remaining() != 0) {
        return false;
    }
    out = std::move(value);
    return true;
}

// Decodes a binary body whose encoding id names a known structure. Null when the id is not known
// or the body does not decode to exactly its length (the caller then keeps the body encoded).
[[nodiscard]] std::shared_ptr<const DecodedStructure> decode_known_structure(const UaNodeId& encodingId,
                                                                             std::span<const std::uint8_t> body,
                                                                             const DecodeLimits& limits,
                                                                             std::uint32_t depth);

} // namespace UaStack
