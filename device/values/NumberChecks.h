// Checks of numbers on their way into a device image: the complete-number tests for texts of
// host type Any, the LowerBorder/UpperBorder attribute checks, and the full-width integer
// reading of a host value that the integer writers range-check.
#pragma once

#include "device/symbols/types/SymbolAttributes.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace ZuvoSrv {
class Value;
}

namespace ZuvoOxa {

// Whether the whole text (after leading blanks) is one number of the type; a number outside
// the type's range, trailing characters and the empty text fail.
bool parse_int_text(const char* text);
bool parse_real32_text(const char* text);
bool parse_wide_number_text(const char* text);
bool parse_int64_text(const char* text);

// A border text read strictly as a number of type T: the whole text, an optional "+" (a "-"
// only for signed and floating-point types), no blanks. "-1" is no uint32 border.
template <class T>
std::optional<T> parse_border(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    } else {
        r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    }
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The type the borders of a value type are read as.
template <class T>
using BorderType = std::conditional_t<
    std::is_floating_point_v<T>, double,
    std::conditional_t<(sizeof(T) > 4), T, std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>>>;

// Whether the value lies within the LowerBorder and UpperBorder attributes (both inclusive).
// Each border is checked on its own: a border whose text is no number of the border type is
// ignored, the other one still applies. A NaN or an infinity lies outside any border; without
// a border it passes, as the type holds it.
template <class T>
bool check_borders(T value, const SymbolAttributes& attributes)
{
    using B = BorderType<T>;
    if (attributes.empty()) {
        return true;
    }
    std::optional<B> lower;
    std::optional<B> upper;
    if (attributes.has_flag(SymbolAttributeFlag::LowerBorder)) {
        if (const auto text = attributes.lower_border()) {
            lower = parse_border<B>(text->get());
        }
    }
    if (attributes.has_flag(SymbolAttributeFlag::UpperBorder)) {
        if (const auto text = attributes.upper_border()) {
            upper = parse_border<B>(text->get());
        }
    }
    const B v = static_cast<B>(value);
    if constexpr (std::is_floating_point_v<B>) {
        if (!std::isfinite(v)) {
            return !lower && !upper;
        }
    }
    return !(lower && v < *lower) && !(upper && v > *upper);
}

// A host value read as a whole number at full width, never saturated, wrapped or rounded:
// integers exactly, doubles without fraction, texts as a decimal integer or else a number text
// without fraction. Null, bool and every other type are no number (NotANumber), a fraction or a
// NaN is refused (Fraction): a write never invents or truncates a value.
struct IntegerReading {
    enum Status { Ok, NotANumber, OutOfRange, Fraction };
    Status status = NotANumber;
    std::int64_t value = 0;
    double number = 0; // the double that did not fit or had a fraction, for OutOfRange and Fraction
};
IntegerReading read_integer(const ZuvoSrv::Value& value);

// A host value as a double: numbers, and texts the host reads as a number; none for null, bool
// and every other type.
std::optional<double> read_double(const ZuvoSrv::Value& value);

// The unsigned 64-bit number of a host value, the whole range up to 2^64 - 1: integers from 0,
// doubles without fraction, decimal texts (exact at any size) or number texts without fraction.
// Status and number as read_integer gives them (OutOfRange for a negative number too).
struct UnsignedReading {
    IntegerReading::Status status = IntegerReading::NotANumber;
    std::uint64_t value = 0;
    double number = 0;
};
UnsignedReading read_unsigned(const ZuvoSrv::Value& value);

// The truth of a host value that holds one exactly: a bool, the numbers 0 and 1, the texts
// "true" and "false" (in any case), "1" and "0"; none for anything else.
std::optional<bool> read_exact_bool(const ZuvoSrv::Value& value);

} // namespace ZuvoOxa
