// The tree layer from JSON to host values: converts a parsed RapidJSON value into a host Value
// under the codec flags, optionally folding what it reads into a hash.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ZuvoSrv {

// JSON to host value, recursively. null, booleans and strings map directly; numbers by class:
// fits int32 -> int; fits uint32 -> double; fits int64 -> int64; other integers and fractions
// -> double (under ExactIntegers, integers up to 2^64-1 -> Any text of their digits). Arrays become vectors; objects structs, or with Typed the typed wrapper
// {"type": n, "value": ...} (events, messages and alarms through their forms). Under
// CheckKeys member names must be usable in symbol paths (HMI_E_SYNTAX). Under HashValues
// every value read is folded into hash.
//
// The first error ends the conversion and is left in result; what was converted before it
// stays in out. The path names the value in error texts ("" keeps nested paths empty).
void json_to_value_hashing(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags,
                           std::uint32_t& hash, const std::string& path);

// json_to_value_hashing with a private accumulator. With a stop, the conversion ends at the next
// array element or object member once *stop is set (from any thread): HMI_E_SHUTDOWN in result,
// what was converted before stays in out.
void json_to_value(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, const std::string& path,
                   const std::atomic<bool>* stop = nullptr);

// The effective flags of a value read with these flags: Typed inverted under TypedToggle.
constexpr std::uint16_t effective_json_flags(std::uint16_t flags)
{
    return (flags & JsonCodecFlags::TypedToggle) != 0 ? static_cast<std::uint16_t>(flags ^ JsonCodecFlags::Typed)
                                                      : flags;
}

} // namespace ZuvoSrv
