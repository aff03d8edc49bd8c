/*
 * Rewrites JSON schemas held as host values in place, mostly by moving members rather than copying
 * them. Merging picks one of three shapes depending on whether the source is a reference or
 * alternative, an allOf, or a plain object. The allOf case relies on finding or creating the plain
 * entry of the list and moving members into it. The other helpers build the wrapping allOf, object
 * and $ref shapes around schemas the generator already has.
 */
#include "device/values/SchemaValueHelpers.h"

#include <utility>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

bool is_schema_object(const Value& value) { return value.is(ValueType::Map) || value.is(ValueType::Struct); }

bool has_combinator(const Value& schema)
{
    return schema.find("allOf") != nullptr || schema.find("oneOf") != nullptr || schema.find("anyOf") != nullptr;
}

Value& plain_schema_entry(Value& list)
{
    for (auto it = list.begin_vector(); it != list.end_vector(); ++it) {
        Value& entry = *it;
        if (is_schema_object(entry) && entry.find("$ref") == nullptr && !has_combinator(entry)) {
            return entry;
        }
    }
    // A non-vector list is switched to a vector so the empty struct can be appended; the returned
    // reference points into list.
    if (!list.is(ValueType::Vector)) {
        list.set_type(ValueType::Vector);
    }
    return list.append(Value(ValueType::Struct));
}

void move_members_into(Value& source, Value& target)
{
    // A target that is neither map nor struct is switched to a struct before it receives members.
    if (!is_schema_object(target)) {
        target.set_type(ValueType::Struct);
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        target.insert_or_update(it.name(), std::move(*it));
    }
    // Clearing leaves source empty instead of holding moved-from members.
    source.clear();
}

void merge_schema_into(Value& source, Value& target)
{
    // A reference or alternative cannot take target's members, so both sit side by side: target
    // {"type":"object"} and source {"$ref":"X"} give {"allOf":[{"type":"object"},{"$ref":"X"}]}.
    if (source.find("$ref") != nullptr || source.find("oneOf") != nullptr || source.find("anyOf") != nullptr) {
        Value list(ValueType::Vector);
        list.append(std::move(target));
        list.append(std::move(source));
        target = Value(ValueType::Struct);
        target.insert("allOf", std::move(list));
    } else if (Value* allOf = source.find("allOf")) {
        move_members_into(target, plain_schema_entry(*allOf));
        target = std::move(source);
    } else {
        move_members_into(source, target);
    }
}

void combine_schemas(Value& out, Value& a, Value& b)
{
    Value list(ValueType::Vector);
    list.append(std::move(a));
    list.append(std::move(b));
    out = Value(ValueType::Struct);
    out.insert("allOf", std::move(list));
}

void object_schema(Value& out, Value& members, bool withRequired)
{
    out = Value(ValueType::Struct);
    out.insert("type", Value("object"));
    if (withRequired) {
        Value required(ValueType::Vector);
        for (auto it = members.begin(); it != members.end(); ++it) {
            required.append(Value(std::string(it.name())));
        }
        out.insert("required", std::move(required));
    }
    out.insert("properties", std::move(members));
}

void wrap_combinators(Value& schema)
{
    // Non-objects and schemas without oneOf or anyOf are left as they are; an allOf alone is not
    // wrapped.
    if (!is_schema_object(schema) || (schema.find("oneOf") == nullptr && schema.find("anyOf") == nullptr)) {
        return;
    }
    Value list(ValueType::Vector);
    list.append(std::move(schema));
    schema = Value(ValueType::Struct);
    schema.insert("allOf", std::move(list));
}

Value reference_value(const std::string& text)
{
    Value out(ValueType::Struct);
    out.insert("$ref", Value(text));
    return out;
}

} // namespace ZuvoOxa
