// Shared vocabulary of the JSON codec: the flag word, the RapidJSON document types with their
// allocator sizes, the nesting limit, and the path texts and results of conversion errors.
#pragma once

#include "host/api/ErrorValue.h"
#include "jsonschema/codec/JsonHeapAllocator.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// Bits of the 16-bit flag word that the reader and the writer share.
struct JsonCodecFlags {
    // Reader: members of alarms, messages, events and sessions become required.
    static constexpr std::uint16_t RequireMembers = 0x0001;
    // Reader: an unknown name in an "endpointInfo" list is an error.
    static constexpr std::uint16_t StrictEnumNames = 0x0002;
    // Writer: enumerations and value types as names instead of numbers.
    static constexpr std::uint16_t EnumNames = 0x0004;
    // Reader: member names of objects read as structs must be usable in symbol paths.
    static constexpr std::uint16_t CheckKeys = 0x0008;
    // Writer: every map and struct starts with "__StructType" holding its value type.
    static constexpr std::uint16_t StructTypeMember = 0x0010;
    // Both: values in the typed form {"type": n, "value": ...}.
    static constexpr std::uint16_t Typed = 0x0040;
    // Reader, internal: inverts Typed for the value being read (wrapper/content alternation).
    static constexpr std::uint16_t TypedToggle = 0x0080;
    // Reader: message parameters from "params". Writer: int64 as base64 text, message
    // parameters to "params", an event's session as "sessionId".
    static constexpr std::uint16_t CompactForms = 0x0100;
    // Reader: every value read is folded into the caller's 32-bit accumulator.
    static constexpr std::uint16_t HashValues = 0x0200;
    // Reader: integers from 2^63 to 2^64-1 become Any text of their exact digits (the host
    // converts it on access) instead of the nearest double, so that no digit is lost.
    static constexpr std::uint16_t ExactIntegers = 0x0400;
};

// Every document uses a memory-pool allocator with 64 KiB chunks, so building a document does
// no per-node heap allocation, and a parse stack of initially 1,024 bytes. Their heap memory
// comes from JsonHeapAllocator: memory that cannot be had throws std::bad_alloc.
inline constexpr std::size_t jsonChunkCapacity = 65536;
// Deeper nesting of arrays and objects is refused while parsing, so that text from outside
// cannot exhaust the stack of the recursive parser and converters.
inline constexpr std::size_t jsonMaxDepth = 512;

using JsonAllocator = rapidjson::MemoryPoolAllocator<JsonHeapAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonAllocator>;

// A default-constructed document owns a pool allocator with 64 KiB chunks and a parse stack
// of 1,024 bytes.
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonAllocator, JsonHeapAllocator>;

// parent + "." + name, or "" when the parent path is empty (nested paths under an empty root
// path stay empty).
std::string json_member_path(const std::string& path, std::string_view name);
// parent + "[" + index + "]", or "" when the parent path is empty.
std::string json_index_path(const std::string& path, std::size_t index);

// The code with the member path of path and name as text; the name alone under an empty
// path; no text when both are empty.
ResultPair json_error_result(ErrorValue code, const std::string& path, std::string_view name);
// The code with the path as text, no text under an empty path.
ResultPair json_path_error(ErrorValue code, const std::string& path);

// The member's value, or a shared null value when the object lacks it (or is no object).
const JsonValue& json_member(const JsonValue& object, const char* name);

} // namespace ZuvoSrv
