// JSON forms of messages, alarms, events, sessions, enumerations and times.
#include "jsonschema/codec/JsonEnumForms.h"
#include "jsonschema/codec/JsonEventForms.h"
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonTimeForms.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueWriter.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace json_forms_test {

using F = JsonCodecFlags;

// Holds a parsed document for a reader under test.
struct Doc {
    // A parse failure is reported as a test failure tagged with the text, but the Doc is still
    // built, so the reader under test gets whatever parse_json_document left in document.
    explicit Doc(const std::string& text)
    {
        JsonParseOutcome outcome = parse_json_document(document, text);
        EXPECT_TRUE(outcome.ok) << text;
    }
    JsonDocument document;
};

// Runs fill on a fresh document, as a *_to_json writer would fill its output value, and returns
// the text from RapidJSON's compact Writer. There are no spaces or line breaks, so tests compare
// exact text.
template <class Fill>
std::string written(Fill fill)
{
    JsonDocument document;
    fill(static_cast<JsonValue&>(document), document.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(JsonForms, SeverityReading)
{
    // Every case starts from Severity::Info, so the failing rows' severity 1 shows the target is
    // left untouched on failure. Names match in any case ("wArNiNg" gives 2), "Diagnostics" gives
    // -1, and a whole number is taken as it is.
    const struct {
        const char* json;
        ErrorValue code;
        int severity;
        const char* text;
    } cases[] = {
        {R"("wArNiNg")", HMI_E_SUCCESS, 2, ""},
        {R"("Diagnostics")", HMI_E_SUCCESS, -1, ""},
        {"7", HMI_E_SUCCESS, 7, ""},
        {R"("Warn")", HMI_E_INVALID_PARAMETER, 1, "Warn"},
        {"2.5", HMI_E_TYPE_MISMATCH, 1, ""},
        {"null", HMI_E_TYPE_MISMATCH, 1, ""},
    };
    for (const auto& c : cases) {
        Doc doc(c.json);
        ResultPair result;
        Severity severity = Severity::Info;
        severity_from_json(result, doc.document, severity, 0, "");
        EXPECT_EQ(result.result(), c.code) << c.json;
        EXPECT_EQ(static_cast<int>(severity), c.severity) << c.json;
        EXPECT_STREQ(result.text(), c.text) << c.json;
    }
    // With an empty path, the text of an unknown name is the name alone; with a path, it is the
    // path, a dot and the name.
    Doc named(R"("Warn")");
    ResultPair result;
    Severity severity{};
    severity_from_json(result, named.document, severity, 0, "m.severity");
    EXPECT_STREQ(result.text(), "m.severity.Warn");
}

TEST(JsonForms, EnumerationWriting)
{
    // With EnumNames a severity is written as its name, and with flags 0 as its number.
    auto severity = [](int value, std::uint16_t flags) {
        return written(
            [&](JsonValue& out, JsonAllocator& a) { severity_to_json(static_cast<Severity>(value), out, a, flags); });
    };
    EXPECT_EQ(severity(7, F::EnumNames), R"("Verbose")");
    EXPECT_EQ(severity(7, 0), "7");
    EXPECT_EQ(severity(3, F::EnumNames), R"("Error")");
    auto endpoint = [](unsigned bits, std::uint16_t flags) {
        return written([&](JsonValue& out, JsonAllocator& a) {
            endpoint_info_to_json(static_cast<EndpointInfo>(bits), out, a, flags);
        });
    };
    // EndpointInfo is a set of bits. With names, 5 = 1 + 4 lists Local and Internal, and 15 lists
    // all four in bit order. 0 writes ["None"] rather than an empty list; without names, the bits
    // are one number.
    EXPECT_EQ(endpoint(5, F::EnumNames), R"(["Local","Internal"])");
    EXPECT_EQ(endpoint(0, F::EnumNames), R"(["None"])");
    EXPECT_EQ(endpoint(15, F::EnumNames), R"(["Local","Remote","Internal","Persistent"])");
    EXPECT_EQ(endpoint(5, 0), "5");
    EXPECT_EQ(written([](JsonValue& out, JsonAllocator& a) {
                  alarm_state_to_json(static_cast<AlarmState>(9), out, a, F::EnumNames);
              }),
              R"("Raised")");
    EXPECT_EQ(written([](JsonValue& out, JsonAllocator& a) { payload_type_to_json(5, out, a, F::EnumNames); }),
              R"("Payload")");
    EXPECT_EQ(written([](JsonValue& out, JsonAllocator& a) {
                  value_type_to_json(ValueType::DateTime, out, a, F::EnumNames);
              }),
              R"("DateTime")");
}

TEST(JsonForms, EndpointInfoReading)
{
    // Reading starts from 99, so every row that expects 99 shows a failure leaves the target
    // untouched. Names match in any case and are OR-ed together: local 1 | PERSISTENT 8 = 9.
    // ["None"] is refused only under StrictEnumNames. The number 261 = 256 + 5 reads as 5, so bits
    // beyond those shown are dropped. A single string, or a number inside the list, is a type
    // mismatch.
    const struct {
        const char* json;
        std::uint16_t flags;
        ErrorValue code;
        unsigned bits;
        const char* text;
    } cases[] = {
        {R"(["None"])", 0, HMI_E_SUCCESS, 0, ""},
        {R"(["None"])", F::StrictEnumNames, HMI_E_INVALID_PARAMETER, 99, "None"},
        {"[]", 0, HMI_E_SUCCESS, 0, ""},
        {R"(["local","PERSISTENT"])", 0, HMI_E_SUCCESS, 9, ""},
        {R"(["Local",3])", 0, HMI_E_TYPE_MISMATCH, 99, ""},
        {"261", 0, HMI_E_SUCCESS, 5, ""},
        {R"("Local")", 0, HMI_E_TYPE_MISMATCH, 99, ""},
    };
    for (const auto& c : cases) {
        Doc doc(c.json);
        ResultPair result;
        auto info = static_cast<EndpointInfo>(99);
        endpoint_info_from_json(result, doc.document, info, c.flags, "");
        EXPECT_EQ(result.result(), c.code) << c.json;
        EXPECT_EQ(static_cast<unsigned>(info), c.bits) << c.json;
        EXPECT_STREQ(result.text(), c.text) << c.json;
    }
}

TEST(JsonForms, AlarmMembers)
{
    Doc onlyName(R"({"name":"A1"})");
    ResultPair result;
    Alarm alarm;
    EXPECT_TRUE(alarm_from_json(result, onlyName.document, alarm, 0, ""));
    EXPECT_STREQ(alarm.name(), "A1");
    // result is reused; each failing call overwrites it. With RequireMembers, the first missing
    // member reported is "domain", named alone under an empty path.
    EXPECT_FALSE(alarm_from_json(result, onlyName.document, alarm, F::RequireMembers, ""));
    EXPECT_EQ(result.result(), HMI_E_REQUIRED_FIELD);
    EXPECT_STREQ(result.text(), "domain");

    Doc wrongKinds(R"({"name":"A","id":"7"})");
    // A string where id needs a number fails, and the path "x" is joined to the member's name.
    EXPECT_FALSE(alarm_from_json(result, wrongKinds.document, alarm, 0, "x"));
    EXPECT_EQ(result.result(), HMI_E_TYPE_MISMATCH);
    EXPECT_STREQ(result.text(), "x.id");

    Doc badTime(R"({"timeRaised":"yesterday"})");
    EXPECT_FALSE(alarm_from_json(result, badTime.document, alarm, 0, ""));
    EXPECT_EQ(result.result(), HMI_E_INVALID_PARAMETER);
    EXPECT_FALSE(result.has_text()) << "nested readers carry no name under an empty root path";
    // The same bad time read under root "a" shows the nested reader naming its member by the full
    // path.
    EXPECT_FALSE(alarm_from_json(result, badTime.document, alarm, 0, "a"));
    EXPECT_STREQ(result.text(), "a.timeRaised");
}

TEST(JsonForms, AlarmClearedTimeZeroIsNull)
{
    Alarm alarm;
    alarm.set_name("A");
    alarm.set_domain("D");
    alarm.set_id(3);
    alarm.set_severity(Severity::Critical);
    alarm.set_time_raised(Timestamp(1000000000LL));
    alarm.set_time_confirmed(Timestamp(2000000000LL));
    alarm.set_alarm_state(AlarmState::Confirmed);
    alarm.set_confirmation_state(AlarmConfirmationState::Wait);
    // A zero Timestamp for timeCleared is written as null, not as the epoch. The set times
    // 1000000000 and 2000000000 come out as seconds 1 and 2 after 1970, so Timestamp counts
    // nanoseconds.
    std::string text = written([&](JsonValue& out, JsonAllocator& a) { alarm_to_json(alarm, out, a, F::EnumNames); });
    EXPECT_EQ(text, R"({"name":"A","domain":"D","parameters":{},"severity":"Critical","id":3,)"
                    R"("timeRaised":"1970-01-01T00:00:01Z","timeCleared":null,"timeConfirmed":"1970-01-01T00:00:02Z",)"
                    R"("alarmState":"Confirmed","confirmationState":"Wait"})");

    Doc doc(text);
    Alarm back;
    // back starts with a nonzero timeCleared, so the null has to reset it to Timestamp();
    // RequireMembers passes because every member, the null one included, is present.
    back.set_time_cleared(Timestamp(5));
    ResultPair result;
    ASSERT_TRUE(alarm_from_json(result, doc.document, back, F::RequireMembers, "")) << result.text();
    EXPECT_EQ(back.time_cleared(), Timestamp());
    EXPECT_EQ(back, alarm);
    EXPECT_EQ(back.alarm_state(), AlarmState::Confirmed);
}

TEST(JsonForms, EventPayloads)
{
    Doc noType(R"({"name":"E","payload":1})");
    ResultPair result;
    Event event;
    // A payload with no payloadType is refused as a missing field. A number declared as a Message
    // is a mismatch on "payload". A root that is not an object reports the root path itself.
    EXPECT_FALSE(event_from_json(result, noType.document, event, 0, ""));
    EXPECT_EQ(result.result(), HMI_E_REQUIRED_FIELD);
    EXPECT_STREQ(result.text(), "payloadType");

    Doc disagree(R"({"payload":1,"payloadType":"Message"})");
    EXPECT_FALSE(event_from_json(result, disagree.document, event, 0, ""));
    EXPECT_EQ(result.result(), HMI_E_TYPE_MISMATCH);
    EXPECT_STREQ(result.text(), "payload");

    Doc notObject(R"([1])");
    EXPECT_FALSE(event_from_json(result, notObject.document, event, 0, "ev"));
    EXPECT_EQ(result.result(), HMI_E_TYPE_MISMATCH);
    EXPECT_STREQ(result.text(), "ev");
}

// The plain form of an event says with "payloadType" what its payload is, so every payload
// reads back as it was written.
TEST(JsonForms, UntypedEventsRoundTrip)
{
    Message message(Severity::Warning, "M", "D");
    message.parameters().insert("0", Value("p"));
    Alarm alarm;
    alarm.set_name("A");
    alarm.set_id(1);
    Value plain(ValueType::Struct);
    plain.insert("x", Value(1));
    Session session;
    session.set_id("sid");
    session.set_user("user");
    // 4000000000 is above the signed 32-bit range, so the round trip checks that the id keeps its
    // full unsigned value.
    session.set_socket_id(4000000000u);
    session.set_endpoint_info(EndpointInfo::Remote | EndpointInfo::Persistent);

    // Four kinds of payload are used: a message, an alarm, a plain struct and an empty Value. Each
    // is written with and without EnumNames and read back with flags 0, so reading has to accept
    // both names and numbers.
    for (const Value& payload : {Value(message), Value(alarm), plain, Value()}) {
        Event event;
        event.set_name("E");
        event.set_domain("Dom");
        event.set_time_received(Timestamp(123456700LL));
        event.set_session(session);
        event.set_payload(payload);
        for (std::uint16_t flags : {std::uint16_t(0), std::uint16_t(F::EnumNames)}) {
            std::string text = written([&](JsonValue& out, JsonAllocator& a) { event_to_json(event, out, a, flags); });
            Doc doc(text);
            Event back;
            ResultPair result;
            ASSERT_TRUE(event_from_json(result, doc.document, back, 0, "")) << result.text() << " " << text;
            EXPECT_EQ(back, event) << text;
        }
    }
}

TEST(JsonForms, CompactForms)
{
    Event event;
    Session session;
    session.set_id("s-1");
    event.set_session(session);
    Message message(Severity::Info, "M");
    message.parameters().insert("n", Value(static_cast<int64_t>(-1)));
    event.set_payload(Value(message));
    // Under CompactForms, the session is written as its id alone under "sessionId", and the
    // message parameters go under "params". Severity and payloadType are numbers. A zero
    // timeReceived is still the epoch text here, unlike timeCleared in an alarm. The int64
    // parameter is not written as a JSON number.
    EXPECT_EQ(written([&](JsonValue& out, JsonAllocator& a) { event_to_json(event, out, a, F::CompactForms); }),
              R"({"timeReceived":"1970-01-01T00:00:00Z","sessionId":"s-1","payload":{"name":"M","domain":"",)"
              R"("params":{"n":"//////////8="},"severity":1,"timeRaised":"1970-01-01T00:00:00Z"},"payloadType":0,)"
              R"("name":"","domain":""})");
}

TEST(JsonForms, MessageParameters)
{
    Doc plain(R"({"name":"M","parameters":{"a":1}})");
    ResultPair result;
    Message message;
    ASSERT_TRUE(message_from_json(result, plain.document, message, 0, ""));
    // Without Typed, an object reads as a Map; with Typed, the {"type","value"} wrapper decides
    // the type, and 7 gives a Struct here.
    EXPECT_EQ(message.parameters().type(), ValueType::Map);

    Doc typed(R"({"name":"M","parameters":{"type":7,"value":{"a":{"type":2,"value":1}}}})");
    ASSERT_TRUE(message_from_json(result, typed.document, message, F::Typed, "")) << result.text();
    EXPECT_EQ(message.parameters().type(), ValueType::Struct);
    EXPECT_EQ(message.parameters()["a"], Value(1));

    // Under CompactForms, "params" wins over "parameters": the list read is [1], not [2].
    Doc compact(R"({"name":"M","params":[1],"parameters":[2]})");
    ASSERT_TRUE(message_from_json(result, compact.document, message, F::CompactForms, ""));
    EXPECT_EQ(message.parameters()[0], Value(1));

    Doc notObject("[]");
    // With flags 0, parameters must be an object, so an array is a type mismatch.
    EXPECT_FALSE(message_parameters_from_json(result, notObject.document, message, 0, ""));
    EXPECT_EQ(result.result(), HMI_E_TYPE_MISMATCH);
}

TEST(JsonForms, SessionSocketId)
{
    // socketId has to fit in 32 unsigned bits: -1 and 4294967296 fail and name the member, while
    // 4294967295 passes. An endpointInfo given as a single string fails with no text at all, and
    // so does a root that is not an object.
    const struct {
        const char* json;
        ErrorValue code;
        const char* text;
    } cases[] = {
        {R"({"socketId":-1})", HMI_E_TYPE_MISMATCH, "socketId"},
        {R"({"socketId":4294967295})", HMI_E_SUCCESS, ""},
        {R"({"socketId":4294967296})", HMI_E_TYPE_MISMATCH, "socketId"},
        {R"({"id":1})", HMI_E_TYPE_MISMATCH, "id"},
        {R"({"endpointInfo":"Local"})", HMI_E_TYPE_MISMATCH, ""},
        {"5", HMI_E_TYPE_MISMATCH, ""},
    };
    for (const auto& c : cases) {
        Doc doc(c.json);
        ResultPair result;
        Session session;
        session_from_json(result, doc.document, session, 0, "");
        EXPECT_EQ(result.result(), c.code) << c.json;
        EXPECT_STREQ(result.text(), c.text) << c.json;
    }
}

TEST(JsonForms, TimesAndBinary)
{
    // A leap-day time with a fraction and an offset reads. A valid time followed by an escaped NUL
    // and more characters is refused, so the whole string must be a time. A number is a type
    // mismatch, while a bad string is an invalid parameter.
    const struct {
        const char* json;
        ErrorValue code;
    } timestamps[] = {
        {R"("2024-02-29T12:00:00.5+01:00")", HMI_E_SUCCESS},
        {R"("not a time")", HMI_E_INVALID_PARAMETER},
        {"\"2024-02-29T12:00:00Z\\u0000junk\"", HMI_E_INVALID_PARAMETER},
        {"12", HMI_E_TYPE_MISMATCH},
    };
    for (const auto& c : timestamps) {
        Doc doc(c.json);
        ResultPair result;
        Timestamp time;
        timestamp_from_json(result, doc.document, time, 0, "");
        EXPECT_EQ(result.result(), c.code) << c.json;
    }
    Doc span(R"("PT1M30.5S")");
    ResultPair result;
    Timespan timespan;
    ASSERT_TRUE(timespan_from_json(result, span.document, timespan, 0, ""));
    // PT1M30.5S is 60 + 30.5 = 90.5 s = 90500000000 ns, and it is written back as the same text.
    EXPECT_EQ(timespan.nanoseconds(), 90500000000LL);
    EXPECT_EQ(written([&](JsonValue& out, JsonAllocator& a) { timespan_to_json(timespan, out, a); }), R"("PT1M30.5S")");

    Doc bytes(R"("AQL/")");
    Binary binary;
    ASSERT_TRUE(binary_from_json(result, bytes.document, binary, 0, ""));
    EXPECT_EQ(binary, Binary("\x01\x02\xff", 3));
    // An empty string reads as a Binary with a null data pointer, not a zero-length buffer.
    Doc empty(R"("")");
    ASSERT_TRUE(binary_from_json(result, empty.document, binary, 0, ""));
    EXPECT_EQ(binary.data(), nullptr);
}

} // namespace json_forms_test
} // namespace ZuvoSrv
