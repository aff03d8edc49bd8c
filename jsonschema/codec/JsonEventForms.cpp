/*
 * Reads and writes messages, alarms, sessions and events as JSON objects. Each reader clears
 * result, checks that the JSON is an object and reads members through a MemberReader. MemberReader
 * turns a missing member into HMI_E_REQUIRED_FIELD under RequireMembers and hands nested members
 * (times, enums, sessions) to their own readers with the member's path. The first error stops the
 * read and is left in result. Message and alarm readers share message_parameters_from_json for
 * name and parameters, and localizable_tail for domain and severity. Writers mirror them;
 * CompactForms and Typed change member names and which members appear, so a text read under other
 * flags than it was written with may miss members.
 */
#include "jsonschema/codec/JsonEventForms.h"

#include "jsonschema/codec/JsonEnumForms.h"
#include "jsonschema/codec/JsonTimeForms.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueWriter.h"
#include "support/valuepaths/MemberValue.h"

namespace ZuvoSrv {

namespace {

bool has(std::uint16_t flags, std::uint16_t bit) { return (flags & bit) != 0; }

// Both reader and writer take the member name from here, so parameters written under CompactForms
// as "params" are only found again when CompactForms is set on reading.
const char* parameters_name(std::uint16_t flags)
{
    return has(flags, JsonCodecFlags::CompactForms) ? "params" : "parameters";
}

// One object being read: finds members, applies the RequireMembers rule and names the member
// in kind errors.
class MemberReader {
public:
    // Holds references to result, object and path, so it must not outlive them. It never clears
    // result: a caller resets it once, and then several readers over the same object share it.
    MemberReader(ResultPair& result, const JsonValue& object, std::uint16_t flags, const std::string& path)
        : result(result), object(object), flags(flags), path(path)
    {
    }

    // The member, or null when absent (then result holds an error under RequireMembers unless
    // the member is optional).
    const JsonValue* find(const char* name, bool optional = false)
    {
        // FindMember needs an object; every caller has passed require_object, or an earlier reader
        // that ran it, before getting here.
        auto it = object.FindMember(name);
        if (it != object.MemberEnd()) {
            return &it->value;
        }
        // Optional members, and every member without RequireMembers, come back null with result
        // untouched; callers tell "absent, go on" from "absent, error" by result.ok().
        if (!optional && has(flags, JsonCodecFlags::RequireMembers)) {
            result = json_error_result(HMI_E_REQUIRED_FIELD, path, name);
        }
        return nullptr;
    }

    // Reads a string member into a setter; true to go on.
    template <class Setter>
    bool text(const char* name, Setter set)
    {
        const JsonValue* member = find(name);
        if (member == nullptr) {
            // Absent: true unless find just recorded a required-field error.
            return result.ok();
        }
        // Only a JSON string is taken: a number or null here is a kind error naming the member.
        if (!member->IsString()) {
            result = json_error_result(HMI_E_TYPE_MISMATCH, path, name);
            return false;
        }
        set(member->GetString());
        return true;
    }

    // Reads a member through a nested form reader that reports with the member's path.
    template <class T, class Reader, class Setter>
    bool nested(const char* name, Reader reader, Setter set)
    {
        const JsonValue* member = find(name);
        if (member == nullptr) {
            return result.ok();
        }
        // The value starts value-initialised and set is called only after the nested reader
        // succeeds, so on failure out keeps its earlier value and result holds the nested error
        // with the member's path.
        T value{};
        if (!reader(result, *member, value, flags, json_member_path(path, name))) {
            return false;
        }
        set(value);
        return true;
    }

