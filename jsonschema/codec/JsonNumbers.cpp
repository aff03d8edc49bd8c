#include "jsonschema/codec/JsonNumbers.h"

#include <rapidjson/internal/dtoa.h>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <system_error>

namespace ZuvoSrv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number text that decide how it converts.
struct NumberShape {
    const char* end = nullptr;
    bool negative = false;
    // Digits from the first non-zero one on, in the integer part and the fraction.
    std::int64_t significantDigits = 0;
    // The power of ten of the first non-zero digit (0 when there is none).
    std::int64_t leadingPower = 0;
    // The exponent minus the number of fraction digits: the value is the digit string times ten
    // to this power. Saturated far beyond any double's range.
    std::int64_t scale = 0;
};

NumberShape shape_of(const char* text)
{
    constexpr std::int64_t saturation = 1000000;
    NumberShape shape;
    const char* pos = text;
    shape.negative = *pos == '-';
    if (shape.negative) {
        ++pos;
    }
    std::int64_t integerDigits = 0;
    std::int64_t firstNonZero = -1;
    for (; is_digit(*pos); ++pos) {
        if (firstNonZero < 0 && *pos != '0') {
            firstNonZero = integerDigits;
        }
        if (firstNonZero >= 0) {
            ++shape.significantDigits;
        }
        ++integerDigits;
    }
    if (firstNonZero >= 0) {
        shape.leadingPower = integerDigits - 1 - firstNonZero;
    }
    std::int64_t fractionDigits = 0;
    if (*pos == '.') {
        for (++pos; is_digit(*pos); ++pos) {
            ++fractionDigits;
            if (firstNonZero < 0 && *pos != '0') {
                firstNonZero = 0;
                shape.leadingPower = -fractionDigits;
            }
            if (firstNonZero >= 0) {
                ++shape.significantDigits;
            }
        }
    }
    std::int64_t exponent = 0;
    if (*pos == 'e' || *pos == 'E') {
        ++pos;
        bool negative = false;
        if (*pos == '+' || *pos == '-') {
            negative = *pos == '-';
            ++pos;
        }
        for (; is_digit(*pos); ++pos) {
            if (exponent < saturation) {
                exponent = exponent * 10 + (*pos - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    shape.end = pos;
    shape.scale = exponent - fractionDigits;
    shape.leadingPower += exponent;
    return shape;
}

// The digits of a positive double that is the nearest double to a decimal of at most 15
// significant digits with at most 22 places after the point (0.25, 1000.5, 12.000001): such a
// decimal is the double's shortest text, since two different decimals of at most 15 digits never
// read as the same double. Writes the digits without trailing zeros, sets tenPower to the power of
// ten of the last one, and returns false for every other double.
bool short_decimal_digits(double value, char* digits, int& length, int& tenPower)
{
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr double digitLimit = 1e15;
    for (int places = 0; places <= 22; ++places) {
        const double scaled = value * powersOfTen[places];
        if (scaled >= digitLimit) {
            return false;
        }
        // Below 10^15 the conversion to an integer is exact for every whole number.
        std::uint64_t whole = static_cast<std::uint64_t>(scaled);
        if (static_cast<double>(whole) != scaled) {
            continue;
        }
        // Both operands are exact, so the division is the correctly rounded value of the decimal.
        if (static_cast<double>(whole) / powersOfTen[places] != value) {
            continue;
        }
        tenPower = -places;
        while (whole % 10 == 0) {
            whole /= 10;
            ++tenPower;
        }
        char reversed[20];
        int count = 0;
        for (; whole != 0; whole /= 10) {
            reversed[count++] = static_cast<char>('0' + whole % 10);
        }
        for (length = 0; length < count; ++length) {
            digits[length] = reversed[count - 1 - length];
        }
        return true;
    }
    return false;
}

} // namespace

double exact_json_double(double parsed, const char* text)
{
    const NumberShape shape = shape_of(text);
    // Up to 15 digits the digit string is an exact double, and so is every power of ten up to
    // 10^22: one multiplication or division of the two, which is what the reader does then, is
    // correctly rounded.
    if (shape.significantDigits <= 15 && shape.scale >= -22 && shape.scale <= 22) {
        return parsed;
    }
    double value = 0.0;
    if (std::from_chars(text, shape.end, value).ec == std::errc::result_out_of_range) {
        // Out of range lies beyond 1e308 or below 1e-323: the leading digit's power tells which.
        const double magnitude = shape.leadingPower > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        value = shape.negative ? -magnitude : magnitude;
    }
    return value;
}

char* format_json_double(double value, char* buffer)
{
    if (value == 0.0) {
        if (std::signbit(value)) {
            *buffer++ = '-';
        }
        buffer[0] = '0';
        buffer[1] = '.';
        buffer[2] = '0';
        return buffer + 3;
    }
    if (value < 0) {
        *buffer++ = '-';
        value = -value;
    }
    int length = 0;
    int tenPower = 0;
    if (short_decimal_digits(value, buffer, length, tenPower)) {
        return rapidjson::internal::Prettify(buffer, length, tenPower, 324);
    }
    // The shortest round-trip digits, as "d.ddde+x" (or "de+x" for one digit).
    char scientific[jsonDoubleTextCapacity];
    const auto written =
        std::to_chars(scientific, scientific + sizeof(scientific), value, std::chars_format::scientific);
    const char* pos = scientific;
    for (; pos < written.ptr && *pos != 'e'; ++pos) {
        if (*pos != '.') {
            buffer[length++] = *pos;
        }
    }
    int exponent = 0;
    std::from_chars(pos + 1 + (pos[1] == '+' ? 1 : 0), written.ptr, exponent);
    // Prettify lays digits and exponent out exactly as the writer's own conversion does (no
    // limit on decimal places).
    return rapidjson::internal::Prettify(buffer, length, exponent - (length - 1), 324);
}

} // namespace ZuvoSrv
