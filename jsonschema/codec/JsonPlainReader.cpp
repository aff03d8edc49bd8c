/*
 * Turns a parsed RapidJSON value into a host Value in one recursive pass. plain_value builds a
 * standalone value, while fill_object and fill_array reserve each container from the JSON's member
 * or element count and recurse. Array elements go through append_plain, which constructs each one
 * directly in the vector. plain_json_to_value builds into a local and swaps it into out, so out's
 * old content is replaced whole.
 */
#include "jsonschema/codec/JsonPlainReader.h"

#include <limits>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

namespace {

// The two switches, in append_plain and plain_value, must map types and numbers alike, or array
// elements would convert differently from object members and the root.
void append_plain(std::vector<Value>& items, const JsonValue& json);
Value plain_value(const JsonValue& json);

std::string_view text_of(const JsonValue& json)
{
    return std::string_view(json.GetString(), json.GetStringLength());
}

void fill_object(Value& out, const JsonValue& json)
{
    Map<Value>& members = out.as_map();
    members.reserve(json.MemberCount());
    for (const auto& member : json.GetObject()) {
        Value value = plain_value(member.value);
        auto [slot, added] = members.emplace(text_of(member.name), std::move(value));
        if (!added) {
            // A repeated name keeps its first position and takes the later value.
            slot.swap(value);
        }
    }
}

void fill_array(Value& out, const JsonValue& json)
{
    std::vector<Value>& items = out.as_vector().items();
    // Reserving the element count means no emplace_back below reallocates the vector.
    items.reserve(json.Size());
    for (const JsonValue& element : json.GetArray()) {
        append_plain(items, element);
    }
}

// Constructs the element in its final place: no temporary, no move.
void append_plain(std::vector<Value>& items, const JsonValue& json)
{
    switch (json.GetType()) {
    case rapidjson::kNullType:
        items.emplace_back();
        return;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        items.emplace_back(json.GetBool());
        return;
    case rapidjson::kNumberType:
        if (json.IsInt()) {
            items.emplace_back(json.GetInt());
        } else if (json.IsUint()) {
            items.emplace_back(static_cast<double>(json.GetUint()));
        } else if (json.IsInt64()) {
            items.emplace_back(json.GetInt64());
        } else if (json.IsUint64()) {
            // Beyond int64: the nearest double, never the bits read as a negative number.
            items.emplace_back(static_cast<double>(json.GetUint64()));
        } else {
            items.emplace_back(json.GetDouble());
        }
        return;
    case rapidjson::kStringType:
        items.emplace_back(text_of(json));
        return;
    case rapidjson::kArrayType:
        // The reference that emplace_back returns is filled in place; the recursion appends to the
        // new element's own children, not to items.
        fill_array(items.emplace_back(ValueType::Vector), json);
        return;
    case rapidjson::kObjectType:
        fill_object(items.emplace_back(ValueType::Struct), json);
        return;
    }
}

// The value built where the caller stores it (each return is a prvalue, so nothing is moved).
Value plain_value(const JsonValue& json)
{
    switch (json.GetType()) {
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return Value(json.GetBool());
    case rapidjson::kNumberType:
        // The order decides the class. 3000000000 fails IsInt but passes IsUint, so it becomes the
        // double 3e9 even though IsInt64 would also accept it. 5000000000 passes only IsInt64 and
        // IsUint64 and stays an int64, and -1 stays an int.
        if (json.IsInt()) {
            return Value(json.GetInt());
        }
        if (json.IsUint()) {
            return Value(static_cast<double>(json.GetUint()));
        }
        if (json.IsInt64()) {
            return Value(json.GetInt64());
        }
        if (json.IsUint64()) {
            return Value(static_cast<double>(json.GetUint64()));
        }
        return Value(json.GetDouble());
    case rapidjson::kStringType:
        return Value(text_of(json));
    case rapidjson::kArrayType: {
        Value array(ValueType::Vector);
        fill_array(array, json);
        return array;
    }
    case rapidjson::kObjectType: {
        Value object(ValueType::Struct);
        fill_object(object, json);
        return object;
    }
    default:
        return Value();
    }
}

} // namespace

void plain_json_to_value(const JsonValue& json, Value& out)
{
    Value value = plain_value(json);
    out.swap(value);
}

} // namespace ZuvoSrv
