// Base64 encoding, decoding and syntax check.
#include "text/strings/Base64.h"

#include <array>
#include <cstring>

namespace ZuvoSrv {

namespace {

// The index is the 6-bit value of a character; the array holds the 64 characters plus the
// terminating NUL.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 128 entries by character value; every character outside the alphabet decodes as 0.
constexpr std::array<std::uint8_t, 128> make_decode_table()
{
    std::array<std::uint8_t, 128> table{};
    for (std::uint8_t i = 0; i < 64; ++i) {
        // The cast keeps the index non-negative. Every other entry keeps the zero of the value
        // initialisation, so '=' reads as 0 just as 'A' does.
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    return table;
}
constexpr auto decodeTable = make_decode_table();

// A char with the high bit set becomes 128..255 after the cast. That is beyond the table, so it
// reads as 0 like any other character outside the alphabet.
std::uint32_t sextet(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 128 ? decodeTable[byte] : 0;
}

// '=' is not accepted here, so callers handle padding on their own.
bool is_alphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

// Each group of up to three bytes gives four characters, with missing bytes counted as zero. The
// padding then overwrites the characters that carry only those zero bits. For the bytes 0x4D 0x61:
// 77>>2 = 19 gives 'T', (1<<4)|(97>>4) = 22 gives 'W', (1<<2)|0 = 4 gives 'E', and 0 gives 'A'.
// One pad character then makes "TWE=". An empty range gives "".
std::string base64_encode_range(const std::uint8_t* first, const std::uint8_t* last)
{
    const std::size_t n = static_cast<std::size_t>(last - first);
    std::string text;
    text.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t b0 = first[i];
        const std::uint32_t b1 = i + 1 < n ? first[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < n ? first[i + 2] : 0;
        text.push_back(alphabet[b0 >> 2]);
        text.push_back(alphabet[(b0 & 3) << 4 | b1 >> 4]);
        text.push_back(alphabet[(b1 & 15) << 2 | b2 >> 6]);
        text.push_back(alphabet[b2 & 63]);
    }
    // A remainder n % 3 of 1 leaves two unused characters, 2 leaves one, and 0 leaves none.
    const std::size_t padding = (3 - n % 3) % 3;
    for (std::size_t i = 0; i < padding; ++i) {
        text[text.size() - 1 - i] = '=';
    }
    return text;
}

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    return base64_encode_range(bytes.data(), bytes.data() + bytes.size());
}

std::vector<std::uint8_t> base64_decode(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    // The size check above guarantees at least four characters, so both indices are valid. Only
    // these two characters count as padding.
    const std::size_t padding = (text[text.size() - 1] == '=' ? 1 : 0) + (text[text.size() - 2] == '=' ? 1 : 0);
    // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes.
    const std::size_t outputSize = text.size() / 4 * 3 - padding;
    std::vector<std::uint8_t> bytes(outputSize);
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::uint32_t bits =
            sextet(text[i]) << 18 | sextet(text[i + 1]) << 12 | sextet(text[i + 2]) << 6 | sextet(text[i + 3]);
        // The bound on out drops the bytes made only of padding bits in the last group.
        for (int shift = 16; shift >= 0 && out < outputSize; shift -= 8) {
            bytes[out++] = static_cast<std::uint8_t>(bits >> shift);
        }
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // True for the four characters of the last group, where '=' may stand only at offset 2 or
        // 3.
        const bool lastGroup = i + 4 >= text.size();
        if (text[i] == '=' && lastGroup && i % 4 >= 2) {
            ++padding;
        } else if (padding > 0 || !is_alphabet(text[i])) {
            return std::nullopt; // outside the alphabet, or data after padding
        }
    }
    return base64_decode(text);
}

bool is_base64(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    std::size_t n = 0;
    // Example: in "TWE=" the run has three characters, so the rest must be exactly "="; "TWE" with
    // nothing after fails because n % 4 is 3.
    while (is_alphabet(text[n])) {
        ++n;
    }
    const char* rest = text + n;
    switch (n % 4) {
    case 0: return std::strcmp(rest, "") == 0;
    case 3: return std::strcmp(rest, "=") == 0;
    case 2: return std::strcmp(rest, "==") == 0;
    default: return std::strcmp(rest, "===") == 0;
    }
}

// Eight bytes always encode to twelve characters.
bool is_base64_int64(const char* text) { return text != nullptr && std::strlen(text) == 12 && is_base64(text); }

std::string int64_to_base64(std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    std::uint8_t bytes[8];
    // Byte i holds bits 8i to 8i+7, least significant byte first.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return base64_encode_range(bytes, bytes + 8);
}

std::optional<std::int64_t> int64_from_base64(std::string_view text)
{
    if (text.size() != 12) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = base64_decode_strict(text);
    // Twelve strict characters can also decode to 7 bytes ("==" padding) or 9 bytes (no padding);
    // this size check refuses both.
    if (!bytes || bytes->size() != 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    // Reads the bytes from last to first, so bytes[0] ends up as the lowest byte: {2, 1, 0, ...}
    // gives 258.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | (*bytes)[static_cast<std::size_t>(i)];
    }
    return static_cast<std::int64_t>(bits);
}

} // namespace ZuvoSrv
