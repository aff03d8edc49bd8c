/*
 * Helpers that move content between host values. copy_values_into writes a source tree into a
 * target that already has the matching elements and members, recursing per container and using
 * same_container_kind to keep a map's members when it turns into a struct or back. copy_value
 * copies one non-container value by its type, convert_to_any turns a whole tree into any values
 * from the leaves up, and value_memory_size adds fixed amounts per type, recursively.
 */
#include "support/values/ValueCopy.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

#include <limits>

namespace ZuvoSrv {

Value number_from_value(const Value& value)
{
    // Ints are not converted here: Value(5) gives a null value, and so do "nan" or "inf", because
    // the text comparison is exact.
    if (value.type() == ValueType::Double) {
        return value;
    }
    if (value.type() == ValueType::String) {
        std::string_view text = value.text();
        if (text == "NaN") {
            return Value(std::numeric_limits<double>::quiet_NaN());
        }
        if (text == "Infinity") {
            return Value(std::numeric_limits<double>::infinity());
        }
        if (text == "-Infinity") {
            return Value(-std::numeric_limits<double>::infinity());
        }
    }
    return Value();
}

ErrorValue copy_values_into(const Value& source, Value& target)
{
    switch (source.type()) {
    case ValueType::Vector: {
        if (target.type() != ValueType::Vector) {
            target.set_type(ValueType::Vector);
        }
        size_t index = 0;
        for (auto it = source.begin_vector(); it != source.end_vector(); ++it, ++index) {
            // Elements are looked up, never added: copying a three-element source into a
            // two-element target fails at index 2 after elements 0 and 1 were copied.
            Value* element = target.find(index);
            if (element == nullptr) {
                return HMI_E_UNEXPECTED;
            }
            ErrorValue nested = copy_values_into(*it, *element);
            if (nested != HMI_E_SUCCESS) {
                return nested;
            }
        }
        return HMI_E_SUCCESS;
    }
    case ValueType::Map:
    case ValueType::Struct: {
        // Changing between map and struct keeps the members; any other type starts empty.
        if (same_container_kind(target.type(), source.type())) {
            target.convert(source.type());
        } else {
            target.set_type(source.type());
        }
        for (auto it = source.begin(); it != source.end(); ++it) {
            Value* member = target.find(it.name_string());
            if (member == nullptr) {
                return HMI_E_UNEXPECTED;
            }
            ErrorValue nested = copy_values_into(*it, *member);
            if (nested != HMI_E_SUCCESS) {
                return nested;
            }
        }
        return HMI_E_SUCCESS;
    }
    default:
        if (target != source) {
            target = source;
        }
        return HMI_E_SUCCESS;
    }
}

void copy_value(Value& target, const Value& source)
{
    switch (source.type()) {
    case ValueType::Null: target.set_type(ValueType::Null); break;
    case ValueType::Bool: target.set(source.get<bool>()); break;
    case ValueType::Int: target.set(source.get<int>()); break;
    case ValueType::Double: target.set(source.get<double>()); break;
    case ValueType::String: target.set(source.text()); break;
    case ValueType::Binary: target.set(source.get<Binary>()); break;
    case ValueType::Int64: target.set(source.get<int64_t>()); break;
    case ValueType::DateTime: target.set(source.get<Timestamp>()); break;
    case ValueType::TimeSpan: target.set(source.get<Timespan>()); break;
    case ValueType::Event: target.set(source.as_event()); break;
    case ValueType::Message: target.set(source.as_message()); break;
    case ValueType::Alarm: target.set(source.as_alarm()); break;
    // Setting the text first and then converting keeps the target of type any rather than string.
    case ValueType::Any:
        target.set(source.text());
        target.convert(ValueType::Any);
        break;
    case ValueType::Vector:
    case ValueType::Map:
    case ValueType::Struct: break;
    }
}

bool same_container_kind(ValueType a, ValueType b)
{
    auto isMapLike = [](ValueType t) { return t == ValueType::Map || t == ValueType::Struct; };
    return a == b || (isMapLike(a) && isMapLike(b));
}

void convert_to_any(Value& value)
{
    switch (value.type()) {
    case ValueType::Vector:
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            // Members are converted before their container, so the container's own conversion sees
            // content that is already any.
            convert_to_any(*it);
        }
        break;
    case ValueType::Map:
    case ValueType::Struct:
        for (auto it = value.begin(); it != value.end(); ++it) {
            convert_to_any(*it);
        }
        break;
    default: value.convert(ValueType::String); break;
    }
    value.convert(ValueType::Any);
}

std::uint32_t value_memory_size(const Value& value)
{
    // Worked example: a struct holding two ints costs 216 + 2 × (48 + 56) = 424, the string "abc"
    // costs 59, and a vector of those two costs 176 + 424 + 59 = 659.
    std::uint32_t size = 56;
    switch (value.type()) {
    case ValueType::String: size = 56 + static_cast<std::uint32_t>(value.size()); break;
    case ValueType::Vector:
        size = 176;
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            size += value_memory_size(*it);
        }
        break;
    case ValueType::Map:
    case ValueType::Struct:
        size = 216;
        for (auto it = value.begin(); it != value.end(); ++it) {
            size += 48 + value_memory_size(*it);
        }
        break;
    // Event, message and alarm add their fixed part to the estimate of their payload or parameters
    // value, which recurses in the same way.
    case ValueType::Event: size = 192 + value_memory_size(value.as_event().payload()); break;
    case ValueType::Message: size = 176 + value_memory_size(value.as_message().parameters()); break;
    case ValueType::Alarm: size = 216 + value_memory_size(value.as_alarm().parameters()); break;
    default: break;
    }
    return size;
}

} // namespace ZuvoSrv