    ResultPair& result;
    const JsonValue& object;
    std::uint16_t flags;
    const std::string& path;
};

bool require_object(ResultPair& result, const JsonValue& json, const std::string& path)
{
    if (!json.IsObject()) {
        result = json_path_error(HMI_E_TYPE_MISMATCH, path);
        return false;
    }
    return true;
}

// A time member that may also be null (no time yet).
bool optional_time(MemberReader& reader, const char* name, Timestamp& out)
{
    // find is called without optional, so under RequireMembers an absent time is still an error. A
    // null member, which add_time writes for a zero time when zeroIsNull is set, gives a default
    // Timestamp.
    const JsonValue* member = reader.find(name);
    if (member == nullptr) {
        return reader.result.ok();
    }
    if (member->IsNull()) {
        out = Timestamp();
        return true;
    }
    return timestamp_from_json(reader.result, *member, out, reader.flags, json_member_path(reader.path, name));
}

// Domain, severity and time raised, shared by messages and alarms.
bool localizable_tail(MemberReader& reader, LocalizableBase& out)
{
    // The && stops at the first failure: severity is not read when domain fails.
    return reader.text("domain", [&](const char* t) { out.set_domain(t); }) &&
           reader.nested<Severity>("severity", severity_from_json, [&](Severity s) { out.set_severity(s); });
}

void add_member(JsonValue& object, const char* name, JsonValue& value, JsonAllocator& allocator)
{
    // The name is stored by StringRef without a copy, so it must be static text; every caller
    // passes a literal or parameters_name. AddMember moves value, leaving the caller's value null.
    object.AddMember(rapidjson::StringRef(name), value, allocator);
}

void add_text(JsonValue& object, const char* name, const char* text, JsonAllocator& allocator)
{
    // A null text is written as an empty string; the text is copied into the allocator.
    JsonValue value(text ? text : "", allocator);
    add_member(object, name, value, allocator);
}

void add_time(JsonValue& object, const char* name, Timestamp time, bool zeroIsNull, JsonAllocator& allocator,
              std::uint16_t flags)
{
    JsonValue value;
    // A default JsonValue is null, so a zero time under zeroIsNull becomes a null member rather
    // than a timestamp.
    if (!(zeroIsNull && time.nanoseconds() == 0)) {
        timestamp_to_json(time, value, allocator, flags);
    }
    add_member(object, name, value, allocator);
}

} // namespace

// Clears result before reading, so later readers on the same object start from a clean result.
// Reads name, then the optional parameters member; when it is absent the parameters are left as
// they were.
bool message_parameters_from_json(ResultPair& result, const JsonValue& json, LocalizableBase& out, std::uint16_t flags,
                                  const std::string& path)
{
    result = ResultPair();
    if (!require_object(result, json, path)) {
        return false;
    }
    MemberReader reader(result, json, flags, path);
    if (!reader.text("name", [&](const char* t) { out.set_name(t); })) {
        return false;
    }
    const char* name = parameters_name(flags);
    const JsonValue* parameters = reader.find(name, true);
    if (parameters == nullptr) {
        return true;
    }
    std::uint32_t hash = 0;
    json_to_value_hashing(result, *parameters, out.parameters(), flags, hash, json_member_path(path, name));
    if (!result.ok()) {
        return false;
    }
    // Unless the effective flags hold Typed, a Struct read from a plain JSON object is turned into
    // a Map, so untyped parameters come back as a Map.
    if (out.parameters().type() == ValueType::Struct && !has(effective_json_flags(flags), JsonCodecFlags::Typed)) {
        out.parameters().convert(ValueType::Map);
    }
    return true;
}

bool message_from_json(ResultPair& result, const JsonValue& json, Message& out, std::uint16_t flags,
                       const std::string& path)
{
    if (!message_parameters_from_json(result, json, out, flags, path)) {
        return false;
    }
    MemberReader reader(result, json, flags, path);
    // Reads in a fixed order (name, parameters, domain, severity, timeRaised) and stops at the
    // first error, which is then the one result reports.
    return localizable_tail(reader, out) &&
           reader.nested<Timestamp>("timeRaised", timestamp_from_json, [&](Timestamp t) { out.set_time_raised(t); });
}

bool alarm_from_json(ResultPair& result, const JsonValue& json, Alarm& out, std::uint16_t flags,
                     const std::string& path)
{
    if (!message_parameters_from_json(result, json, out, flags, path)) {
        return false;
    }
    MemberReader reader(result, json, flags, path);
    if (!localizable_tail(reader, out)) {
        return false;
    }
    // id is not optional, so under RequireMembers its absence fails through the result.ok() check
    // below; when present, it must be an int.
    if (const JsonValue* id = reader.find("id")) {
        if (!id->IsInt()) {
            result = json_error_result(HMI_E_TYPE_MISMATCH, path, "id");
            return false;
        }
        out.set_id(id->GetInt());
    } else if (!result.ok()) {
        return false;
    }
    if (!reader.nested<Timestamp>("timeRaised", timestamp_from_json, [&](Timestamp t) { out.set_time_raised(t); })) {
        return false;
    }
    // Each optional time is read into a copy of the alarm's current value, so an absent member
    // leaves that value in place.
    Timestamp cleared = out.time_cleared();
    if (!optional_time(reader, "timeCleared", cleared)) {
        return false;
    }
    out.set_time_cleared(cleared);
    Timestamp confirmed = out.time_confirmed();
    if (!optional_time(reader, "timeConfirmed", confirmed)) {
        return false;
    }
    out.set_time_confirmed(confirmed);
    if (!reader.nested<AlarmConfirmationState>("confirmationState", confirmation_state_from_json,
                                               [&](AlarmConfirmationState s) { out.set_confirmation_state(s); })) {
        return false;
    }
    // alarmState is optional because alarm_to_json leaves it out under Typed; set_alarm_state is
    // only called when the state read differs from the alarm's current one.
    const JsonValue* state = reader.find("alarmState", true);
    if (state == nullptr) {
        return true;
    }
    AlarmState alarmState = out.alarm_state();
    if (!alarm_state_from_json(result, *state, alarmState, flags, json_member_path(path, "alarmState"))) {
        return false;
    }
    if (alarmState != out.alarm_state()) {
        out.set_alarm_state(alarmState);
    }
    return true;
}

bool session_from_json(ResultPair& result, const JsonValue& json, Session& out, std::uint16_t flags,
                       const std::string& path)
{
    result = ResultPair();
    if (!require_object(result, json, path)) {
        return false;
    }
    MemberReader reader(result, json, flags, path);
    if (!reader.text("id", [&](const char* t) { out.set_id(t); }) ||
        !reader.text("user", [&](const char* t) { out.set_user(t); }) ||
        !reader.text("locale", [&](const char* t) { out.set_locale(t); })) {
        return false;
    }
    // socketId must be a non-negative integer that passes IsUint: -1 or 5000000000 is a kind error
    // naming the member.
    if (const JsonValue* socket = reader.find("socketId")) {
        if (!socket->IsUint()) {
            result = json_error_result(HMI_E_TYPE_MISMATCH, path, "socketId");
            return false;
        }
        out.set_socket_id(socket->GetUint());
    } else if (!result.ok()) {
        return false;
    }
    return reader.nested<EndpointInfo>("endpointInfo", endpoint_info_from_json,
                                       [&](EndpointInfo e) { out.set_endpoint_info(e); });
}

bool event_from_json(ResultPair& result, const JsonValue& json, Event& out, std::uint16_t flags,
                     const std::string& path)
{
    result = ResultPair();
    if (!require_object(result, json, path)) {
        return false;
    }
    MemberReader reader(result, json, flags, path);
    // Times and the session are read before the payload; session_from_json clears result for
    // itself, which leaves the earlier success unchanged.
    if (!reader.nested<Timestamp>("timeReceived", timestamp_from_json,
                                  [&](Timestamp t) { out.set_time_received(t); }) ||
        !reader.nested<Session>("session", session_from_json, [&](const Session& s) { out.set_session(s); })) {
        return false;
    }
    if (const JsonValue* payload = reader.find("payload", true)) {
        std::string payloadPath = json_member_path(path, "payload");
        Value value;
        // Under Typed the general value reader takes the payload as it is and payloadType is not
        // consulted.
        if (has(flags, JsonCodecFlags::Typed)) {
            std::uint32_t hash = 0;
            json_to_value_hashing(result, *payload, value, flags, hash, payloadPath);
        } else {
            // The plain form cannot tell a message or an alarm from an object: "payloadType"
            // says which form the payload has.
            auto type = json.FindMember("payloadType");
            // payloadType is required here even without RequireMembers, since the payload's form
            // depends on it.
            if (type == json.MemberEnd()) {
                result = json_error_result(HMI_E_REQUIRED_FIELD, path, "payloadType");
                return false;
            }
            int payloadType = PayloadOther;
            if (!payload_type_from_json(result, type->value, payloadType, flags,
                                        json_member_path(path, "payloadType"))) {
                return false;
            }
            // A payloadType of PayloadMessage or PayloadAlarm, given by number or by name such as
            // "Alarm", sends the object to message_from_json or alarm_from_json; value is set only
            // when that reader succeeds.
            if (payloadType == PayloadMessage || payloadType == PayloadAlarm) {
                if (!payload->IsObject()) {
                    result = json_error_result(HMI_E_TYPE_MISMATCH, path, "payload");
                    return false;
                }
                if (payloadType == PayloadMessage) {
                    Message message;
                    if (message_from_json(result, *payload, message, flags, payloadPath)) {
                        value.set(message);
                    }
                } else {
                    Alarm alarm;
                    if (alarm_from_json(result, *payload, alarm, flags, payloadPath)) {
                        value.set(alarm);
                    }
                }
            } else {
                std::uint32_t hash = 0;
                json_to_value_hashing(result, *payload, value, flags, hash, payloadPath);
                // Any other payloadType reads the payload as a plain value; if it is PayloadOther
                // but that value turns out to be a Message or Alarm, the payload contradicts its
                // declared type and is refused.
                if (result.ok() && payloadType == PayloadOther &&
                    (value.type() == ValueType::Message || value.type() == ValueType::Alarm)) {
                    result = json_error_result(HMI_E_TYPE_MISMATCH, path, "payload");
                }
            }
        }
        // One check covers all branches; the payload is moved into out only when it was read
        // without error.
        if (!result.ok()) {
            return false;
        }
        out.set_payload(std::move(value));
    }
    // name and domain are read last, so an error in the payload is reported before one in these
    // members.
    return reader.text("name", [&](const char* t) { out.set_name(t); }) &&
           reader.text("domain", [&](const char* t) { out.set_domain(t); });
}

// Keeps an object that is already there and only adds to it; message_to_json and alarm_to_json
// call SetObject first, which empties out. Members come in the order name, domain, parameters
// (only when set), severity.
void message_parameters_to_json(const LocalizableBase& value, JsonValue& out, JsonAllocator& allocator,
                                std::uint16_t flags)
{
    if (!out.IsObject()) {
        out.SetObject();
    }
    add_text(out, "name", value.name(), allocator);
    add_text(out, "domain", value.domain(), allocator);
    if (value.parameters().isset()) {
        JsonValue parameters;
        value_to_json(value.parameters(), parameters, allocator, flags);
        add_member(out, parameters_name(flags), parameters, allocator);
    }
    JsonValue severity;
    severity_to_json(value.severity(), severity, allocator, flags);
    add_member(out, "severity", severity, allocator);
}

void message_to_json(const Message& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    out.SetObject();
    message_parameters_to_json(value, out, allocator, flags);
    add_time(out, "timeRaised", value.time_raised(), false, allocator, flags);
}

void alarm_to_json(const Alarm& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    out.SetObject();
    message_parameters_to_json(value, out, allocator, flags);
    JsonValue id(value.id());
    add_member(out, "id", id, allocator);
    add_time(out, "timeRaised", value.time_raised(), false, allocator, flags);
    // timeRaised is always written as a time; the cleared and confirmed times are null while zero,
    // which optional_time reads back as a default Timestamp.
    add_time(out, "timeCleared", value.time_cleared(), true, allocator, flags);
    add_time(out, "timeConfirmed", value.time_confirmed(), true, allocator, flags);
    // alarmState is left out under Typed; the reader treats it as optional, so such a text still
    // reads.
    if (!has(flags, JsonCodecFlags::Typed)) {
        JsonValue state;
        alarm_state_to_json(value.alarm_state(), state, allocator, flags);
        add_member(out, "alarmState", state, allocator);
    }
    JsonValue confirmation;
    confirmation_state_to_json(value.confirmation_state(), confirmation, allocator, flags);
    add_member(out, "confirmationState", confirmation, allocator);
}

void session_to_json(const Session& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    // Every session member is always written, so a RequireMembers read of this output finds them
    // all.
    out.SetObject();
    add_text(out, "id", value.id(), allocator);
    add_text(out, "user", value.user(), allocator);
    add_text(out, "locale", value.locale(), allocator);
    JsonValue socket(value.socket_id());
    add_member(out, "socketId", socket, allocator);
    JsonValue endpoint;
    endpoint_info_to_json(value.endpoint_info(), endpoint, allocator, flags);
    add_member(out, "endpointInfo", endpoint, allocator);
}

void event_to_json(const Event& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags)
{
    out.SetObject();
    add_time(out, "timeReceived", value.time_received(), false, allocator, flags);
    if (const Session* session = value.session()) {
        // CompactForms writes only the session's id, as "sessionId", in place of the whole session
        // object.
        if (has(flags, JsonCodecFlags::CompactForms)) {
            add_text(out, "sessionId", session->id(), allocator);
        } else {
            JsonValue sessionJson;
            session_to_json(*session, sessionJson, allocator, flags);
            add_member(out, "session", sessionJson, allocator);
        }
    }
    const Value& payload = value.payload();
    if (payload.isset()) {
        JsonValue payloadJson;
        value_to_json(payload, payloadJson, allocator, flags);
        add_member(out, "payload", payloadJson, allocator);
        // payloadType is written only without Typed, the one case in which event_from_json needs
        // it to choose the payload's form.
        if (!has(flags, JsonCodecFlags::Typed)) {
            JsonValue type;
            payload_type_to_json(payload_type_of(payload), type, allocator, flags);
            add_member(out, "payloadType", type, allocator);
        }
    }
    add_text(out, "name", value.name(), allocator);
    add_text(out, "domain", value.domain(), allocator);
}

} // namespace ZuvoSrv
