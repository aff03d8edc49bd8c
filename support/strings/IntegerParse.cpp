// Strict reading of decimal integers and single digits.
#include "support/strings/IntegerParse.h"

#include "support/strings/StringSplit.h"

#include <limits>
#include <stdexcept>

namespace ZuvoSrv {

IntParseResult parse_int_strict(std::string_view text)
{
    IntParseResult result;
    if (text.empty()) {
        return result;
    }
    const bool negative = text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    // Rejects a bare "-" and any negative whose digits start with '0'. The positive side has no
    // such test, so "007" reads as 7.
    if (digits.empty() || (negative && digits[0] == '0')) {
        return result;
    }
    // Range-checked accumulation: no digit run, however long, can overflow.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return result;
        }
        magnitude = magnitude * 10 + (c - '0');
        // The check runs after each digit, so magnitude stays at most 10 * limit + 9 and never
        // overflows. "2147483648" fails on its last digit, while "-2147483648" passes because the
        // negative limit is 2147483648.
        if (magnitude > limit) {
            return result;
        }
    }
    result.ok = true;
    result.value = negative ? -magnitude : magnitude;
    return result;
}

bool is_int(std::string_view text) { return parse_int_strict(text).ok; }

bool is_int_pair(std::string_view text)
{
    const auto pieces = split(text, ".", 0);
    // Each piece goes through parse_int_strict, so a piece such as "-2" is accepted and an empty
    // piece is not.
    return pieces.size() == 2 && is_int(pieces[0]) && is_int(pieces[1]);
}

int digit_value(char c)
{
    if (c < '0' || c > '9') {
        throw std::runtime_error("character is not a digit");
    }
    return c - '0';
}

} // namespace ZuvoSrv
