// Symbol paths through values, events, messages, alarms and event maps.
#include "support/valuepaths/EventValues.h"
#include "support/valuepaths/MemberValue.h"
#include "support/valuepaths/ValuePaths.h"

#include "host/api/Alarm.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace value_paths_test {

Value three_elements()
{
    Value list(ValueType::Vector);
    list.append(Value("a"));
    list.append(Value("b"));
    list.append(Value("c"));
    return list;
}

// child_value reads a vector key only as a plain decimal index. Leading zeros pass ("002" gives
// element 2), but a sign, a space, trailing characters, an empty key or a number past the index
// range gives null.
TEST(ValuePaths, ChildIndexIsStrict)
{
    Value list = three_elements();
    // clang-format off
    const struct {
        const char* key;
        const char* expected; // null: no child
    } cases[] = {
        {"0", "a"}, {"2", "c"}, {"002", "c"}, {"3", nullptr}, {"", nullptr}, {"-1", nullptr}, {"+1", nullptr},
        {"1x", nullptr}, {" 1", nullptr},
        // atoi would wrap these into small indices.
        {"18446744073709551617", nullptr}, {"4294967297", nullptr}, {"99999999999999999999999", nullptr},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Value* child = child_value(&list, c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(child, nullptr) << c.key;
        } else {
            // ASSERT rather than EXPECT, so a missing child stops this case before the dereference
            // below.
            ASSERT_NE(child, nullptr) << c.key;
            EXPECT_EQ(*child, Value(c.expected)) << c.key;
        }
    }
    // A null container and a value that is no container (a text) both give null, whatever the key.
    EXPECT_EQ(child_value(static_cast<Value*>(nullptr), "0"), nullptr);
    Value text("x");
    EXPECT_EQ(child_value(&text, "0"), nullptr);
}

// On a vector, child_value_or_add appends a new element whatever the key. On a map it returns an
// existing member unchanged, adds a missing one only when the flag is true, and on a scalar it
// gives null.
TEST(ValuePaths, ChildOrAdd)
{
    Value list = three_elements();
    Value* added = child_value_or_add(&list, "ignored", true);
    ASSERT_NE(added, nullptr);
    // The key "ignored" plays no part, and the list grows from three elements to four.
    EXPECT_EQ(list.size(), 4u);
    Value map(ValueType::Map);
    map.insert("k", Value(1));
    EXPECT_EQ(*child_value_or_add(&map, "k", true), Value(1)) << "an existing member is kept";
    // With the flag false, nothing is added, so the map still holds only "k" until the next call
    // adds "new".
    EXPECT_EQ(child_value_or_add(&map, "new", false), nullptr);
    ASSERT_NE(child_value_or_add(&map, "new", true), nullptr);
    EXPECT_EQ(map.size(), 2u);
    Value number(1);
    EXPECT_EQ(child_value_or_add(&number, "x", true), nullptr);
}

// Builds an event whose payload is an alarm with a name, a severity, an id and a parameter "p"
// holding a vector with 42. The path and event-map tests walk into it.
Event alarm_event()
{
    Alarm alarm;
    alarm.set_name("AL");
    alarm.set_severity(Severity::Error);
    alarm.set_id(5);
    // insert returns the member it stored, so append adds 42 to the vector inside the alarm's
    // parameters.
    alarm.parameters().insert("p", Value(ValueType::Vector)).append(Value(42));
    Event event;
    event.set_name("EV");
    event.set_domain("DOM");
    event.set_payload(Value(alarm));
    return event;
}

TEST(ValuePaths, WalkIntoEvents)
{
    Value root(ValueType::Struct);
    root.insert("ev", Value(alarm_event()));
    // Three spellings reach the alarm's severity: through "alarm", directly on the event, and
    // through "payload". All three must give the same value.
    for (const char* path : {"ev::alarm::severity", "ev::severity", "ev::payload::severity"}) {
        EXPECT_EQ(value_at_path(path, &root), Value(3)) << path;
    }
    // "params" leads into the alarm parameters, and "[0]" then indexes the vector stored under
    // "p".
    EXPECT_EQ(value_at_path("ev::params::p[0]", &root), Value(42));
    EXPECT_EQ(value_at_path("ev::payloadType", &root), Value(1));
    EXPECT_EQ(value_at_path("ev::name", &root), Value("EV"));
    EXPECT_EQ(value_at_path("ev::message", &root), std::nullopt) << "the payload is no message";
    EXPECT_EQ(value_at_path("ev::nothing", &root), std::nullopt);
    // The empty segment between the two separators makes the path invalid. value_at_path then
    // returns the root itself, not nullopt.
    EXPECT_EQ(value_at_path("a::::b", &root), root) << "an invalid path gives the root";

    Value message(Message(Severity::Info, "M"));
    message.as_message().set_time_raised(Timestamp(99));
    // The timestamp is a field the message owns, so the extra "::x" segment is not followed and
    // the walk returns the timestamp.
    EXPECT_EQ(value_at_path("timeRaised::x", &message), Value(Timestamp(99))) << "an owned field ends the walk";
}

