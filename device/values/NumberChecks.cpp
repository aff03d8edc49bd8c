/*
 * Reads host values as integers, unsigned integers, doubles and bools without silent loss. A
 * fraction, a value out of range or an unreadable text is reported instead of being rounded or
 * wrapped. Texts are first parsed exactly, so integers beyond a double's precision keep every
 * digit, and only then read through the host's double conversion.
 */
#include "device/values/NumberChecks.h"

#include "host/api/Value.h"

#include <cmath>
#include <sstream>

namespace ZuvoOxa {

namespace {

// The stream read must succeed and use up the whole text. " 12" passes because leading whitespace
// is skipped, while "12x" and "12 " fail at peek. A value out of the type's range, such as
// "3000000000" for int32, sets fail.
template <class T>
bool is_complete_number(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    std::stringstream stream{std::string(text)};
    T value{};
    stream >> value;
    if (stream.fail()) {
        return false;
    }
    return stream.peek() == std::char_traits<char>::eof();
}

// A double without fraction, when it lies within int64.
IntegerReading integer_of_double(double d)
{
    IntegerReading r;
    r.number = d;
    // NaN counts as a fraction. Infinities pass this test and are then refused as out of range.
    if (std::isnan(d) || (std::isfinite(d) && std::trunc(d) != d)) {
        r.status = IntegerReading::Fraction;
        return r;
    }
    // 2^63 is exact as a double; every whole double below it fits int64.
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        r.status = IntegerReading::OutOfRange;
        return r;
    }
    r.status = IntegerReading::Ok;
    r.value = static_cast<std::int64_t>(d);
    return r;
}

std::string_view without_leading_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

bool is_text(const ZuvoSrv::Value& value)
{
    return value.type() == ZuvoSrv::ValueType::String || value.type() == ZuvoSrv::ValueType::Any;
}

} // namespace

bool parse_int_text(const char* text) { return is_complete_number<std::int32_t>(text); }
bool parse_real32_text(const char* text) { return is_complete_number<float>(text); }
bool parse_wide_number_text(const char* text) { return is_complete_number<double>(text); }
bool parse_int64_text(const char* text) { return is_complete_number<std::int64_t>(text); }

// Int values are taken directly, and doubles must be whole and within int64. A text is first
// parsed exactly as int64 after leading blanks; otherwise it is read as a double, so "1e3" gives
// 1000 and "1.5" a Fraction. Other types leave the reading at its defaults.
IntegerReading read_integer(const ZuvoSrv::Value& value)
{
    using ZuvoSrv::ValueType;
    IntegerReading r;
    switch (value.type()) {
    case ValueType::Int:
    case ValueType::Int64:
        r.status = IntegerReading::Ok;
        r.value = value.as_int64();
        return r;
    case ValueType::Double: return integer_of_double(value.as_double());
    case ValueType::String:
    case ValueType::Any: {
        if (const auto exact = parse_border<std::int64_t>(without_leading_blanks(value.text()))) {
            r.status = IntegerReading::Ok;
            r.value = *exact;
            return r;
        }
        if (const auto d = read_double(value)) {
            return integer_of_double(*d);
        }
        return r;
    }
    default: return r;
    }
}

// Int and text values go through the host's own conversion to a double; a failed conversion, or
// one that does not yield a double, gives none.
std::optional<double> read_double(const ZuvoSrv::Value& value)
{
    using ZuvoSrv::ValueType;
    switch (value.type()) {
    case ValueType::Double: return value.as_double();
    case ValueType::Int:
    case ValueType::Int64:
    case ValueType::String:
    case ValueType::Any: {
        ZuvoSrv::Value copy = value;
        if (!copy.convert(ValueType::Double) || copy.type() != ValueType::Double) {
            return std::nullopt;
        }
        return copy.as_double();
    }
    default: return std::nullopt;
    }
}

// A text is parsed exactly as uint64 first, so "18446744073709551615" keeps every digit.
// Everything else goes through read_integer: negative values become OutOfRange with their number,
// and whole doubles from 2^63 up to below 2^64 are accepted.
UnsignedReading read_unsigned(const ZuvoSrv::Value& value)
{
    UnsignedReading r;
    if (is_text(value)) {
        if (const auto exact = parse_border<std::uint64_t>(without_leading_blanks(value.text()))) {
            r.status = IntegerReading::Ok;
            r.value = *exact;
            return r;
        }
    }
    const IntegerReading i = read_integer(value);
    r.status = i.status;
    r.number = i.number;
    if (i.status == IntegerReading::Ok) {
        if (i.value < 0) {
            r.status = IntegerReading::OutOfRange;
            r.number = static_cast<double>(i.value);
        } else {
            r.value = static_cast<std::uint64_t>(i.value);
        }
    } else if (i.status == IntegerReading::OutOfRange && i.number >= 9223372036854775808.0 &&
               i.number < 18446744073709551616.0) {
        // Beyond int64, a whole double below 2^64 is still an unsigned number.
        r.status = IntegerReading::Ok;
        r.value = static_cast<std::uint64_t>(i.number);
    }
    return r;
}

// Numbers must be exactly 0 or 1; 2 or 0.5 give none. A bool is taken as it is.
std::optional<bool> read_exact_bool(const ZuvoSrv::Value& value)
{
    using ZuvoSrv::ValueType;
    switch (value.type()) {
    case ValueType::Bool: return value.as_bool();
    case ValueType::Int:
    case ValueType::Int64:
    case ValueType::Double: {
        const std::optional<double> d = read_double(value);
        if (d && (*d == 0 || *d == 1)) {
            return *d == 1;
        }
        return std::nullopt;
    }
    case ValueType::String:
    case ValueType::Any: {
        // The host's own reading of a text as a bool is exact: true/false in any case, 1 and 0.
        ZuvoSrv::Value copy = value;
        if (copy.convert(ValueType::Bool) && copy.type() == ValueType::Bool) {
            return copy.as_bool();
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace ZuvoOxa
