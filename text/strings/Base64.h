// Base64 of RFC 4648 (standard alphabet, "=" padding): encoding, lenient and strict decoding, the
// syntax check and the base64 form of 64-bit integers. The one implementation of the project (the
// host library and the OPC UA client use it too): no dependencies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// (n + 2) / 3 * 4 characters; no bytes give the empty text.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode_range(const std::uint8_t* first, const std::uint8_t* last);

// Never fails: the empty text or a length that is not a multiple of 4 gives no bytes; a
// character outside the alphabet contributes zero bits; one or two trailing "=" shorten the
// result.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// Strict: whole groups of four alphabet characters, with one or two "=" only at the end of the
// last group (bits beyond the last byte are not checked); the empty text gives no bytes. An empty
// optional for anything else. For texts that name something (opaque NodeIds), where a lenient
// reading would name another thing.
std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

// A run of alphabet characters padded with "=" to whole groups of four, and nothing after.
// The empty text is accepted.
bool is_base64(const char* text);
// is_base64 and exactly 12 characters: the base64 form of an 8-byte value.
bool is_base64_int64(const char* text);

// The base64 form of a 64-bit integer: its 8 bytes in little-endian order, 12 characters ending
// in exactly one "=" ("AgEAAAAAAAA=" for 258), which no decimal text is.
std::string int64_to_base64(std::int64_t value);
// That form back (base64_decode_strict of 12 characters giving 8 bytes); nothing for any other
// text.
std::optional<std::int64_t> int64_from_base64(std::string_view text);

} // namespace ZuvoSrv
