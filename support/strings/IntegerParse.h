// Strict reading of decimal integers and single digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZuvoSrv {

struct IntParseResult {
    bool ok = false;
    std::int64_t value = 0; // set only when ok
};

// A 32-bit decimal integer, sign-extended: accepts a run of digits (leading zeros allowed) up
// to 2147483647, or '-' and digits without a leading zero down to -2147483648. Rejects the
// empty text, '+', white space, "-0", "-07", any other byte and every value outside the range.
IntParseResult parse_int_strict(std::string_view text);
bool is_int(std::string_view text);
// Exactly two '.'-separated pieces, both accepted by parse_int_strict ("1.2").
bool is_int_pair(std::string_view text);

// The value 0..9 of a decimal digit; throws std::runtime_error "character is not a digit".
int digit_value(char c);

} // namespace ZuvoSrv
