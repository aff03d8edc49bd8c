// Code-point level UTF-8 reading and writing shared by the character-set conversions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvoSrv::utf8 {

// Reads one well-formed code point at pos (no over-long forms, no surrogates, nothing above
// U+10FFFF) and advances pos past it. On an invalid or truncated sequence returns false and
// advances pos by one byte, so a caller that skips bad input resynchronises on the next lead.
bool decode(std::string_view text, std::size_t& pos, char32_t& codePoint);

// Appends the UTF-8 form of a scalar value (not a surrogate, at most U+10FFFF).
void encode(char32_t codePoint, std::string& out);

} // namespace ZuvoSrv::utf8
