// Hexadecimal text of bytes.
#include "text/strings/HexText.h"

#include <stdexcept>

namespace ZuvoSrv {

namespace {

// Sixteen digits and the NUL, matching the [17] reference parameter of hex_of.
constexpr char hexDigits[] = "0123456789abcdef";
constexpr char upperHexDigits[] = "0123456789ABCDEF";

std::string hex_of(std::span<const std::uint8_t> bytes, const char (&digits)[17])
{
    std::string text;
    text.reserve(bytes.size() * 2);
    // High nibble first: 0x7F gives "7f" or "7F".
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

int nibble_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a character that is not a hexadecimal digit.
    return -1;
}

int checked_nibble(char c)
{
    const int value = nibble_value(c);
    if (value < 0) {
        throw std::runtime_error("invalid characters in hex string");
    }
    return value;
}

} // namespace

std::string byte_to_hex(std::uint8_t value) { return {hexDigits[value >> 4], hexDigits[value & 0x0F]}; }

bool hex_pair_to_byte(char high, char low, std::uint8_t& out)
{
    const int h = nibble_value(high);
    const int l = nibble_value(low);
    if (h < 0 || l < 0) {
        return false;
    }
    // 'a' and 'B' give 10 * 16 + 11 = 0xAB.
    out = static_cast<std::uint8_t>(h * 16 + l);
    return true;
}

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) { return hex_of(bytes, hexDigits); }

std::string bytes_to_upper_hex(std::span<const std::uint8_t> bytes) { return hex_of(bytes, upperHexDigits); }

std::string hex_number_text(std::uint64_t value, HexNumberForm form)
{
    // A 64-bit value has at most sixteen nibbles. The digits are stored least significant first
    // and written out in reverse below.
    char digits[16];
    int count = 0;
    // The do-while loop makes zero still give the single digit "0".
    do {
        digits[count++] = hexDigits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    std::string text = form.prefix == HexPrefix::ZeroX ? "0x" : "";
    // Example: 10 with minimumDigits 2 stores "a" with count 1, so one '0' follows "0x" and the
    // result is "0x0a". A minimum at or below count adds nothing.
    if (form.minimumDigits > count) {
        text.append(static_cast<std::size_t>(form.minimumDigits - count), '0');
    }
    while (count > 0) {
        text.push_back(digits[--count]);
    }
    return text;
}

std::vector<std::uint8_t> hex_to_bytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = checked_nibble(text[i]);
        // A missing low digit counts as zero: "abc" gives 0xAB and 0xC0.
        const int low = i + 1 < text.size() ? checked_nibble(text[i + 1]) : 0;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

} // namespace ZuvoSrv
