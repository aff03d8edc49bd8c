// Binary encoding of the 25 OPC UA built-in types (OPC UA Part 6, 5.2.2), of arrays of them
// and of enumerations (Int32). Every decoder returns false on failure with the reason in
// reader.status(); the output is written only on success (its old value is otherwise kept or,
// for a partially read array, left untouched because elements are decoded into a temporary).
#pragma once

#include "uaclient/codec/BinaryReader.h"
#include "uaclient/codec/BinaryWriter.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"
#include "uaclient/types/UaExtensionObject.h"
#include "uaclient/types/UaNodeId.h"
#include "uaclient/types/UaTextTypes.h"
#include "uaclient/types/UaVariant.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace UaStack {

// DataValue encoding mask bits (OPC UA Part 6, 5.2.2.17): which fields follow the mask.
namespace DataValueMask {
inline constexpr std::uint8_t kValue = 0x01;
inline constexpr std::uint8_t kStatus = 0x02;
inline constexpr std::uint8_t kSourceTimestamp = 0x04;
inline constexpr std::uint8_t kServerTimestamp = 0x08;
inline constexpr std::uint8_t kSourcePicoseconds = 0x10;
inline constexpr std::uint8_t kServerPicoseconds = 0x20;
} // namespace DataValueMask

inline void encode(BinaryWriter& w, bool v) { w.write_boolean(v); }
inline void encode(BinaryWriter& w, std::int8_t v) { w.write_i8(v); }
inline void encode(BinaryWriter& w, std::uint8_t v) { w.write_u8(v); }
inline void encode(BinaryWriter& w, std::int16_t v) { w.write_i16(v); }
inline void encode(BinaryWriter& w, std::uint16_t v) { w.write_u16(v); }
inline void encode(BinaryWriter& w, std::int32_t v) { w.write_i32(v); }
inline void encode(BinaryWriter& w, std::uint32_t v) { w.write_u32(v); } // also StatusCode
inline void encode(BinaryWriter& w, std::int64_t v) { w.write_i64(v); }
inline void encode(BinaryWriter& w, std::uint64_t v) { w.write_u64(v); }
inline void encode(BinaryWriter& w, float v) { w.write_f32(v); }
inline void encode(BinaryWriter& w, double v) { w.write_f64(v); }
void encode(BinaryWriter& w, const UaString& v); // also XmlElement
void encode(BinaryWriter& w, const UaDateTime& v);
void encode(BinaryWriter& w, const UaGuid& v);
void encode(BinaryWriter& w, const UaByteString& v);
void encode(BinaryWriter& w, const UaNodeId& v);
void encode(BinaryWriter& w, const UaExpandedNodeId& v);
void encode(BinaryWriter& w, const UaQualifiedName& v);
void encode(BinaryWriter& w, const UaLocalizedText& v);
void encode(BinaryWriter& w, const UaExtensionObject& v);
void encode(BinaryWriter& w, const UaDataValue& v);
void encode(BinaryWriter& w, const UaVariant& v);
void encode(BinaryWriter& w, const UaDiagnosticInfo& v);

[[nodiscard]] inline bool decode(BinaryReader& r, bool& v) { return r.read_boolean(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::int8_t& v) { return r.read_i8(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::uint8_t& v) { return r.read_u8(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::int16_t& v) { return r.read_i16(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::uint16_t& v) { return r.read_u16(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::int32_t& v) { return r.read_i32(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::uint32_t& v) { return r.read_u32(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::int64_t& v) { return r.read_i64(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, std::uint64_t& v) { return r.read_u64(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, float& v) { return r.read_f32(v); }
[[nodiscard]] inline bool decode(BinaryReader& r, double& v) { return r.read_f64(v); }
[[nodiscard]] bool decode(BinaryReader& r, UaString& v);
[[nodiscard]] bool decode(BinaryReader& r, UaDateTime& v);
[[nodiscard]] bool decode(BinaryReader& r, UaGuid& v);
[[nodiscard]] bool decode(BinaryReader& r, UaByteString& v);
[[nodiscard]] bool decode(BinaryReader& r, UaNodeId& v);
[[nodiscard]] bool decode(BinaryReader& r, UaExpandedNodeId& v);
[[nodiscard]] bool decode(BinaryReader& r, UaQualifiedName& v);
[[nodiscard]] bool decode(BinaryReader& r, UaLocalizedText& v);
// A body whose encoding id names a known structure (ExtensionObjectCodec.h) is decoded into it;
// any other body, or a known one that does not decode to its exact length, stays encoded.
[[nodiscard]] bool decode(BinaryReader& r, UaExtensionObject& v);
[[nodiscard]] bool decode(BinaryReader& r, UaDataValue& v);
[[nodiscard]] bool decode(BinaryReader& r, UaVariant& v);
[[nodiscard]] bool decode(BinaryReader& r, UaDiagnosticInfo& v);

// Enumerations are encoded as Int32 (OPC UA Part 6, 5.2.4).
template <typename E>
requires std::is_enum_v<E>
void encode(BinaryWriter& w, E v) { w.write_i32(static_cast<std::int32_t>(v)); }
template <typename E>
requires std::is_enum_v<E>
[[nodiscard]] bool decode(BinaryReader& r, E& v)
{
    std::int32_t raw = 0;
    if (!r.read_i32(raw)) {
        return false;
    }
    v = static_cast<E>(raw);
    return true;
}

// Smallest encoded size of one value of T, used to reject array lengths that the remaining
// input could not hold before anything is allocated.
template <typename T>
constexpr std::size_t min_encoded_size()
{
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return std::is_enum_v<T> ? 4 : sizeof(T);
    } else if constexpr (std::is_same_v<T, UaString> || std::is_same_v<T, UaByteString>) {
        return 4;
    } else if constexpr (std::is_same_v<T, UaGuid>) {
        return 16;
    } else if constexpr (std::is_same_v<T, UaDateTime>) {
        return 8;
    } else if constexpr (std::is_same_v<T, UaNodeId> || std::is_same_v<T, UaExpandedNodeId>) {
        return 2;
    } else {
        return 1;
    }
}

// Arrays: Int32 length (-1 null, decoded as an empty vector), then the elements.
template <typename T>
void encode(BinaryWriter& w, const std::vector<T>& values)
{
    w.write_array_length(values.size());
    for (const auto& value : values) {
        encode(w, static_cast<const T&>(value));
    }
}

template <typename T>
[[nodiscard]] bool decode(BinaryReader& r, std::vector<T>& values)
{
    std::int32_t length = 0;
    if (!r.read_array_length(length, min_encoded_size<T>())) {
        return false;
    }
    std::vector<T> decoded;
    // The length is bounded by the input already; the reservation is bounded by memory too, so
    // a short message announcing many large elements cannot reserve a large block.
    constexpr std::size_t maxReserved = (std::size_t{1} << 20) / sizeof(T) + 1;
    decoded.reserve(std::min(static_cast<std::size_t>(length < 0 ? 0 : length), maxReserved));
    for (std::int32_t i = 0; i < length; ++i) {
        T element{};
        if (!decode(r, element)) {
            return false;
        }
        decoded.push_back(std::move(element));
    }
    values = std::move(decoded);
    return true;
}

} // namespace UaStack
