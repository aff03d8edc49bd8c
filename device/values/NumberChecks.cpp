#include "device/values/NumberChecks.h"

#include "host/api/Value.h"

#include <cmath>
#include <sstream>

namespace ZuvoOxa {

namespace {

template <class T>
bool is_complete_number(const char* text)
{
    if (text == nullptr) return false;
    std::stringstream stream{std::string(text)};
    T value{};
    stream >> value;
    if (stream.fail()) return false;
    return stream.peek() == std::char_traits<char>::eof();
}

// A double truncated toward zero, when it lies within int64.
IntegerReading integer_of_double(double d)
{
    IntegerReading r;
    if (std::isnan(d)) return r;
    // 2^63 is exact as a double; every double below it truncates into int64.
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        r.status = IntegerReading::OutOfRange;
        r.number = d;
        return r;
    }
    r.status = IntegerReading::Ok;
    r.value = static_cast<std::int64_t>(d);
    return r;
}

} // namespace

bool parse_int_text(const char* text) { return is_complete_number<std::int32_t>(text); }
bool parse_real32_text(const char* text) { return is_complete_number<float>(text); }
bool parse_wide_number_text(const char* text) { return is_complete_number<double>(text); }
bool parse_int64_text(const char* text) { return is_complete_number<std::int64_t>(text); }

IntegerReading read_integer(const ZuvoSrv::Value& value)
{
    using ZuvoSrv::ValueType;
    IntegerReading r;
    switch (value.type()) {
    case ValueType::Null:
    case ValueType::Bool:
    case ValueType::Int:
    case ValueType::Int64:
        r.status = IntegerReading::Ok;
        r.value = value.as_int64();
        return r;
    case ValueType::Double: return integer_of_double(value.as_double());
    case ValueType::String:
    case ValueType::Any: {
        std::string_view text = value.text();
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        if (const auto exact = parse_border<std::int64_t>(text)) {
            r.status = IntegerReading::Ok;
            r.value = *exact;
            return r;
        }
        if (const auto d = read_double(value)) return integer_of_double(*d);
        return r;
    }
    default: {
        ZuvoSrv::Value copy = value;
        if (copy.convert(ValueType::Int64) && copy.type() == ValueType::Int64) {
            r.status = IntegerReading::Ok;
            r.value = copy.as_int64();
        }
        return r;
    }
    }
}

std::optional<double> read_double(const ZuvoSrv::Value& value)
{
    using ZuvoSrv::ValueType;
    if (value.type() == ValueType::Double) return value.as_double();
    ZuvoSrv::Value copy = value;
    if (!copy.convert(ValueType::Double) || copy.type() != ValueType::Double) return std::nullopt;
    return copy.as_double();
}

} // namespace ZuvoOxa
