/*
 * Parses array type texts with one position index shared by small helpers. The helpers skip
 * blanks, match fixed tokens and read bounded int32 numbers; the matching ones advance the
 * position only on success. The parser chains them over the bracketed range list, multiplying the
 * element counts against the limit as it goes.
 */
#include "device/symbols/types/ArrayTypeText.h"

#include <cstddef>
#include <string_view>

namespace ZuvoOxa {

namespace {

void skip_blanks(std::string_view text, std::size_t& pos)
{
    // Only the space character counts as a blank; a tab stops the skip and then fails the next
    // token match.
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
}

bool take(std::string_view text, std::size_t& pos, std::string_view expected)
{
    if (text.substr(pos, expected.size()) != expected) {
        return false;
    }
    pos += expected.size();
    return true;
}

// An int32 written as an optional "-" and at most 10 digits.
std::optional<std::int32_t> take_int32(std::string_view text, std::size_t& pos)
{
    const bool negative = pos < text.size() && text[pos] == '-';
    std::size_t p = pos + (negative ? 1 : 0);
    const std::size_t first = p;
    std::int64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Checked before an eleventh digit is added, so at most ten digits are read and the int64
        // value cannot overflow; a longer number is refused, not cut short.
        if (p - first == 10) {
            return std::nullopt;
        }
        value = value * 10 + (text[p] - '0');
        ++p;
    }
    // A lone "-" or no digit at all is refused, and pos stays where it was.
    if (p == first) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    // Ten digits can exceed int32, e.g. 3000000000 is refused, while "-2147483648" still passes as
    // INT32_MIN.
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    pos = p;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<ArrayInfo> parse_array_type_text(const std::string& typeText)
{
    const std::string_view text = typeText;
    std::size_t pos = 0;
    // The text must start with ARRAY at position 0, with no leading blank.
    if (!take(text, pos, "ARRAY")) {
        return std::nullopt;
    }
    skip_blanks(text, pos);
    if (!take(text, pos, "[")) {
        return std::nullopt;
    }
    ArrayInfo info;
    std::uint64_t total = 1;
    for (;;) {
        skip_blanks(text, pos);
        const std::optional<std::int32_t> lower = take_int32(text, pos);
        skip_blanks(text, pos);
        if (!lower || !take(text, pos, "..")) {
            return std::nullopt;
        }
        skip_blanks(text, pos);
        const std::optional<std::int32_t> upper = take_int32(text, pos);
        if (!upper || *upper < *lower) {
            return std::nullopt;
        }
        // Computed in int64 so that upper - lower + 1 cannot overflow: -2147483648..2147483647
        // gives 4294967296, which the limit below refuses.
        const std::uint64_t count = static_cast<std::uint64_t>(std::int64_t{*upper} - *lower + 1);
        // total and count are each at most the limit (2^26), so their product fits in 64 bits
        // before it is compared. For [1..10, -2..2] the counts are 10 and 5, and total becomes 50.
        if (count > kMaxArrayElementCount || total * count > kMaxArrayElementCount) {
            return std::nullopt;
        }
        total *= count;
        info.dimensions.push_back({*lower, count});
        skip_blanks(text, pos);
        if (take(text, pos, ",")) {
            continue;
        }
        if (take(text, pos, "]")) {
            break;
        }
        return std::nullopt;
    }
    skip_blanks(text, pos);
    // The space after OF is part of the token, so an "OF" at the end of the text or followed by
    // another character fails.
    if (!take(text, pos, "OF ")) {
        return std::nullopt;
    }
    skip_blanks(text, pos);
    if (pos >= text.size()) {
        return std::nullopt;
    }
    // The rest of the text is taken verbatim as the element type, trailing blanks included.
    info.baseType = std::string(text.substr(pos));
    info.compute_element_count();
    return info;
}

} // namespace ZuvoOxa
