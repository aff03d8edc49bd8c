// GUID and UUID text: reading the 8-4-4-4-12 form, building a GUID from bytes, and the
// upper-case text form. The one implementation of the project (the OPC UA client's UaGuid uses
// it too): no dependencies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// The platform's 16-byte GUID record, field for field.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    bool operator==(const GUID&) const = default;
};

struct GuidParseResult {
    GUID guid; // meaningful only when ok
    bool ok = false;
};

// Which braces around the 36 characters a reading accepts.
enum class GuidBraces {
    None,         // no brace at all
    EachOptional, // an opening "{" and a closing "}", each optional on its own
    Paired,       // both braces or neither
};

// 36 characters xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx (either case), inside the braces that
// `accepted` names.
GuidParseResult parse_guid(std::string_view text, GuidBraces accepted);

// Data1..Data3 read big-endian from bytes 0..7, Data4 bytes 8..15; further bytes are ignored.
// Fewer than 16 bytes throw std::runtime_error "not enough bytes to construct a UUID".
GUID uuid_from_bytes(std::span<const std::uint8_t> bytes);

// Upper-case 8-4-4-4-12 text.
std::string uuid_to_string(const GUID& guid);

} // namespace ZuvoSrv
