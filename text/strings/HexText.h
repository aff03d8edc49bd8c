// Hexadecimal text of bytes and numbers (lower-case output unless named upper, either case on
// input). The one implementation of the project: no dependencies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// Two lower-case digits, high nibble first.
std::string byte_to_hex(std::uint8_t value);
// Both characters must be hexadecimal digits of either case; out is written only on success.
bool hex_pair_to_byte(char high, char low, std::uint8_t& out);
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);
// Two upper-case digits a byte ("007FAB"), as thumbprints and opaque identifiers are shown.
std::string bytes_to_upper_hex(std::span<const std::uint8_t> bytes);
// Pairs of digits to bytes; an odd final digit is the high nibble of a last byte. Any other
// character throws std::runtime_error "invalid characters in hex string".
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);

// What stands before the digits of a number.
enum class HexPrefix {
    None,
    ZeroX, // "0x"
};
// How hex_number_text writes a number: {.prefix = HexPrefix::ZeroX, .minimumDigits = 2} gives
// "0x0a" for 10 and "0x12345" for 0x12345.
struct HexNumberForm {
    HexPrefix prefix = HexPrefix::None;
    int minimumDigits = 1; // zero-filled to at least this many digits (the prefix not counted)
};
// The number in lower-case hexadecimal digits, without leading zeros beyond the form's minimum.
std::string hex_number_text(std::uint64_t value, HexNumberForm form = {});

} // namespace ZuvoSrv
