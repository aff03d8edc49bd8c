// Decimal text of integers: the table-driven writer (four digits per step), the stream-based
// family, and the digit-counting helpers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

namespace ZuvoSrv {

// One entry per value 0..9999: b0 b1 b2 b3. b1..b3 are the digit characters of hundreds, tens
// and ones; b0 is the thousands digit character for values >= 1000, else 0x20 (>= 100),
// 0x10 (>= 10) or 0x00, so (b0 >> 4) is the number of significant digits minus one, and
// OR-ing 0x30 into all four bytes gives the four digits with leading zeros.
using DigitGroup = std::array<char, 4>;
extern const std::array<DigitGroup, 10000> digitGroups;

// Decimal texts of every byte value: unsigned ("0".."255") and read as a signed byte
// (entries 128..255 hold "-128".."-1").
extern const std::array<const char*, 256> uint8Texts;
extern const std::array<const char*, 256> int8Texts;

namespace detail {
std::string write_decimal(std::uint64_t magnitude, bool negative);
}

template <std::signed_integral T>
std::string int_to_string(T value)
{
    if constexpr (sizeof(T) == 1) {
        return int8Texts[static_cast<std::uint8_t>(value)];
    } else {
        using U = std::make_unsigned_t<T>;
        // Negating in the unsigned type gives the right magnitude for the most negative value.
        const U magnitude = value < 0 ? static_cast<U>(U{0} - static_cast<U>(value)) : static_cast<U>(value);
        return detail::write_decimal(magnitude, value < 0);
    }
}

template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) std::string uint_to_string(T value)
{
    if constexpr (sizeof(T) == 1) {
        return uint8Texts[value];
    } else {
        return detail::write_decimal(value, false);
    }
}

// Sizes and indices; also serves 32-bit arguments.
std::string index_to_string(std::uint64_t value);

// The text a default-formatted string stream writes for T, in the classic locale. The 8-bit
// character types are written as the character itself (65 gives "A").
template <std::integral T>
std::string stream_to_string(T value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

// Number of characters of the decimal text, a minus sign included.
int digit_count(std::int8_t value);
int digit_count(std::int32_t value);

// Number of trailing decimal zeros of the magnitude; 0 for the value 0.
int trailing_zero_digits(std::int32_t value);
int trailing_zero_digits(std::uint32_t value);
int trailing_zero_digits(std::int64_t value);
int trailing_zero_digits(std::uint64_t value);

} // namespace ZuvoSrv
