// Range-checked readings of host values as numbers.
#include "mapping/values/HostNumbers.h"

#include "text/strings/Base64.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

bool text_allowed(const Value& value, NumberText text)
{
    switch (text) {
    case NumberText::Refused: return false;
    case NumberText::AnyOnly: return value.is(ValueType::Any);
    case NumberText::StringOrAny: return value.is(ValueType::Any) || value.is(ValueType::String);
    }
    return false;
}

// The number a text holds, as the host reads number text; nothing for text that is no number.
std::optional<double> text_number(const Value& value)
{
    Value copy(value);
    if (!copy.convert(ValueType::Double) || !copy.is(ValueType::Double)) {
        return std::nullopt;
    }
    return copy.as_double();
}

// The first 8 bytes in little-endian order.
std::optional<std::uint64_t> le_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | bytes[static_cast<std::size_t>(i)];
    }
    return bits;
}

// Decimal text as a whole (an optional "-" for signed targets), or the 12-character base64 form
// of 8 little-endian bytes, which always ends in exactly one "=" and so is never decimal text.
template <class T>
std::optional<T> integer_text(std::string_view text)
{
    if (text.size() == 12 && text[11] == '=' && text[10] != '=') {
        const std::optional<std::int64_t> bits = ZuvoSrv::int64_from_base64(text);
        if (!bits) {
            return std::nullopt;
        }
        return static_cast<T>(*bits);
    }
    T out{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, out);
    if (text.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return out;
}

// High x 2^32 + Low of a {"High", "Low"} struct. High is a number within [highLow, highHigh]
// (signed for Int64, unsigned for UInt64); Low is the 32 bits of the lower half, so a host int
// may give it as a negative number.
std::optional<std::uint64_t> halves(const Value& value, std::int64_t highLow, std::int64_t highHigh)
{
    const Value* high = value.find("High");
    const Value* low = value.find("Low");
    if (!high || !low) {
        return std::nullopt;
    }
    const auto highNumber = whole_number(*high, highLow, highHigh, NumberText::Refused);
    const auto lowBits = uint32_bits(*low, NumberText::Refused);
    if (!highNumber || !lowBits) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(*highNumber) << 32) | *lowBits;
}

// A finite double with no fraction, else nothing: 1.5 is no value of an integer type.
std::optional<double> integral(double d)
{
    if (!std::isfinite(d) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return d;
}

} // namespace

std::optional<std::int64_t> whole_number(const Value& value, std::int64_t low, std::int64_t high, NumberText text)
{
    std::optional<double> real;
    switch (value.type()) {
    case ValueType::Int:
    case ValueType::Int64: {
        const std::int64_t n = value.as_int64();
        if (n < low || n > high) {
            return std::nullopt;
        }
        return n;
    }
    case ValueType::Double: real = value.as_double(); break;
    case ValueType::String:
    case ValueType::Any:
        if (!text_allowed(value, text)) {
            return std::nullopt;
        }
        real = text_number(value);
        break;
    default: return std::nullopt;
    }
    if (!real || !integral(*real)) {
        return std::nullopt;
    }
    const double whole = *real;
    if (whole < static_cast<double>(low) || whole > static_cast<double>(high)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

std::optional<std::uint32_t> uint32_bits(const Value& value, NumberText text)
{
    const auto n = whole_number(value, INT32_MIN, UINT32_MAX, text);
    if (!n) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*n);
}

std::optional<double> real_number(const Value& value)
{
    switch (value.type()) {
    case ValueType::Int:
    case ValueType::Int64:
    case ValueType::Double: return value.as_double();
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> int64_number(const Value& value)
{
    switch (value.type()) {
    case ValueType::Int:
    case ValueType::Int64: return value.as_int64();
    case ValueType::Double: {
        const auto whole = integral(value.as_double());
        if (!whole || *whole < -kTwoPow63 || *whole >= kTwoPow63) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*whole);
    }
    case ValueType::String:
    case ValueType::Any: return integer_text<std::int64_t>(value.text());
    case ValueType::Binary: {
        const ZuvoSrv::Binary* bytes = value.binary();
        if (bytes->size() != 8) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*le_bytes(bytes->bytes()));
    }
    case ValueType::Struct: {
        const auto bits = halves(value, INT32_MIN, INT32_MAX);
        if (!bits) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*bits);
    }
    default: return std::nullopt;
    }
}

std::optional<std::uint64_t> uint64_number(const Value& value)
{
    switch (value.type()) {
    case ValueType::Int:
    case ValueType::Int64: {
        const std::int64_t n = value.as_int64();
        if (n < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(n);
    }
    case ValueType::Double: {
        const auto whole = integral(value.as_double());
        if (!whole || *whole < 0.0 || *whole >= kTwoPow64) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(*whole);
    }
    case ValueType::String:
    case ValueType::Any: return integer_text<std::uint64_t>(value.text());
    case ValueType::Binary: return le_bytes(value.binary()->bytes());
    case ValueType::Struct: return halves(value, 0, UINT32_MAX);
    default: return std::nullopt;
    }
}

} // namespace ZuvoOpcUa
