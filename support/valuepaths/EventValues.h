// Events as plain values: event maps with the same field names as events, events made from
// messages, and the names that tie commands and session messages to symbols.
#pragma once

#include "host/api/Command.h"
#include "host/api/Context.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "host/api/Value.h"

#include <string>
#include <vector>

namespace ZuvoSrv {

// The target becomes a struct with "domain", "name", "timeReceived", "payload" (moved out of
// the event), "payloadType" (int) and "localizedString" (the given text): an event map.
void event_to_value(Value& target, Event& event, const std::string& localizedText);

// Replaces every element of the vector by the event map of its event, with the localized text
// of the same position ("" where the list is shorter). Returns false, as callers expect.
bool events_to_values(Value& events, const std::vector<std::string>& localizedTexts);

// An event carrying the message as payload, with the message's name and domain, the context's
// session (when it has one) and the current time as time received.
Event event_from_message(const Context& context, const Message& message);

// A set message of the domain "ZuvoSrv" whose name begins with "SESSION_" or "SOCKET_".
bool is_server_session_message(const Message& message);

// prefix + the command's name with the first occurrence of its mapper's prefix removed.
std::string command_symbol_name(const Command& command, const std::string& prefix);

} // namespace ZuvoSrv
