// Names of host value types and the text of a host value.
#include "support/strings/ValueTypeNames.h"

namespace ZuvoSrv {

const char* value_type_name(ValueType type)
{
    // Any number that is not listed, including the null type, falls to the default case.
    switch (type) {
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Double: return "double";
    case ValueType::String: return "string";
    case ValueType::Vector: return "vector";
    case ValueType::Map: return "map";
    case ValueType::Struct: return "struct";
    case ValueType::Binary: return "binary";
    case ValueType::Int64: return "int64";
    case ValueType::DateTime: return "date-time";
    case ValueType::TimeSpan: return "timespan";
    case ValueType::Event: return "event";
    case ValueType::Message: return "message";
    case ValueType::Alarm: return "alarm";
    case ValueType::Any: return "any";
    default: return "null";
    }
}

const char* value_type_display_name(ValueType type)
{
    // Each case gives the same type as value_type_name. Only the spelling differs: capital
    // letters, and "DateTime" and "TimeSpan" without a hyphen or lower case.
    switch (type) {
    case ValueType::Bool: return "Bool";
    case ValueType::Int: return "Int";
    case ValueType::Double: return "Double";
    case ValueType::String: return "String";
    case ValueType::Vector: return "Vector";
    case ValueType::Map: return "Map";
    case ValueType::Struct: return "Struct";
    case ValueType::Binary: return "Binary";
    case ValueType::Int64: return "Int64";
    case ValueType::DateTime: return "DateTime";
    case ValueType::TimeSpan: return "TimeSpan";
    case ValueType::Event: return "Event";
    case ValueType::Message: return "Message";
    case ValueType::Alarm: return "Alarm";
    case ValueType::Any: return "Any";
    default: return "Null";
    }
}

std::string value_to_string(const Value& value)
{
    // The conversion runs on a local copy, because convert changes the value it is called on.
    Value copy = value;
    copy.convert(ValueType::String);
    // The returned std::string owns its characters, so nothing refers into the copy after the copy
    // is destroyed.
    return std::string{copy.text()};
}

} // namespace ZuvoSrv
