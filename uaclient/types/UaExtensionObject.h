// UaExtensionObject: a structure carried as an OPC UA ExtensionObject, either as its encoded body
// (binary or XML, with the encoding's type id) or as a decoded structure of a known type.
#pragma once

#include "uaclient/types/UaByteString.h"
#include "uaclient/types/UaNodeId.h"

#include <memory>
#include <string_view>

namespace UaStack {

class BinaryWriter;

// A structure of a known type decoded from (or to be encoded into) an ExtensionObject body.
// Implemented by the codec for every structure it knows (see codec/ExtensionObjectCodec.h).
// Immutable once built; shared between copies of the ExtensionObject.
class DecodedStructure {
public:
    virtual ~DecodedStructure() = default;
    [[nodiscard]] virtual std::string_view type_name() const = 0;
    [[nodiscard]] virtual UaNodeId data_type_id() const = 0;
    [[nodiscard]] virtual UaNodeId binary_encoding_id() const = 0;
    // Writes the body (without type id and length).
    virtual void encode_body(BinaryWriter& writer) const = 0;
    [[nodiscard]] virtual bool equals(const DecodedStructure& other) const = 0;
};

} // namespace UaStack

class UaExtensionObject {
public:
    enum class Encoding : std::uint8_t { None = 0, Binary = 1, Xml = 2 };

    UaExtensionObject() = default;

    // GCC 12 at -O3 takes the storage of a moved-from NodeId's std::variant for uninitialized when
    // the factories below destroy their parameter; only the active member is ever read or freed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // An encoded body as received (or built) with the type id of its encoding.
    static UaExtensionObject from_binary(UaNodeId encodingId, UaByteString body)
    {
        return UaExtensionObject(std::move(encodingId), Encoding::Binary, std::move(body));
    }
    static UaExtensionObject from_xml(UaNodeId encodingId, UaByteString body)
    {
        return UaExtensionObject(std::move(encodingId), Encoding::Xml, std::move(body));
    }
    // A type id with no body (encoding byte 0); the null type id gives the empty object.
    static UaExtensionObject without_body(UaNodeId encodingId)
    {
        return UaExtensionObject(std::move(encodingId), Encoding::None, UaByteString());
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    static UaExtensionObject from_decoded(std::shared_ptr<const UaStack::DecodedStructure> decoded)
    {
        UaExtensionObject object;
        object.typeId_ = decoded->binary_encoding_id();
        object.encoding_ = Encoding::Binary;
        object.decoded_ = std::move(decoded);
        return object;
    }

    // No body and a null type id.
    [[nodiscard]] bool is_empty() const { return encoding_ == Encoding::None && typeId_.is_null(); }
    // The type id on the wire: the NodeId of the body's encoding (e.g. Argument_Encoding_DefaultBinary).
    [[nodiscard]] const UaNodeId& encoding_type_id() const { return typeId_; }
    [[nodiscard]] Encoding encoding() const { return encoding_; }
    // The encoded body; empty for a decoded structure (encode it to get its bytes).
    [[nodiscard]] const UaByteString& body() const { return body_; }
    [[nodiscard]] bool is_decoded() const { return decoded_ != nullptr; }
    [[nodiscard]] const std::shared_ptr<const UaStack::DecodedStructure>& decoded() const { return decoded_; }
    // The DataType of a decoded structure; the null NodeId while the body is not decoded.
    [[nodiscard]] UaNodeId data_type_id() const { return decoded_ ? decoded_->data_type_id() : UaNodeId(); }

    friend bool operator==(const UaExtensionObject& a, const UaExtensionObject& b)
    {
        if (a.typeId_ != b.typeId_ || a.encoding_ != b.encoding_ || a.body_ != b.body_) {
            return false;
        }
        if (!a.decoded_ || !b.decoded_) {
            return a.decoded_ == b.decoded_;
        }
        return a.decoded_->equals(*b.decoded_);
    }

private:
    UaExtensionObject(UaNodeId typeId, Encoding encoding, UaByteString body)
        : typeId_(std::move(typeId)), encoding_(encoding), body_(std::move(body))
    {
    }

    UaNodeId typeId_;
    Encoding encoding_ = Encoding::None;
    UaByteString body_;
    std::shared_ptr<const UaStack::DecodedStructure> decoded_;
};

using UaExtensionObjectArray = std::vector<UaExtensionObject>;
