// Table-driven decimal writer and the byte text tables.
#include "support/numbers/IntegerText.h"

namespace ZuvoSrv {

namespace {

// Built at compile time. For 42 the entry is {0x10, '0', '4', '2'}: 0x10 >> 4 is 1, so two digits
// are significant.
constexpr std::array<DigitGroup, 10000> make_digit_groups()
{
    std::array<DigitGroup, 10000> table{};
    for (int i = 0; i < 10000; ++i) {
        char lead = 0x00;
        if (i >= 1000) {
            lead = static_cast<char>('0' + i / 1000);
        } else if (i >= 100) {
            lead = 0x20;
        } else if (i >= 10) {
            lead = 0x10;
        }
        table[i] = {lead, static_cast<char>('0' + i / 100 % 10), static_cast<char>('0' + i / 10 % 10),
                    static_cast<char>('0' + i % 10)};
    }
    return table;
}

// Storage for the byte texts: up to four characters and the terminating NUL.
using ByteTextStorage = std::array<std::array<char, 5>, 256>;

// With asSigned, indices 128..255 become -128..-1; 200 gives -56 and the text "-56". The longest
// text, "-128", fills four chars plus the NUL.
constexpr ByteTextStorage make_byte_texts(bool asSigned)
{
    ByteTextStorage storage{};
    for (int i = 0; i < 256; ++i) {
        int value = asSigned && i >= 128 ? i - 256 : i;
        auto& text = storage[i];
        int pos = 0;
        if (value < 0) {
            text[pos++] = '-';
            value = -value;
        }
        if (value >= 100) {
            text[pos++] = static_cast<char>('0' + value / 100);
        }
        if (value >= 10) {
            text[pos++] = static_cast<char>('0' + value / 10 % 10);
        }
        text[pos++] = static_cast<char>('0' + value % 10);
        text[pos] = '\0';
    }
    return storage;
}

// Namespace-scope constants, so the pointers make_pointers takes into them stay valid for the
// whole program.
constexpr ByteTextStorage unsignedByteStorage = make_byte_texts(false);
constexpr ByteTextStorage signedByteStorage = make_byte_texts(true);

constexpr std::array<const char*, 256> make_pointers(const ByteTextStorage& storage)
{
    std::array<const char*, 256> pointers{};
    for (std::size_t i = 0; i < 256; ++i) {
        pointers[i] = storage[i].data();
    }
    return pointers;
}

template <typename T>
int count_trailing_zeros(T magnitude)
{
    int count = 0;
    // The zero check makes 0 yield 0 rather than loop forever; 1200 yields 2.
    while (magnitude != 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        ++count;
    }
    return count;
}

template <typename S>
auto magnitude_of(S value)
{
    using U = std::make_unsigned_t<S>;
    // Negating in the unsigned type gives 2147483648 for INT32_MIN, where negating the signed
    // value would overflow.
    return value < 0 ? static_cast<U>(U{0} - static_cast<U>(value)) : static_cast<U>(value);
}

} // namespace

// Constant-initialised, so the tables are ready before any dynamic initialiser runs.
constinit const std::array<DigitGroup, 10000> digitGroups = make_digit_groups();
constinit const std::array<const char*, 256> uint8Texts = make_pointers(unsignedByteStorage);
constinit const std::array<const char*, 256> int8Texts = make_pointers(signedByteStorage);

namespace detail {

std::string write_decimal(std::uint64_t magnitude, bool negative)
{
    // A 64-bit value has at most 20 digits: five groups of four.
    std::array<std::uint16_t, 5> groups{};
    int groupCount = 0;
    // do-while, so 0 still produces one group and the text "0". Groups are stored least
    // significant first.
    do {
        groups[groupCount++] = static_cast<std::uint16_t>(magnitude % 10000);
        magnitude /= 10000;
    } while (magnitude != 0);

    std::string text;
    text.reserve(static_cast<std::size_t>(groupCount) * 4 + 1);
    if (negative) {
        text.push_back('-');
    }
    const DigitGroup& first = digitGroups[groups[groupCount - 1]];
    // Only the most significant group drops its leading zeros. 12345 gives groups {2345, 1};
    // digitGroups[1] has lead 0x00, so skip is 3 and only "1" is written, then "2345".
    const int skip = 3 - (static_cast<unsigned char>(first[0]) >> 4);
    for (int i = skip; i < 4; ++i) {
        text.push_back(static_cast<char>(first[i] | 0x30));
    }
    for (int g = groupCount - 2; g >= 0; --g) {
        // Later groups are written with all four digits, leading zeros included: 10005 gives "1"
        // then "0005". OR-ing 0x30 turns the lead codes 0x00, 0x10 and 0x20 into '0'.
        for (char c : digitGroups[groups[g]]) {
            text.push_back(static_cast<char>(c | 0x30));
        }
    }
    return text;
}

} // namespace detail

std::string index_to_string(std::uint64_t value) { return detail::write_decimal(value, false); }

int digit_count(std::int8_t value)
{
    // The length of the table text is the character count: -128 gives 4.
    return static_cast<int>(std::char_traits<char>::length(int8Texts[static_cast<std::uint8_t>(value)]));
}

int digit_count(std::int32_t value)
{
    std::uint32_t magnitude = magnitude_of(value);
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    // 0 counts as one digit, and the minus sign adds one: -305 gives 4.
    return value < 0 ? digits + 1 : digits;
}

int trailing_zero_digits(std::int32_t value) { return count_trailing_zeros(magnitude_of(value)); }

int trailing_zero_digits(std::uint32_t value) { return count_trailing_zeros(value); }

int trailing_zero_digits(std::int64_t value) { return count_trailing_zeros(magnitude_of(value)); }

int trailing_zero_digits(std::uint64_t value) { return count_trailing_zeros(value); }

} // namespace ZuvoSrv
