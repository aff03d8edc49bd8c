/*
 * Reads the index lists of symbol paths strictly and maps indices onto array dimensions in 128-bit
 * arithmetic, so bounds near the 64-bit limits neither overflow nor wrap. The same arithmetic
 * builds the out-of-range message, whose decimal text comes from to_decimal.
 */
#include "device/symbols/resolve/IndexList.h"

#include "device/symbols/paths/OxaPath.h"
#include "support/strings/IntegerParse.h"

#include <algorithm>

namespace ZuvoOxa {

namespace {

// Decimal text of a 128-bit number (bounds of a dimension may pass the 64-bit range).
std::string to_decimal(__int128 value)
{
    if (value == 0) {
        return "0";
    }
    const bool negative = value < 0;
    // Negating value + 1 first avoids overflow for the most negative value, whose magnitude has no
    // positive __int128.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
    std::string digits;
    while (magnitude != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    // Digits are collected least significant first; the sign is pushed last, so it lands in front
    // after the reverse.
    if (negative) {
        digits.push_back('-');
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

} // namespace

std::optional<std::vector<std::int64_t>> parse_strict_index_list(std::string_view text)
{
    std::vector<std::int64_t> indices;
    std::size_t position = 0;
    for (;;) {
        // One group: indices separated by "," and closed by "]".
        for (;;) {
            // Trace for "1][2": the first group ends at 1 and position moves to 2, which is "[";
            // the second group "2]" ends at 4, and position 5 is the end, giving [1, 2].
            const std::size_t end = text.find_first_of(",]", position);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            const ZuvoSrv::IntParseResult parsed = ZuvoSrv::parse_int_strict(text.substr(position, end - position));
            if (!parsed.ok) {
                return std::nullopt;
            }
            indices.push_back(parsed.value);
            position = end + 1;
            if (text[end] == ']') {
                break;
            }
        }
        // Markers after a group are skipped, and the next character must then be the end or
        // another "[".
        while (position < text.size() && is_path_marker(text[position])) {
            ++position;
        }
        if (position == text.size()) {
            return indices;
        }
        if (text[position] != '[') {
            return std::nullopt;
        }
        ++position;
    }
}

DimensionIndex map_dimension_index(const ArrayDimension& dimension, std::int64_t index, bool zeroBased)
{
    const __int128 lower = dimension.lowerBound;
    // Example: with lower bound -2 and 5 elements, zero-based index 0 maps to -2 and index 4 maps
    // to 2, while index 5 maps to 3, which is past the last element 2.
    const __int128 value = zeroBased ? lower + index : __int128{index};
    const __int128 last = lower + static_cast<__int128>(dimension.elementCount) - 1;
    DimensionIndex result;
    // A device index always fits: it lies within an int32 lower bound and an int32 user index.
    result.inRange = value >= lower && value <= last;
    // An index out of range gets device index 0 beside inRange false.
    result.deviceIndex = result.inRange ? static_cast<std::int64_t>(value) : 0;
    return result;
}

std::string index_range_message(const ArrayDimension& dimension, std::int64_t index)
{
    const __int128 lower = dimension.lowerBound;
    const __int128 count = dimension.elementCount;
    // Example: lower bound 1 and 3 elements give "[1, 4) is mapped to range [0, 3)".
    return "Array index range [" + to_decimal(lower) + ", " + to_decimal(lower + count) + ") is mapped to range [0, " +
           to_decimal(count) + "). Index " + std::to_string(index) + " is not in this range.";
}

} // namespace ZuvoOxa
