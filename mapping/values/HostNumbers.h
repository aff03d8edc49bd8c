// Range-checked readings of host values as numbers, for the conversions to the OPC UA integer and
// floating-point types: a value that does not fit its target gives nothing instead of being cut
// to the target's bits or saturated.
#pragma once

#include "host/api/Value.h"

#include <cstdint>
#include <optional>

namespace ZuvoOpcUa {

// Whether number text (a String or Any value holding a number) is read as a number.
enum class NumberText {
    Refused,
    AnyOnly, // Any values only: text whose type the host has not settled
    StringOrAny,
};

// A whole number within [low, high] (both within +-2^53): Int and Int64 as they are, a finite
// Double without fraction, number text as the host reads it (also without fraction). A number
// with a fraction is refused, not cut.
std::optional<std::int64_t> whole_number(const ZuvoSrv::Value& value, std::int64_t low, std::int64_t high,
                                         NumberText text);

// The 32 bits of a number from -2^31 to 2^32 - 1 (negative numbers as two's complement): the
// form in which status codes travel as host ints.
std::optional<std::uint32_t> uint32_bits(const ZuvoSrv::Value& value, NumberText text);

// An Int, Int64 or Double as double (Int64 to the nearest double).
std::optional<double> real_number(const ZuvoSrv::Value& value);

// The accepted forms of a 64-bit integer: Int; Int64; a Double without fraction; decimal text
// (the whole text) or the 12-character base64 text of 8 little-endian bytes in a String or Any
// (the host program's JSON integers beyond Int64 arrive as Any text); a Binary of 8
// little-endian bytes (Int64: exactly 8; UInt64: the first 8 of 8 or more); a Struct {"High",
// "Low"} of two 32-bit halves, High x 2^32 + Low, where High is a signed 32-bit number for
// Int64 and an unsigned one for UInt64, and Low the lower 32 bits (-1 and 4294967295 alike).
// Values outside the target's range, and parts outside theirs, give nothing.
std::optional<std::int64_t> int64_number(const ZuvoSrv::Value& value);
std::optional<std::uint64_t> uint64_number(const ZuvoSrv::Value& value);

} // namespace ZuvoOpcUa
