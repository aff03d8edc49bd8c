// Strict reading of the index lists in symbol paths ("3", "1,2", "1][2", "1]^[2]") and the
// arithmetic that maps an index onto an array dimension without overflow.
#pragma once

#include "device/symbols/records/DatatypeParts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoOxa {

// The indices of an index element: the text after its opening "[" up to the end, made of one or
// more groups "i,j,...]" joined by "[" (dereference markers may follow a group). Each index is a
// 32-bit decimal integer as parse_int_strict reads it. None for any other text: an empty
// group, a blank, a sign other than a leading "-", a missing "]", text after the last group.
std::optional<std::vector<std::int64_t>> parse_strict_index_list(std::string_view text);

// Where an index lands in one dimension. zeroBased counts from 0 (user paths); otherwise the
// index is the device's own (from the lower bound on).
struct DimensionIndex {
    bool inRange = false;
    std::int64_t deviceIndex = 0;
};
DimensionIndex map_dimension_index(const ArrayDimension& dimension, std::int64_t index, bool zeroBased);

// "Array index range [l, l+n) is mapped to range [0, n). Index x is not in this range."
std::string index_range_message(const ArrayDimension& dimension, std::int64_t index);

} // namespace ZuvoOxa
