/*
 * Resolves a member key against an event, message, alarm or event-map value, with one template
 * serving both the mutable and the const member_value. Computed fields (times, names, enum ints)
 * come back as an owned copy, while parameters, the payload and event-map members come back as a
 * pointer into the source, so only those can be changed through a mutable result. An event that
 * does not know a key passes it on to its payload, and an event map answers the same keys from its
 * stored members. Unknown keys and other value types give a default-constructed result.
 */
#include "support/valuepaths/MemberValue.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

namespace ZuvoSrv {

namespace {

template <class V>
using Found = BasicMemberValue<V>;

template <class V>
Found<V> owned(Value value)
{
    Found<V> result;
    result.owned = std::move(value);
    return result;
}

template <class V>
Found<V> referenced(V* value)
{
    Found<V> result;
    result.reference = value;
    return result;
}

// Keys that messages and alarms share. P is Message or Alarm, const or not.
template <class V, class P>
Found<V> localizable_member(const std::string& key, P& item)
{
    if (key == "timeRaised") {
        return owned<V>(Value(item.time_raised()));
    }
    if (key == "domain" || key == "sourceDomain") {
        return owned<V>(Value(item.domain()));
    }
    if (key == "name") {
        return owned<V>(Value(item.name()));
    }
    if (key == "severity") {
        return owned<V>(Value(static_cast<int>(item.severity())));
    }
    // Parameters are referenced, not copied, so a nested lookup or a change through a mutable
    // result reaches the item itself.
    if (key == "parameters" || key == "params") {
        return referenced<V>(&item.parameters());
    }
    return {};
}

template <class V, class A>
Found<V> alarm_member(const std::string& key, A& alarm)
{
    if (key == "id") {
        return owned<V>(Value(static_cast<int>(alarm.id())));
    }
    if (key == "timeCleared") {
        return owned<V>(Value(alarm.time_cleared()));
    }
    if (key == "timeConfirmed") {
        return owned<V>(Value(alarm.time_confirmed()));
    }
    if (key == "alarmState") {
        return owned<V>(Value(static_cast<int>(alarm.alarm_state())));
    }
    if (key == "confirmationState") {
        return owned<V>(Value(static_cast<int>(alarm.confirmation_state())));
    }
    // Alarm-only keys are tried first; an alarm answers the keys it shares with messages through
    // the same function.
    return localizable_member<V>(key, alarm);
}

template <class V, class E>
Found<V> event_member(const std::string& key, E& event)
{
    V& payload = event.payload();
    if (key == "type" || key == "payloadType") {
        return owned<V>(Value(payload_type_of(payload)));
    }
    if (key == "timeReceived") {
        return owned<V>(Value(event.time_received()));
    }
    // The event's own domain and name come first; a message or alarm payload's domain is still
    // reached through "sourceDomain".
    if (key == "domain") {
        return owned<V>(Value(event.domain()));
    }
    if (key == "name") {
        return owned<V>(Value(event.name()));
    }
    if (key == "sessionId") {
        const Session* session = event.session();
        // An event without a session gives an empty id text rather than no result.
        return owned<V>(Value(session ? session->id() : ""));
    }
    if (key == "payload") {
        return referenced<V>(&payload);
    }
    if (key == "message" && payload.type() == ValueType::Message) {
        return referenced<V>(&payload);
    }
    if (key == "alarm" && payload.type() == ValueType::Alarm) {
        return referenced<V>(&payload);
    }
    // Any other key is looked up in the payload: on an event carrying an alarm, "alarmState" gives
    // the alarm's state.
    return member_value(key, payload);
}

template <class V>
Found<V> event_map_member(const std::string& key, V& map)
{
    auto member = [&](const char* name) { return referenced<V>(map.find(name)); };
    if (key == "type" || key == "payloadType") {
        return member("payloadType");
    }
    if (key == "timeReceived" || key == "domain" || key == "name" || key == "sessionId") {
        return member(key.c_str());
    }
    if (key == "text" || key == "localizedString") {
        return member("localizedString");
    }
    // Only the keys below need the payload; a map missing it or with a non-int payloadType gives
    // no result.
    V* payloadType = map.find("payloadType");
    V* payload = map.find("payload");
    if (payloadType == nullptr || payloadType->type() != ValueType::Int || payload == nullptr) {
        return {};
    }
    if (key == "payload") {
        return referenced<V>(payload);
    }
    // template is needed because payloadType's type depends on V. kind is the number
    // payload_type_of stored when the map was built.
    int kind = payloadType->template get<int>();
    if ((key == "message" && kind == PayloadMessage) || (key == "alarm" && kind == PayloadAlarm)) {
        return referenced<V>(payload);
    }
    return member_value(key, *payload);
}

template <class V>
Found<V> lookup(const std::string& key, V& value)
{
    switch (value.type()) {
    case ValueType::Map:
    case ValueType::Struct:
        // Only maps of the event-map shape are answered; any other map or struct gives no result.
        if (is_event_map(value)) {
            return event_map_member(key, value);
        }
        return {};
    case ValueType::Event: return event_member<V>(key, value.as_event());
    case ValueType::Message: return localizable_member<V>(key, value.as_message());
    case ValueType::Alarm: return alarm_member<V>(key, value.as_alarm());
    default: return {};
    }
}

bool has_member_of_type(const Value& value, const char* name, ValueType type)
{
    const Value* member = value.find(name);
    return member != nullptr && member->type() == type;
}

} // namespace

int payload_type_of(const Value& payload)
{
    switch (payload.type()) {
    case ValueType::Message: return PayloadMessage;
    case ValueType::Alarm: return PayloadAlarm;
    default: return PayloadOther;
    }
}

MemberValue member_value(const std::string& key, Value& value) { return lookup(key, value); }

ConstMemberValue member_value(const std::string& key, const Value& value) { return lookup(key, value); }

bool is_event_map(const Value& value)
{
    if (value.type() != ValueType::Map && value.type() != ValueType::Struct) {
        return false;
    }
    // Exactly six members: an event map with one extra key is not recognized. The payload may be
    // of any type.
    return value.size() == 6 && has_member_of_type(value, "payloadType", ValueType::Int) &&
           has_member_of_type(value, "localizedString", ValueType::String) &&
           has_member_of_type(value, "timeReceived", ValueType::DateTime) &&
           has_member_of_type(value, "name", ValueType::String) && value.find("payload") != nullptr &&
           has_member_of_type(value, "domain", ValueType::String);
}

} // namespace ZuvoSrv
