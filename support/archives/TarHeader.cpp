// Octal number fields and checksums of tar headers.
#include "support/archives/TarHeader.h"

#include <algorithm>

namespace ZuvoSrv::File {

std::uint64_t parse_octal(const char* text, std::size_t length)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != ' ') {
            // Example: "755" gives 7, then 61, then 493.
            value = (value << 3) | (static_cast<unsigned char>(text[i]) & 7U);
        }
    }
    return value;
}

bool try_parse_octal(const char* text, std::size_t length, std::uint64_t& value)
{
    std::size_t i = 0;
    while (i < length && text[i] == ' ') {
        ++i;
    }
    std::uint64_t result = 0;
    std::size_t digits = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
        // Checked before the shift, since a larger result would lose its top bits there.
        if (result > (UINT64_MAX >> 3)) {
            return false;
        }
        result = (result << 3) | static_cast<std::uint64_t>(text[i] - '0');
    }
    if (digits == 0) {
        return false;
    }
    // After the digits only spaces and NULs may follow, so "12 3" fails.
    for (; i < length; ++i) {
        if (text[i] != ' ' && text[i] != '\0') {
            return false;
        }
    }
    value = result;
    return true;
}

void write_octal(char* buffer, std::uint64_t value, std::size_t digits)
{
    for (std::size_t i = digits; i > 0; --i) {
        // Filled from the right; example: value 8 with 3 digits gives "010".
        buffer[i - 1] = static_cast<char>('0' + (value & 7U));
        value >>= 3;
    }
}

bool is_zero_block(std::span<const std::uint8_t, archiveBlockSize> block)
{
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

TarChecksums tar_header_checksums(std::span<const std::uint8_t, archiveBlockSize> block)
{
    TarChecksums sums;
    for (std::size_t i = 0; i < archiveBlockSize; ++i) {
        // Bytes of the checksum field count as spaces, so the sum does not depend on the value
        // stored there; the two sums differ only when some byte is 128 or more.
        const bool inField = i >= TarField::checksumOffset && i < TarField::checksumOffset + TarField::checksumLength;
        const std::uint8_t b = inField ? std::uint8_t{' '} : block[i];
        sums.asUnsigned += b;
        sums.asSigned += static_cast<signed char>(b);
    }
    return sums;
}

} // namespace ZuvoSrv::File
