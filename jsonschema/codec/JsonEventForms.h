// JSON objects of the host's records: message parameters, messages, alarms, events and
// sessions, read and written member by member.
#pragma once

#include "host/api/Alarm.h"
#include "host/api/ErrorValue.h"
#include "host/api/Event.h"
#include "host/api/Localizable.h"
#include "host/api/Message.h"
#include "host/api/Session.h"
#include "jsonschema/codec/JsonCodecTypes.h"

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Reader rules: a member is found by its exact name; an absent member is skipped, or under
// RequireMembers refused with HMI_E_REQUIRED_FIELD naming it (some are never required); a
// member of the wrong kind gives HMI_E_TYPE_MISMATCH naming it; nested forms (times,
// enumerations, sessions, embedded values) report with their member path. The first error
// ends the reader, setters already called stay in effect. Readers fill result and return
// result.ok().

// "name" and "parameters" ("params" under CompactForms; never required). Without Typed,
// parameters given as an object become a map.
bool message_parameters_from_json(ResultPair& result, const JsonValue& json, LocalizableBase& out, std::uint16_t flags,
                                  const std::string& path);
// Message parameters, then "domain", "severity", "timeRaised".
bool message_from_json(ResultPair& result, const JsonValue& json, Message& out, std::uint16_t flags,
                       const std::string& path);
// Message parameters, "domain", "severity", "id", "timeRaised", "timeCleared" and
// "timeConfirmed" (null for none), "confirmationState", "alarmState" (never required; applied
// only when it differs).
bool alarm_from_json(ResultPair& result, const JsonValue& json, Alarm& out, std::uint16_t flags,
                     const std::string& path);
// "timeReceived", "session", "payload" (never required), "payloadType", "name", "domain".
// Without Typed a payload needs its "payloadType", which says how the payload is read: a
// message object, an alarm object, or any other value.
bool event_from_json(ResultPair& result, const JsonValue& json, Event& out, std::uint16_t flags,
                     const std::string& path);
// "id", "user", "locale", "socketId" (unsigned 32-bit), "endpointInfo".
bool session_from_json(ResultPair& result, const JsonValue& json, Session& out, std::uint16_t flags,
                       const std::string& path);

// Writers fill out with an object whose members appear in the order the readers read them.
// "name", "domain", "parameters" or "params" (when set), "severity".
void message_parameters_to_json(const LocalizableBase& value, JsonValue& out, JsonAllocator& allocator,
                                std::uint16_t flags);
void message_to_json(const Message& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
// Times of 0 nanoseconds are written as null; "alarmState" is left out under Typed.
void alarm_to_json(const Alarm& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
// The session as an object, or as "sessionId" text under CompactForms; "payloadType" only with
// a payload and without Typed.
void event_to_json(const Event& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);
void session_to_json(const Session& value, JsonValue& out, JsonAllocator& allocator, std::uint16_t flags);

} // namespace ZuvoSrv
