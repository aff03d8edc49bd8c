// UTF-8 validity test (RapidJSON's validator) and the character count of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZuvoSrv {

// Well-formed UTF-8 up to the terminating NUL: no over-long forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence. The empty text is valid.
bool is_valid_utf8(const char* text);
// The whole range, an embedded zero byte being the code point U+0000.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Bytes before the terminating NUL that are not continuation bytes (0x80-0xBF): the number of
// code points of valid UTF-8. The text is not validated.
std::size_t utf8_length(const char* text);

} // namespace ZuvoSrv
