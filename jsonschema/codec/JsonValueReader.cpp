/*
 * Converts a parsed RapidJSON value into a host Value by recursive descent: read_json_value
 * switches on the JSON type, hands numbers to read_number, arrays to read_array, and objects to
 * read_object or, when the effective flags hold Typed, to read_typed, and each calls back into
 * read_json_value for children with an extended path. Flags pass down the tree, with
 * effective_json_flags recomputed at each level so TypedToggle can turn Typed off or on per level.
 * Under HashValues every level folds its scalars, indexes, names and finally its own type into one
 * shared accumulator. Any failure or stop request returns at once, leaving result set and partly
 * filled output.
 */
#include "jsonschema/codec/JsonValueReader.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "jsonschema/codec/JsonEnumForms.h"
#include "jsonschema/codec/JsonEventForms.h"
#include "support/random/ValueHash.h"

#include <limits>
#include <string_view>

namespace ZuvoSrv {

namespace {

bool has_flag(std::uint16_t flags, std::uint16_t bit) { return (flags & bit) != 0; }

// The int32 a double folds into the hash: truncated toward zero, 0x80000000 out of range.
std::uint32_t double_hash_bits(double d)
{
    // The bounds lie one beyond int32 on each side, so every double that truncates into int32
    // passes and the cast stays defined: -2147483648.5 gives -2147483648, 2147483647.9 gives
    // 2147483647. NaN fails both comparisons and takes 0x80000000.
    if (d > -2147483649.0 && d < 2147483648.0) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
    }
    return 0x80000000u;
}

void read_number(const JsonValue& json, Value& out, bool hashing, bool exact, std::uint32_t& hash)
{
    // The class checks run from narrowest to widest, since RapidJSON marks a number with every
    // class it fits: 5 is Int and Uint, so it stays an int; 3000000000 is not Int but is Uint, so
    // it becomes a double.
    if (json.IsInt()) {
        out.set(json.GetInt());
        if (hashing) {
            hash_combine(hash, static_cast<std::uint32_t>(json.GetInt()));
        }
    } else if (json.IsUint()) {
        // 2^31 to 2^32-1: no int32 holds it, and a double keeps it exactly.
        out.set(static_cast<double>(json.GetUint()));
        // The hash folds the unsigned bits, not double_hash_bits of the double stored.
        if (hashing) {
            hash_combine(hash, json.GetUint());
        }
    } else if (json.IsInt64()) {
        out.set(json.GetInt64());
        if (hashing) {
            hash_combine_int64(hash, static_cast<std::uint64_t>(json.GetInt64()));
        }
    } else {
        // Integers from 2^63 to 2^64-1 do not fit int64; reading their bits as a signed number
        // would turn 18446744073709551615 into -1, so they become the nearest double instead,
        // or under ExactIntegers their digits as Any text.
        double d = json.IsUint64() ? static_cast<double>(json.GetUint64()) : json.GetDouble();
        if (exact && json.IsUint64()) {
            out.set(std::to_string(json.GetUint64()));
            out.convert(ValueType::Any);
        } else {
            out.set(d);
        }
        // d is hashed in both branches, so the folded number does not depend on ExactIntegers:
        // 18446744073709551615 as a double lies beyond int32 and folds 0x80000000.
        if (hashing) {
            hash_combine(hash, double_hash_bits(d));
        }
    }
}

// The member-name rules of CheckKeys: names must be usable as symbol path members.
bool check_key(ResultPair& result, std::string_view name, const std::string& path)
{
    const char* problem = nullptr;
    // The empty test comes first because front() and back() below require a non-empty name.
    if (name.empty()) {
        result = ResultPair(HMI_E_SYNTAX, "Empty strings are not allowed as keys.");
        return false;
    }
    // The tests are ordered, so a name breaking several rules gets the first message: "a::"
    // reports consecutive colons rather than a trailing colon.
    if (name.find("::") != std::string_view::npos) {
        problem = "Keys must not contain two consecutive colon characters (";
    } else if (name.front() == ':' || name.back() == ':') {
        problem = "Keys must not start or end with a colon character (";
    } else if (name.find_first_of("[]") != std::string_view::npos) {
        problem = "Keys must not contain opening or closing square brackets (";
    }
    if (problem == nullptr) {
        return true;
    }
    // The message names the path of the containing object, not the offending member.
    result = ResultPair(HMI_E_SYNTAX, std::string(problem) + path + ").");
    return false;
}

void read_json_value(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, std::uint32_t& hash,
                     const std::string& path, const std::atomic<bool>* stop);

// Whether the caller asked the conversion to end (result then says so).
bool json_reading_stopped(ResultPair& result, const std::atomic<bool>* stop)
{
    // Checked before each array element and object member, so a stop takes effect between children
    // at any depth.
    if (stop == nullptr || !stop->load(std::memory_order_relaxed)) {
        return false;
    }
    result = ResultPair(HMI_E_SHUTDOWN, "the conversion was stopped");
    return true;
}

void read_array(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t effective, std::uint32_t& hash,
                const std::string& path, const std::atomic<bool>* stop)
{
    // With effective holding Typed and not TypedToggle, childFlags gains TypedToggle and each
    // element's effective flags lose Typed; with effective holding TypedToggle but not Typed,
    // childFlags stays as is and each element's effective flags regain Typed.
    std::uint16_t childFlags = effective;
    if (has_flag(effective, JsonCodecFlags::Typed)) {
        childFlags |= JsonCodecFlags::TypedToggle;
    }
    bool hashing = has_flag(effective, JsonCodecFlags::HashValues);
    out.set_type(ValueType::Vector);
    Vector<Value>& elements = out.as_vector();
    elements.reserve(json.Size());
    std::size_t index = 0;
    for (const JsonValue& item : json.GetArray()) {
        if (json_reading_stopped(result, stop)) {
            return;
        }
        // The index is folded before the element, so equal values at different positions hash
        // differently.
        if (hashing) {
            hash_combine(hash, static_cast<std::uint32_t>(index));
        }
        Value element;
        read_json_value(result, item, element, childFlags, hash, json_index_path(path, index), stop);
        // Elements read before the failing one stay in out; the failing one is dropped.
        if (!result.ok()) {
            return;
        }
        elements.add(std::move(element));
        ++index;
    }
}

void read_object(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, std::uint16_t effective,
                 std::uint32_t& hash, const std::string& path, const std::atomic<bool>* stop)
{
    bool hashing = has_flag(effective, JsonCodecFlags::HashValues);
    // CheckKeys is read from flags; flags and effective differ only in Typed, so either gives the
    // same answer.
    bool checkKeys = has_flag(flags, JsonCodecFlags::CheckKeys);
    out.set_type(ValueType::Struct);
    out.reserve(json.MemberCount());
    for (const auto& member : json.GetObject()) {
        if (json_reading_stopped(result, stop)) {
            return;
        }
        std::string_view name(member.name.GetString(), member.name.GetStringLength());
        if (checkKeys && !check_key(result, name, path)) {
            return;
        }
        if (hashing) {
            hash_combine_text(hash, member.name.GetString());
        }
        Value child;
        read_json_value(result, member.value, child, effective, hash, json_member_path(path, name), stop);
        if (!result.ok()) {
            return;
        }
        // A repeated name keeps its first position and takes the later value.
        out.insert(name, Value()).swap(child);
    }
}

template <class Record, class Reader>
void read_record(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, const std::string& path,
                 Reader reader)
{
    // out is set only when the form's reader succeeds; otherwise it is left as it was and result
    // holds the error.
    Record record;
    if (reader(result, json, record, flags, path)) {
        out.set(record);
    }
}

void read_typed(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t effective, const std::string& path,
                const std::atomic<bool>* stop)
{
    // "type" is looked up before "value", so an object missing both reports "type".
    auto type = json.FindMember("type");
    if (type == json.MemberEnd()) {
        result = json_error_result(HMI_E_REQUIRED_FIELD, path, "type");
        return;
    }
    auto content = json.FindMember("value");
    if (content == json.MemberEnd()) {
        result = json_error_result(HMI_E_REQUIRED_FIELD, path, "value");
        return;
    }
    ValueType valueType = ValueType::Null;
    if (!value_type_from_json(result, type->value, valueType, effective, json_member_path(path, "type"))) {
        return;
    }
    std::string contentPath = json_member_path(path, "value");
    // The record forms get the effective flags without the toggle bit.
    auto recordFlags = static_cast<std::uint16_t>(effective & ~JsonCodecFlags::TypedToggle);
    switch (valueType) {
    case ValueType::Event:
        read_record<Event>(result, content->value, out, recordFlags, contentPath, event_from_json);
        return;
    case ValueType::Message:
        read_record<Message>(result, content->value, out, recordFlags, contentPath, message_from_json);
        return;
    case ValueType::Alarm:
        read_record<Alarm>(result, content->value, out, recordFlags, contentPath, alarm_from_json);
        return;
    default: {
        // The content's own hash stays private; the caller folds only the final type.
        std::uint32_t contentHash = 0;
        // read_typed runs only when effective holds Typed, so adding TypedToggle makes the
        // content's effective flags lack Typed: the content is read as a plain value, then
        // converted to the declared type.
        read_json_value(result, content->value, out,
                        static_cast<std::uint16_t>(effective | JsonCodecFlags::TypedToggle), contentHash, contentPath,
                        stop);
        if (result.ok()) {
            out.convert(valueType);
        }
        return;
    }
    }
}

void read_json_value(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, std::uint32_t& hash,
                     const std::string& path, const std::atomic<bool>* stop)
{
    // Each level starts from a success result, so scalar cases need not set it.
    result = ResultPair();
    std::uint16_t effective = effective_json_flags(flags);
    bool hashing = has_flag(effective, JsonCodecFlags::HashValues);
    switch (json.GetType()) {
    case rapidjson::kNullType: out.set_type(ValueType::Null); break;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        out.set(json.GetBool());
        if (hashing) {
            hash_combine(hash, json.GetBool() ? 1u : 0u);
        }
        break;
    case rapidjson::kNumberType:
        read_number(json, out, hashing, has_flag(effective, JsonCodecFlags::ExactIntegers), hash);
        break;
    case rapidjson::kStringType:
        out.set(std::string_view(json.GetString(), json.GetStringLength()));
        if (hashing) {
            hash_combine_text(hash, json.GetString());
        }
        break;
    case rapidjson::kArrayType: read_array(result, json, out, effective, hash, path, stop); break;
    case rapidjson::kObjectType:
        if (has_flag(effective, JsonCodecFlags::Typed)) {
            read_typed(result, json, out, effective, path, stop);
        } else {
            read_object(result, json, out, flags, effective, hash, path, stop);
        }
        break;
    default: result = json_path_error(HMI_E_TYPE_MISMATCH, path); break;
    }
    if (!result.ok()) {
        return;
    }
    // The type is folded after any children, so a container's hash ends with its own type; for a
    // typed wrapper this final type is all the caller's hash receives.
    if (hashing) {
        hash_combine(hash, static_cast<std::uint32_t>(static_cast<int>(out.type())));
    }
}

} // namespace

void json_to_value_hashing(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags,
                           std::uint32_t& hash, const std::string& path)
{
    read_json_value(result, json, out, flags, hash, path, nullptr);
}

void json_to_value(ResultPair& result, const JsonValue& json, Value& out, std::uint16_t flags, const std::string& path,
                   const std::atomic<bool>* stop)
{
    // The accumulator starts at 0 and is discarded on return.
    std::uint32_t hash = 0;
    read_json_value(result, json, out, flags, hash, path, stop);
}

} // namespace ZuvoSrv
