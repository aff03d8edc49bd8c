// JSON forms of timestamps and timespans (ISO 8601 texts) and of binary values (base64 text).
#pragma once

#include "host/api/Binary.h"
#include "host/api/ErrorValue.h"
#include "host/api/Time.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// "YYYY-MM-DDThh:mm:ss[.fffffff]Z".
void timestamp_to_json(Timestamp value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags = 0);
// A string (else HMI_E_TYPE_MISMATCH) holding an ISO 8601 date-time (else
// HMI_E_INVALID_PARAMETER); both errors carry the path alone.
bool timestamp_from_json(ResultPair& result, const JsonValue& json, Timestamp& out, std::uint16_t flags,
                         const std::string& path);

// "[-]P[nD][T[nH][nM][s.fffS]]".
void timespan_to_json(Timespan value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags = 0);
bool timespan_from_json(ResultPair& result, const JsonValue& json, Timespan& out, std::uint16_t flags,
                        const std::string& path);

// Base64 text; no bytes give the empty string.
void binary_to_json(const Binary& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags = 0);
// A string (else HMI_E_TYPE_MISMATCH) decoded leniently as base64; the empty string gives no
// data. The codec's reader never calls it (JSON strings stay strings); it is for callers that
// know a member holds bytes.
bool binary_from_json(ResultPair& result, const JsonValue& json, Binary& out, std::uint16_t flags,
                      const std::string& path);

} // namespace ZuvoSrv