TEST(ValuePaths, EventMaps)
{
    Event event = alarm_event();
    Value map;
    // event_to_value fills map from the event, takes the given text as its text member, and moves
    // the payload out of the event.
    event_to_value(map, event, "localized");
    EXPECT_TRUE(is_event_map(map));
    EXPECT_FALSE(event.payload().isset()) << "the payload moves out of the event";
    EXPECT_EQ(*member_value("type", map).reference, Value(1));
    EXPECT_EQ(*member_value("text", map).reference, Value("localized"));
    EXPECT_EQ(value_at_path("alarm::id", &map), Value(5));
    EXPECT_EQ(value_at_path("message", &map), std::nullopt);

    Value seventh = map;
    // One more member and the map is no longer recognised as an event map, so member_value also
    // stops finding "type".
    seventh.insert("extra", Value());
    EXPECT_FALSE(is_event_map(seventh));
    EXPECT_FALSE(member_value("type", seventh).found());

    Value events(ValueType::Vector);
    events.append(Value(alarm_event()));
    events.append(Value(alarm_event()));
    // Two events get only one text, so the call returns false. Both are still converted, and the
    // second gets an empty localizedString.
    EXPECT_FALSE(events_to_values(events, {"only one text"}));
    EXPECT_TRUE(is_event_map(events[1]));
    EXPECT_EQ(events[1]["localizedString"], Value(""));
}

TEST(ValuePaths, ResolvePath)
{
    Value root(ValueType::Struct);
    root.insert("a", three_elements());
    // For an indexed element, resolve_path sets parent to the vector holding it and leaves name
    // empty. For a plain member, name is that member's name. An index past the end gives a null
    // value.
    ResolvedPath found = resolve_path("a[1]", &root);
    ASSERT_NE(found.value, nullptr);
    EXPECT_EQ(*found.value, Value("b"));
    EXPECT_EQ(found.parent, root.find("a"));
    EXPECT_EQ(found.name, "");
    ResolvedPath named = resolve_path("a", &root);
    EXPECT_EQ(named.name, "a");
    EXPECT_EQ(resolve_path("a[7]", &root).value, nullptr);
}

// Supplies only the mapping prefix, which command_symbol_name strips from the command name.
class PrefixMapper : public ICommandMapper {
public:
    const char* mapping_prefix() const override { return "Ext."; }
};

TEST(ValuePaths, SessionsAndCommands)
{
    Message session(Severity::Info, "SESSION_OPENED", "ZuvoSrv");
    // Only the source "ZuvoSrv" is accepted, compared case-sensitively. Texts like SESSION_OPENED
    // and SOCKET_X pass, while LOGIN does not.
    EXPECT_TRUE(is_server_session_message(session));
    EXPECT_TRUE(is_server_session_message(Message(Severity::Info, "SOCKET_X", "ZuvoSrv")));
    EXPECT_FALSE(is_server_session_message(Message(Severity::Info, "SESSION_OPENED", "zuvosrv")));
    EXPECT_FALSE(is_server_session_message(Message(Severity::Info, "LOGIN", "ZuvoSrv")));

    Context context("dom");
    Session s;
    s.set_id("sid");
    context.set_session(s);
    // event_from_message takes the event name from the message text, the session from the context,
    // and carries the message as the payload.
    Event event = event_from_message(context, session);
    EXPECT_STREQ(event.name(), "SESSION_OPENED");
    ASSERT_NE(event.session(), nullptr);
    EXPECT_STREQ(event.session()->id(), "sid");
    EXPECT_EQ(event.payload().type(), ValueType::Message);

    Command command;
    command.set_name("Ext.Motor.Ext.Speed");
    PrefixMapper mapper;
    command.set_mapper(&mapper);
    // Only the leading "Ext." is stripped ("Ext.Motor.Ext.Speed" becomes "Motor.Ext.Speed"), then
    // "P:" is put in front. Without a mapper the name stays whole.
    EXPECT_EQ(command_symbol_name(command, "P:"), "P:Motor.Ext.Speed");
    command.set_mapper(nullptr);
    EXPECT_EQ(command_symbol_name(command, ""), "Ext.Motor.Ext.Speed");
}

} // namespace value_paths_test
} // namespace ZuvoSrv
