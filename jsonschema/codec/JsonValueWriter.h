// The tree layer from host values to JSON: fills a RapidJSON value from a host Value under the
// codec flags (typed wrappers, struct type members, compact forms, enumeration names).
#pragma once

#include "host/api/Value.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <cstdint>

namespace ZuvoSrv {

// Under Typed the wrapper {"type": n, "value": ...}, else value_to_json_untyped. Never fails; an
// array or object nested more than jsonMaxDepth levels deep is written as null, which a
// JsonWriteCheck around the call reports (JsonWriteDepth.h).
void value_to_json(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);

// The plain form of one value: null, booleans, numbers (NaN and the infinities as the texts
// "NaN", "Infinity", "-Infinity"), strings, arrays and objects (nested values through
// value_to_json), binary as base64, int64 as a number (base64 of its 8 little-endian bytes
// under CompactForms), times as ISO 8601 texts, events, messages and alarms as their objects;
// any other type (any included) as null.
void value_to_json_untyped(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);

// Appends the member "__StructType" holding the type (number, or name under EnumNames).
void write_struct_type(ValueType type, JsonValue& object, JsonAllocator& allocator, std::uint16_t flags);

} // namespace ZuvoSrv
