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
    // The shortest round-trip digits, as "d.ddde+x" (or "de+x" for one digit).
    char scientific[jsonDoubleTextCapacity];
    const auto written = std::to_chars(scientific, scientific + sizeof(scientific), value, std::chars_format::scientific);
    const char* pos = scientific;
    int length = 0;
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
