/*
 * Turns events into plain struct values with the six members is_event_map recognizes, builds
 * events from messages, and derives names for server session messages and command symbols.
 */
#include "support/valuepaths/EventValues.h"

#include "support/valuepaths/MemberValue.h"

namespace ZuvoSrv {

void event_to_value(Value& target, Event& event, const std::string& localizedText)
{
    target.set_type(ValueType::Struct);
    target.insert("domain", Value(event.domain()));
    target.insert("name", Value(event.name()));
    target.insert("timeReceived", Value(event.time_received()));
    Value& payload = target.insert_or_update("payload", Value());
    // Swapping moves the payload out without a copy and leaves the event holding the empty value
    // put into the map; payloadType is then read from the moved payload.
    payload.swap(event.payload());
    target.insert_or_update("payloadType", Value(payload_type_of(target["payload"])));
    target.insert_or_update("localizedString", Value(localizedText));
}

bool events_to_values(Value& events, const std::vector<std::string>& localizedTexts)
{
    size_t index = 0;
    for (auto it = events.begin_vector(); it != events.end_vector(); ++it, ++index) {
        static const std::string noText;
        const std::string& text = index < localizedTexts.size() ? localizedTexts[index] : noText;
        // The map is built apart because *it still holds the event being read; assigning over it
        // first would destroy that event.
        Value map;
        event_to_value(map, it->as_event(), text);
        *it = std::move(map);
    }
    return false;
}

Event event_from_message(const Context& context, const Message& message)
{
    Event event;
    event.set_payload(Value(message));
    event.set_name(message.name());
    event.set_domain(message.domain());
    if (context.session().isset()) {
        event.set_session(context.session());
    }
    event.set_time_received(Timestamp::now());
    return event;
}

bool is_server_session_message(const Message& message)
{
    if (!message.isset() || std::string_view(message.domain()) != "ZuvoSrv") {
        return false;
    }
    std::string_view name = message.name();
    return name.starts_with("SESSION_") || name.starts_with("SOCKET_");
}

std::string command_symbol_name(const Command& command, const std::string& prefix)
{
    std::string name = command.name();
    const ICommandMapper* mapper = command.mapper();
    if (mapper != nullptr && mapper->mapping_prefix() != nullptr) {
        std::string_view part = mapper->mapping_prefix();
        // The prefix is removed wherever it first occurs, not only at the front: name "devReset",
        // mapping prefix "dev" and prefix "cmd." give "cmd.Reset".
        size_t at = part.empty() ? std::string::npos : name.find(part);
        if (at != std::string::npos) {
            name.erase(at, part.size());
        }
    }
    return prefix + name;
}

} // namespace ZuvoSrv
