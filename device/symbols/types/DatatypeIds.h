// Protocol datatype ids (OxaDatatypeId) with their names, sizes and value kinds, and the
// recognition of device type names (datatype_id_from_name) with its size check.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoOxa {

using OxaDatatypeId = std::uint32_t;
// The host ValueType number that carries values of a datatype (0 none, 5 array, 6/7 structured).
using OxaValueKind = std::int32_t;

namespace DatatypeIdValue {
constexpr OxaDatatypeId Int16 = 2;
constexpr OxaDatatypeId Int32 = 3;
constexpr OxaDatatypeId Real = 4;
constexpr OxaDatatypeId LReal = 5;
constexpr OxaDatatypeId Int8 = 16;
constexpr OxaDatatypeId UInt8 = 17;
constexpr OxaDatatypeId UInt16 = 18;
constexpr OxaDatatypeId UInt32 = 19;
constexpr OxaDatatypeId Int64 = 20;
constexpr OxaDatatypeId UInt64 = 21;
constexpr OxaDatatypeId String = 30;
constexpr OxaDatatypeId WString = 31;
constexpr OxaDatatypeId Real80 = 32;
constexpr OxaDatatypeId Bit = 33;
constexpr OxaDatatypeId BigType = 65;
constexpr OxaDatatypeId Int24 = 257;
constexpr OxaDatatypeId UInt24 = 258;
constexpr OxaDatatypeId Int40 = 259;
constexpr OxaDatatypeId UInt40 = 260;
constexpr OxaDatatypeId Int48 = 261;
constexpr OxaDatatypeId UInt48 = 262;
constexpr OxaDatatypeId Int56 = 263;
constexpr OxaDatatypeId UInt56 = 264;
constexpr OxaDatatypeId Time = 0xF0B000D1;
constexpr OxaDatatypeId DateAndTime = 0xF0B000D2;
constexpr OxaDatatypeId LTime = 0xF0B000D3;
} // namespace DatatypeIdValue

namespace ValueKind {
constexpr OxaValueKind None = 0;
constexpr OxaValueKind Bool = 1;
constexpr OxaValueKind Int = 2;
constexpr OxaValueKind Double = 3;
constexpr OxaValueKind String = 4;
constexpr OxaValueKind Vector = 5;
constexpr OxaValueKind Map = 6;
constexpr OxaValueKind Struct = 7;
constexpr OxaValueKind Int64 = 9;
constexpr OxaValueKind DateTime = 10;
constexpr OxaValueKind TimeSpan = 11;
} // namespace ValueKind

std::int32_t datatype_id_size(OxaDatatypeId id);
std::string datatype_id_name(OxaDatatypeId id);
OxaValueKind datatype_id_kind(OxaDatatypeId id);
bool is_primitive_datatype_id(OxaDatatypeId id);
bool is_integer_datatype_id(OxaDatatypeId id);
bool datatype_matches_size(OxaDatatypeId id, std::uint64_t size);
OxaDatatypeId datatype_id_for_size(std::uint32_t size);
// With property bit 0x20 the size counts bits.
std::uint32_t bit_size_to_bytes(std::uint16_t propertyFlags, std::uint32_t size);

// Recognises a type name. size is the expected byte size, -1 when unknown. Returns 0 (also for
// an unknown name, which leaves kind and id alone) or 0x706 on a size mismatch or a null name.
// A found kind is not written over kind 5 (an array stays an array).
std::uint32_t datatype_id_from_name(std::int32_t size, const char* name, OxaValueKind& kind, OxaDatatypeId& id,
                                    const char* alternative = nullptr);
// For id 65 the id recognised from the name, when there is one; any other id unchanged.
OxaDatatypeId resolve_big_type_id(std::int32_t size, const char* name, OxaDatatypeId id);
// text equals name up to the first "(" of text (or "[" for STRING[ / WSTRING[).
bool type_name_equals(const char* text, const char* name);
bool is_base_type_name(const std::string& name);

} // namespace ZuvoOxa
