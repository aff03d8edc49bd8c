/*
 * Converts a host Value into a RapidJSON tree, recursing through value_to_json for every element
 * and member. value_to_json adds the optional {"type", "value"} wrapper and hands off to
 * value_to_json_untyped. That function writes scalars directly and sends containers, events,
 * messages and alarms to write_nested_json only after a JsonWriteLevel on its stack admits one
 * more nesting level. Each level object lives for the whole call below it, so the thread's level
 * count always equals the current depth, and a refused level becomes null instead of a deeper
 * call. Names and string contents are copied through the allocator; fixed member names and the
 * non-finite texts are literals passed by StringRef.
 */
#include "jsonschema/codec/JsonValueWriter.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "jsonschema/codec/JsonEnumForms.h"
#include "jsonschema/codec/JsonEventForms.h"
#include "jsonschema/codec/JsonTimeForms.h"
#include "jsonschema/codec/JsonWriteDepth.h"
#include "text/strings/Base64.h"

#include <cmath>

namespace ZuvoSrv {

namespace {

void write_double(double d, JsonValue& out)
{
    if (std::isnan(d)) {
        out.SetString(rapidjson::StringRef("NaN"));
    } else if (std::isinf(d)) {
        out.SetString(d < 0 ? rapidjson::StringRef("-Infinity") : rapidjson::StringRef("Infinity"));
    } else {
        out.SetDouble(d);
    }
}

// Maps and structs share this path. The optional "__StructType" member comes first, then every
// member in the Value's iteration order, converted with the same flags. A nested struct therefore
// gets its own type member too.
void write_object(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    out.SetObject();
    bool typeMember = (flags & JsonCodecFlags::StructTypeMember) != 0;
    if (typeMember) {
        write_struct_type(value.type(), out, allocator, flags);
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& name = it.name_string();
        // The allocator-taking constructor copies the name's bytes into the tree rather than
        // referencing the Value's string.
        JsonValue key(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
        JsonValue member;
        value_to_json(*it, member, allocator, flags);
        // AddMember moves key and member into the object and does not look for an existing member
        // of the same name.
        out.AddMember(key, member, allocator);
    }
}

// Arrays, objects, events, messages and alarms, one nesting level deeper.
void write_nested_json(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    // value_to_json_untyped calls this only for the six container-like types; the default null
    // covers anything else.
    switch (value.type()) {
    case ValueType::Vector:
        out.SetArray();
        // Reserving the element count up front spares the array repeated regrowth in the
        // allocator.
        out.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
        for (auto it = value.begin_vector(); it != value.end_vector(); ++it) {
            JsonValue element;
            value_to_json(*it, element, allocator, flags);
            out.PushBack(element, allocator);
        }
        break;
    case ValueType::Map:
    case ValueType::Struct: write_object(value, out, allocator, flags); break;
    // Events, messages and alarms go to their own writers with the same flags and run inside the
    // level the caller already holds.
    case ValueType::Event: event_to_json(value.as_event(), out, allocator, flags); break;
    case ValueType::Message: message_to_json(value.as_message(), out, allocator, flags); break;
    case ValueType::Alarm: alarm_to_json(value.as_alarm(), out, allocator, flags); break;
    default: out.SetNull(); break;
    }
}

} // namespace

// The type's form, number or name, follows the flags through value_type_to_json. Calling this
// twice on one object leaves two "__StructType" members, since AddMember only appends.
void write_struct_type(ValueType type, JsonValue& object, JsonAllocator& allocator, std::uint16_t flags)
{
    JsonValue typeValue;
    value_type_to_json(type, typeValue, allocator, flags);
    object.AddMember(rapidjson::StringRef("__StructType"), typeValue, allocator);
}

// Under Typed, an Int 5 becomes {"type": <its type>, "value": 5}. Nested elements pass back
// through here, so each of them is wrapped too.
void value_to_json(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    if ((flags & JsonCodecFlags::Typed) == 0) {
        value_to_json_untyped(value, out, allocator, flags);
        return;
    }
    // The wrapper object takes no JsonWriteLevel; only the content's own containers count towards
    // the depth.
    out.SetObject();
    JsonValue type;
    value_type_to_json(value.type(), type, allocator, flags);
    JsonValue content;
    value_to_json_untyped(value, content, allocator, flags);
    out.AddMember(rapidjson::StringRef("type"), type, allocator);
    out.AddMember(rapidjson::StringRef("value"), content, allocator);
}

void value_to_json_untyped(const Value& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    const ValueType type = value.type();
    if (type == ValueType::Vector || type == ValueType::Map || type == ValueType::Struct || type == ValueType::Event ||
        type == ValueType::Message || type == ValueType::Alarm) {
        // The level is taken before recursing and released on return, so it covers the whole
        // subtree. A level beyond jsonMaxDepth writes null and records the refusal for the
        // surrounding JsonWriteCheck.
        JsonWriteLevel level;
        if (!level.allowed()) {
            out.SetNull();
            return;
        }
        write_nested_json(value, out, allocator, flags);
        return;
    }
    switch (type) {
    case ValueType::Bool: out.SetBool(value.get<bool>()); break;
    case ValueType::Int: out.SetInt(value.get<int>()); break;
    case ValueType::Double: write_double(value.get<double>(), out); break;
    case ValueType::String: {
        std::string_view text = value.text();
        out.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        break;
    }
    case ValueType::Binary: {
        // A Binary value with no bytes object is written as an empty Binary rather than
        // dereferencing null.
        const Binary* bytes = value.binary();
        binary_to_json(bytes ? *bytes : Binary(), out, allocator, flags);
        break;
    }
    case ValueType::Int64:
        // CompactForms writes an int64 as a base64 string instead of a JSON number.
        if ((flags & JsonCodecFlags::CompactForms) != 0) {
            std::string text = int64_to_base64(value.get<int64_t>());
            out.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
        } else {
            out.SetInt64(value.get<int64_t>());
        }
        break;
    case ValueType::DateTime: timestamp_to_json(value.get<Timestamp>(), out, allocator, flags); break;
    case ValueType::TimeSpan: timespan_to_json(value.get<Timespan>(), out, allocator, flags); break;
    // Types not handled above, such as Null, become JSON null.
    default: out.SetNull(); break;
    }
}

} // namespace ZuvoSrv
