// Coercion of host values to schema primitive types.
#include "support/time/SchemaCoercion.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace ZuvoSrv {

namespace {

// Only texts reach the parse below, since coerce_to_schema_type lets through null, bool, int,
// double and string alone. A bool becomes an int (true gives 1), unlike the doubles of the other
// cases.
bool coerce_to_number(Value& value)
{
    switch (value.type()) {
    case ValueType::Null: value = Value{0.0}; return true;
    case ValueType::Bool: value = Value{value.as_bool() ? 1 : 0}; return true;
    case ValueType::Int:
    case ValueType::Double: value = Value{value.as_double()}; return true;
    default: break;
    }
    // Exact, case-sensitive matches; "infinity" goes on to the stream parse.
    const std::string_view text = value.text();
    if (text == "Infinity") {
        value = Value{std::numeric_limits<double>::infinity()};
        return true;
    }
    if (text == "-Infinity") {
        value = Value{-std::numeric_limits<double>::infinity()};
        return true;
    }
    if (text == "NaN") {
        value = Value{std::numeric_limits<double>::quiet_NaN()};
        return true;
    }
    // The classic locale keeps '.' as the decimal point. The stream skips leading spaces and stops
    // at the first character that cannot continue a number: "12.5kg" gives 12.5, while "kg12"
    // returns false and leaves the value unchanged.
    std::istringstream stream{std::string{text}};
    stream.imbue(std::locale::classic());
    double number = 0;
    if (!(stream >> number) || is_nan(number)) {
        return false;
    }
    value = Value{number};
    return true;
}

bool coerce_to_boolean(Value& value)
{
    switch (value.type()) {
    case ValueType::Null: value = Value{false}; break;
    case ValueType::Int:
    case ValueType::Double: {
        // With epsilon near 2.2e-16, 1e-20 counts as zero and gives false, while 0.001 gives true.
        const double number = value.as_double();
        // NaN compares false with everything, so it becomes true.
        const bool isZero = number == 0 || std::fabs(number) <= std::numeric_limits<double>::epsilon();
        value = Value{!isZero};
        break;
    }
    // Only the empty text is false; "0" and "false" both give true. A bool is left as it is.
    case ValueType::String: value = Value{!value.text().empty()}; break;
    default: break;
    }
    return true;
}

bool coerce_to_string(Value& value)
{
    switch (value.type()) {
    case ValueType::Null: value = Value{"null"}; break;
    case ValueType::Bool: value = Value{value.as_bool() ? "true" : "false"}; break;
    case ValueType::Int:
    case ValueType::Double: {
        const double number = value.as_double();
        if (is_nan(number)) {
            value = Value{"NaN"};
        } else if (std::isinf(number)) {
            value = Value{number > 0 ? "Infinity" : "-Infinity"};
        } else {
            value.convert(ValueType::String);
        }
        break;
    }
    default: break;
    }
    return true;
}

} // namespace

bool is_nan(double value) { return std::isnan(value); }

// The type gate comes first, so a value of another type is refused for every type name, and an
// unknown type name is refused for every value.
bool coerce_to_schema_type(Value& value, const std::string& typeName)
{
    switch (value.type()) {
    case ValueType::Null:
    case ValueType::Bool:
    case ValueType::Int:
    case ValueType::Double:
    case ValueType::String: break;
    default: return false;
    }
    if (typeName == "number") {
        return coerce_to_number(value);
    }
    if (typeName == "boolean") {
        return coerce_to_boolean(value);
    }
    if (typeName == "string") {
        return coerce_to_string(value);
    }
    return false;
}

} // namespace ZuvoSrv
