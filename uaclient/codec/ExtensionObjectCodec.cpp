// The table of structures that ExtensionObject bodies are decoded into.
#include "uaclient/codec/ExtensionObjectCodec.h"

#include "uaclient/codec/services/DataTypeDefinitions.h"
#include "uaclient/codec/services/SessionService.h"

namespace UaStack {
namespace {

using BodyDecoder = std::shared_ptr<const DecodedStructure> (*)(BinaryReader&);

// The function returns null both when decoding fails and when bytes remain after the structure. As
// a result, a body longer than its structure is kept encoded rather than losing its extra bytes.
template <KnownStructure T>
std::shared_ptr<const DecodedStructure> decode_body(BinaryReader& reader)
{
    T value{};
    if (!decode(reader, value) || reader.remaining() != 0) {
        return nullptr;
    }
    return std::make_shared<const StructureHolder<T>>(std::move(value));
}

// The function pairs an encoding id with the instantiation of decode_body that produces the
// matching StructureHolder.
struct KnownType {
    std::uint32_t binaryEncodingId;
    BodyDecoder decoder;
};

template <KnownStructure T>
constexpr KnownType known()
{
    return {StructureInfo<T>::binaryEncodingId, &decode_body<T>};
}

// The table is searched linearly and the first entry matching the id wins. If two entries had the
// same id, the later one would never be used.
constexpr KnownType kKnownTypes[] = {
    known<Argument>(),
    known<EnumValueType>(),
    known<EnumField>(),
    known<StructureField>(),
    known<StructureDefinition>(),
    known<EnumDefinition>(),
    known<Range>(),
    known<EUInformation>(),
    known<AnonymousIdentityToken>(),
    known<UserNameIdentityToken>(),
    known<X509IdentityToken>(),
    known<IssuedIdentityToken>(),
};

} // namespace

std::shared_ptr<const DecodedStructure> decode_known_structure(const UaNodeId& encodingId,
                                                               std::span<const std::uint8_t> body,
                                                               const DecodeLimits& limits, std::uint32_t depth)
{
    // Only numeric namespace-0 ids can match. For example, an id with namespace 2 and numeric
    // value 321 returns null, so the caller keeps that body encoded.
    if (encodingId.namespace_index() != 0 || encodingId.identifier_type() != UaNodeIdType::Numeric) {
        return nullptr;
    }
    for (const KnownType& type : kKnownTypes) {
        if (type.binaryEncodingId == encodingId.numeric()) {
            // The reader covers only the body, so remaining() measures the unread part of this
            // body. It is given the caller's limits and depth, so nested decoding continues from
            // the caller's level.
            BinaryReader reader(body, limits, depth);
            return type.decoder(reader);
        }
    }
    return nullptr;
}

} // namespace UaStack
