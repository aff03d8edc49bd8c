// Structures as tables of fields: each structure type lists its fields once, in wire order, in a
// StructureInfo<T> specialisation, and encode, decode and comparison walk that table (OPC UA
// Part 6, 5.2.6: a structure is its fields encoded in order). Built-in fields use
// BuiltInCodec.h; arrays are std::vector; enumerations are Int32; nested structures recurse.
#pragma once

#include "uaclient/codec/BuiltInCodec.h"

#include <cstdint>
#include <string_view>
#include <tuple>

namespace UaStack {

template <typename S, typename M>
struct FieldDesc {
    std::string_view name;
    M S::*member;
};

template <typename S, typename M>
constexpr FieldDesc<S, M> field(std::string_view name, M S::*member)
{
    return {name, member};
}

// Specialise for every structure:
//   static constexpr std::string_view name;
//   static constexpr std::uint32_t dataTypeId;        // ns=0 DataType
//   static constexpr std::uint32_t binaryEncodingId;  // ns=0 DefaultBinary encoding
//   static constexpr auto fields = std::make_tuple(field("a", &T::a), ...);
template <typename T>
struct StructureInfo;

template <typename T>
concept KnownStructure = requires
{
    StructureInfo<T>::name;
    StructureInfo<T>::dataTypeId;
    StructureInfo<T>::binaryEncodingId;
    StructureInfo<T>::fields;
};

// Shorthand for a StructureInfo specialisation of a structure whose ids in EncodingIds.h are
// OpcUaId_<Type> and OpcUaId_<Type>_Encoding_DefaultBinary. Use inside namespace UaStack.
#define UA_STRUCTURE_INFO(Type, ...)                                                               \
    template <>                                                                                    \
    struct StructureInfo<Type> {                                                                   \
        static constexpr std::string_view name = #Type;                                            \
        static constexpr std::uint32_t dataTypeId = OpcUaId_##Type;                                \
        static constexpr std::uint32_t binaryEncodingId = OpcUaId_##Type##_Encoding_DefaultBinary; \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__);                               \
    }
#define UA_FIELD(Type, member) field(#member, &Type::member)

template <KnownStructure T>
void encode(BinaryWriter& w, const T& value)
{
    std::apply([&](const auto&... f) { (encode(w, value.*(f.member)), ...); }, StructureInfo<T>::fields);
}

// Decodes into a fresh value and moves it into `value` only when every field decoded.
template <KnownStructure T>
[[nodiscard]] bool decode(BinaryReader& r, T& value)
{
    T decoded{};
    const bool ok =
        std::apply([&](const auto&... f) { return (decode(r, decoded.*(f.member)) && ...); }, StructureInfo<T>::fields);
    if (!ok) {
        return r.fail();
    }
    value = std::move(decoded);
    return true;
}

template <KnownStructure T>
[[nodiscard]] UaNodeId binary_encoding_id()
{
    return UaNodeId(StructureInfo<T>::binaryEncodingId);
}

template <KnownStructure T>
[[nodiscard]] UaNodeId data_type_id()
{
    return UaNodeId(StructureInfo<T>::dataTypeId);
}

} // namespace UaStack
