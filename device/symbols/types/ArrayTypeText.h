// Strict reading of an array type text such as ARRAY [1..10, -2..2] OF INT: the dimensions with
// their lower bounds and element counts, and the element type text.
#pragma once

#include "device/symbols/records/DatatypeParts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZuvoOxa {

// Most elements one dimension, and the whole array, may have (the device moves at most 64 MiB
// in one call, so no real array comes near it).
constexpr std::uint64_t kMaxArrayElementCount = 64ull << 20;

// "ARRAY [" ranges "] OF " element type, where a range is lower..upper with two decimal int32
// numbers (an optional "-", digits only) and upper >= lower, and ranges are separated by ",".
// Blanks are allowed around the brackets, numbers and separators. None for any other text, a
// number out of range, an empty range list or element type, or more elements than the limit.
// The result's element count is computed.
std::optional<ArrayInfo> parse_array_type_text(const std::string& typeText);

} // namespace ZuvoOxa
