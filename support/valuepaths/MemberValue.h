// Member lookup by name that also knows the fields of events, messages, alarms and of the
// event maps made from events, so that symbol paths reach into all of them alike.
#pragma once

#include "host/api/Value.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

// The result of a member lookup: a value made from a field of an event, message or alarm
// (owned), or a value that lives inside the looked-up value (reference). At most one is set;
// neither when the key names nothing.
template <class V>
struct BasicMemberValue {
    std::optional<Value> owned;
    V* reference = nullptr;

    bool found() const { return owned.has_value() || reference != nullptr; }
};
using MemberValue = BasicMemberValue<Value>;
using ConstMemberValue = BasicMemberValue<const Value>;

// Payload type numbers of events and event maps.
enum PayloadType : int {
    PayloadMessage = 0,
    PayloadAlarm = 1,
    PayloadOther = 2,
};
// PayloadMessage for a message value, PayloadAlarm for an alarm value, else PayloadOther.
int payload_type_of(const Value& payload);

// Map or struct: the event-map keys when is_event_map holds, else nothing. Event, message,
// alarm: their field keys ("timeReceived", "name", "severity", "parameters", ...); an event
// passes unknown keys on to its payload. Any other type: nothing.
MemberValue member_value(const std::string& key, Value& value);
ConstMemberValue member_value(const std::string& key, const Value& value);

// A map or struct with exactly the six members "payloadType" (int), "localizedString"
// (string), "timeReceived" (date-time), "name" (string), "payload" (any type) and "domain"
// (string).
bool is_event_map(const Value& value);

} // namespace ZuvoSrv
