// JSON text to host values and back: number classes, syntax-error texts, lone surrogates, the
// nesting limits of reading and writing, compact and pretty output, and agreement of the direct
// text roads with the document roads.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueWriter.h"
#include "jsonschema/codec/JsonWriteDepth.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "tests/host/DeepValue.h"
#include "tests/host/SmallStackThread.h"

#include <rapidjson/writer.h>
#include <rapidjson/stringbuffer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZuvoSrv {
namespace json_text_test {
using testing::nested_value;

// The document road: parse_json_document, then json_to_value with flags 0.
ResultPair read_through_document(const std::string& text, Value& out)
{
    // Parses into a document and converts it. On a parse failure it builds the message from the
    // outcome's rest, code and offset with no file name, so tests can compare its text with the
    // direct reader's.
    JsonDocument document;
    JsonParseOutcome outcome = parse_json_document(document, text);
    if (!outcome.ok) {
        return ResultPair(HMI_E_SYNTAX, json_parse_error_text(outcome.rest, outcome.code, outcome.offset, ""));
    }
    ResultPair result;
    // Converts with no flags set and an empty path.
    json_to_value(result, document, out, 0, "");
    return result;
}

// Tree road for writing: value_to_json with flags 0, then a compact RapidJSON Writer. Tests
// compare the result with value_to_json_text.
std::string write_through_document(const Value& value)
{
    JsonDocument document;
    value_to_json(value, document, document.GetAllocator(), 0);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Depth 3 gives "[[[]]]", so the innermost array is empty.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, NumbersReadByClass)
{
    // Integers are classed by magnitude. The int32 range reads as int, and 2^31 to 2^32-1 read as
    // double. Other values that fit int64, including those below -2^31, read as int64. Anything
    // beyond int64 reads as double. Each case is checked on both roads.
    const struct {
        const char* text;
        Value expected;
    } cases[] = {
        {"2147483647", Value(2147483647)},
        {"-2147483648", Value(static_cast<int>(-2147483647 - 1))},
        {"2147483648", Value(2147483648.0)},
        {"4294967295", Value(4294967295.0)},
        {"4294967296", Value(static_cast<int64_t>(4294967296LL))},
        {"-2147483649", Value(static_cast<int64_t>(-2147483649LL))},
        {"9223372036854775807", Value(static_cast<int64_t>(std::numeric_limits<int64_t>::max()))},
        // Beyond int64: the nearest double, not the bits read as a signed number.
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"1.0", Value(1.0)},
        {"-0.5e1", Value(-5.0)},
        {"1e300", Value(1e300)},
    };
    for (const auto& c : cases) {
        Value viaText;
        ASSERT_TRUE(value_from_json_text(c.text, viaText).ok()) << c.text;
        EXPECT_EQ(viaText, c.expected) << c.text << " gave type " << static_cast<int>(viaText.type());
        Value viaDocument;
        ASSERT_TRUE(read_through_document(c.text, viaDocument).ok()) << c.text;
        EXPECT_EQ(viaDocument, c.expected) << c.text;
    }
}

TEST(JsonText, SyntaxErrorTexts)
{
    // Fails at offset 0, so the message carries no place.
    const std::string fifty(50, 'x');
    // "[1,2," is 5 bytes, so the error is at character 5. The excerpt shows 40 of the 45 'y'
    // bytes, followed by "...".
    const std::string failsAtFive = "[1,2," + std::string(45, 'y');
    // Message shape: an optional "Syntax error in file NAME." prefix, then the error text, then
    // "(Character N: excerpt)" with the excerpt starting at the failing offset. In the
    // byte-order-mark case the 3 mark bytes count, so "[1," ends at character 6.
    const struct {
        const char* name;
        std::string text;
        std::string fileName;
        std::string message;
    } cases[] = {
        {"only blanks", "   ", "", "The document is empty. (Character 3)"},
        {"offset 0 has no place", fifty, "", "Invalid value."},
        {"excerpt cut at 40", failsAtFive, "", "Invalid value. (Character 5: " + std::string(40, 'y') + "...)"},
        {"file name", "[1, 2, 3, 4,xyz", "a.json", "Syntax error in file a.json. Invalid value. (Character 12: xyz)"},
        {"too big", "[1e400]", "", "Number too big to be stored in double. (Character 1: 1e400])"},
        {"two roots", "1 2", "", "The document root must not be followed by other values. (Character 2: 2)"},
        {"open string", "\"abc", "", "Missing a closing quotation mark in string. (Character 4)"},
        {"byte-order mark counts", "\xEF\xBB\xBF[1,x]", "", "Invalid value. (Character 6: x])"},
        {"no NaN literal", "[NaN]", "", "Invalid value. (Character 1: NaN])"},
    };
    for (const auto& c : cases) {
        // The output starts as 7, so the check below can see that a failed parse writes nothing.
        Value out(7);
        ResultPair result = value_from_json_text(c.text, out, c.fileName);
        EXPECT_EQ(result.result(), HMI_E_SYNTAX) << c.name;
        EXPECT_EQ(std::string(result.text()), c.message) << c.name;
        EXPECT_EQ(out, Value(7)) << c.name << ": a failed parse leaves the output alone";
    }
}

TEST(JsonText, ExcerptNeverSplitsACharacter)
{
    // "ü" is two bytes; 40 characters are 80 bytes.
    std::string umlauts;
    for (int i = 0; i < 45; ++i) {
        umlauts += "\xC3\xBC";
    }
    // The 40-character cut counts characters, not bytes. 40 two-byte characters end at byte 80 of
    // the 90, so no multi-byte sequence is split.
    std::string text = json_parse_error_text(umlauts, 3, 7, "");
    std::string expected = "Invalid value. (Character 7: " + umlauts.substr(0, 80) + "...)";
    EXPECT_EQ(text, expected);
    // An empty rest drops the excerpt but keeps the character number.
    EXPECT_EQ(json_parse_error_text("", 3, 7, ""), "Invalid value. (Character 7)");
    // Code 99 with offset 0 yields just the fixed text, without a place or an excerpt.
    EXPECT_EQ(json_parse_error_text("abc", 99, 0, ""), "Unknown error.");
}

TEST(JsonText, EmptyTextLeavesOutputAlone)
{
    // An empty input succeeds and leaves the output unchanged, both as text and as bytes.
    Value out("kept");
    EXPECT_TRUE(value_from_json_text("", out).ok());
    EXPECT_EQ(out, Value("kept"));
    EXPECT_TRUE(value_from_json_bytes({}, out).ok());
    EXPECT_EQ(out, Value("kept"));
}

TEST(JsonText, NestingDepthIsCapped)
{
    Value out;
    // Exactly jsonMaxDepth levels still read on both roads.
    EXPECT_TRUE(value_from_json_text(nested_arrays(jsonMaxDepth), out).ok());
    EXPECT_TRUE(read_through_document(nested_arrays(jsonMaxDepth), out).ok());

    // One level too deep and a million levels both fail at character 512, which is the 513th '['
    // since offsets start at 0.
    for (std::size_t depth : {jsonMaxDepth + 1, std::size_t(1000000)}) {
        std::string text = nested_arrays(depth);
        ResultPair viaText = value_from_json_text(text, out);
        EXPECT_EQ(viaText.result(), HMI_E_SYNTAX) << depth;
        // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
        EXPECT_EQ(std::string(viaText.text())
                      .rfind("The document nests arrays and objects more than 512 levels deep. "
                             "(Character 512: [",
                             0),
                  0u)
            << viaText.text();
        ResultPair viaDocument = read_through_document(text, out);
        // The document road must report the identical text.
        EXPECT_EQ(std::string(viaDocument.text()), std::string(viaText.text()));
    }

    std::string objects;
    for (int i = 0; i < 600; ++i) {
        objects += "{\"a\":";
    }
    // Objects count toward the same cap, so 600 nested objects are refused as well.
    EXPECT_EQ(value_from_json_text(objects + "1" + std::string(600, '}'), out).result(), HMI_E_SYNTAX);
}

TEST(JsonText, WritersRefuseWhatTheReaderWouldRefuse)
{
    // The writers recurse once per level; beyond the reader's 512 levels they refuse with
    // ENCODE instead of running out of stack, on a worker thread's stack too.
    testing::run_on_small_stack([] {
        const Value deepest = nested_value(jsonMaxDepth);
        std::string text;
        ASSERT_TRUE(value_to_json_text(deepest, text).ok());
        Value back;
        ASSERT_TRUE(value_from_json_text(text, back).ok());
        EXPECT_EQ(back, deepest);
        // At the cap, the tree writer and the direct writer produce the same text.
        EXPECT_EQ(write_through_document(deepest), text);

        for (std::size_t depth : {jsonMaxDepth + 1, std::size_t(100000)}) {
            const Value deep = nested_value(depth);
            // Compact and pretty writing both refuse and leave out as it was, even though pretty
            // writing otherwise replaces the output.
            for (bool pretty : {false, true}) {
                std::string out = "kept";
                const ResultPair result = value_to_json_text(deep, out, pretty);
                EXPECT_EQ(result.result(), HMI_E_ENCODE) << depth;
                EXPECT_STREQ(result.text(), jsonWriteTooDeepText);
                EXPECT_EQ(out, "kept");
            }
            // to_json_text reports the refusal as an empty string.
            EXPECT_EQ(to_json_text(deep), "");
            // The tree writer writes null in place of what is too deep, and says so.
            JsonWriteCheck check;
            const std::string written = write_through_document(deep);
            EXPECT_TRUE(check.refused());
            // The first byte that is not an opening bracket, brace, quote, 'a' or ':' must be
            // where null begins. So everything before the cut is nesting and nothing else.
            EXPECT_EQ(written.find("null"), written.find_first_not_of("[{\"a:"));
        }
        JsonWriteCheck fresh;
        // A check made after the write starts out unrefused.
        EXPECT_FALSE(fresh.refused()) << "a refusal does not outlast its write";
        // Through the forms of events: a payload counts from the event's own level.
        Event event;
        // The payload sits at jsonMaxDepth - 1. The event alone fits, but the wrapping vector adds
        // a level and tips it over the cap.
        event.set_payload(nested_value(jsonMaxDepth - 1));
        Value wrapped(ValueType::Vector);
        wrapped.append(Value(event));
        std::string out;
        EXPECT_EQ(value_to_json_text(wrapped, out).result(), HMI_E_ENCODE);
        EXPECT_TRUE(value_to_json_text(Value(event), out).ok());
    });
}

TEST(JsonText, LoneSurrogatesAreRefused)
{
    // A surrogate is no character: an escaped low surrogate without a high one before it is
    // refused as a lone high surrogate is, on both roads, in strings and in member names.
    const struct {
        std::string text;
        const char* error; // nullptr: accepted
    } cases[] = {
        {R"("\udc00")", "The surrogate pair in string is invalid."},
        {R"(["ok","v\uDC00w"])", R"(The surrogate pair in string is invalid. (Character 6: "v\uDC00w"]))"},
        {R"({"k\\\"\udfff":1})", R"(The surrogate pair in string is invalid. (Character 1: "k\\\"\udfff":1}))"},
        {"\"a\xED\xB0\x80\"", "The surrogate pair in string is invalid."},
        {R"("\ud800")", "The surrogate pair in string is invalid."},
        {R"("\ud800\u0041")", "The surrogate pair in string is invalid."},
        {R"("\ud83d\udc32")", nullptr},
        {R"("\ud7ff\ue000")", nullptr},
        {"\"\xED\x95\x9C\"", nullptr},               // a Hangul syllable, also led by 0xED
        {R"(["\\udc00", "\ud83d\udc32"])", nullptr}, // an escaped backslash before "udc00"
    };
    // Both roads read into out. A refused text must leave "kept" in place, so accepted cases,
    // which overwrite it, skip that check.
    for (const auto& c : cases) {
        Value out("kept");
        const ResultPair viaText = value_from_json_text(c.text, out);
        const ResultPair viaDocument = read_through_document(c.text, out);
        if (!c.error) {
            EXPECT_TRUE(viaText.ok()) << c.text << ": " << viaText.text();
            EXPECT_TRUE(viaDocument.ok()) << c.text;
            continue;
        }
        EXPECT_EQ(viaText.result(), HMI_E_SYNTAX) << c.text;
        // Only the prefix is compared, because some messages continue with the place and an
        // excerpt.
        EXPECT_EQ(std::string(viaText.text()).rfind(c.error, 0), 0u) << c.text << ": " << viaText.text();
        // Both roads must give the same full text.
        EXPECT_STREQ(viaDocument.text(), viaText.text()) << c.text;
        EXPECT_EQ(out, Value("kept"));
    }
}

TEST(JsonText, PlainTextRoundTrip)
{
    const std::string text =
        R"({"name":"pump","on":true,"speed":12.5,"count":7,"big":-2147483649,"items":[1,null,"x",[]],)"
        R"("nested":{"a":{"b":{}}},"text":"line\nbreak \"quoted\" \u0001"})";
    Value value;
    ASSERT_TRUE(value_from_json_text(text, value).ok());
    EXPECT_EQ(value.type(), ValueType::Struct);
    EXPECT_EQ(value["items"].size(), 4u);
    std::string written;
    ASSERT_TRUE(value_to_json_text(value, written).ok());
    EXPECT_EQ(written, text);
}

TEST(JsonText, RepeatedNameKeepsPositionTakesLaterValue)
{
    Value viaText;
    ASSERT_TRUE(value_from_json_text(R"({"a":1,"b":2,"a":{"c":3}})", viaText).ok());
    Value viaDocument;
    ASSERT_TRUE(read_through_document(R"({"a":1,"b":2,"a":{"c":3}})", viaDocument).ok());
    EXPECT_EQ(viaText, viaDocument);
    // The repeated "a" stays in first place but holds the later value {"c":3}.
    EXPECT_EQ(to_json_text(viaText), R"({"a":{"c":3},"b":2})");

    // Names alike in length and first, middle and last bytes; empty names; objects past the
    // sizes where the reader checks names itself (32) and where the map keeps an index (16).
    std::string large = "{";
    // Builds 40 members, m0 to m39, each followed by a comma. Each text below then appends one
    // more member and closes the object.
    for (int i = 0; i < 40; ++i) {
        large += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    // The first two texts test names alike in length and ends, and repeated empty names. The last
    // two pass 32 members: one repeats m3 and one adds a new name.
    const std::string texts[] = {
        R"({"abcd":1,"aXcd":2,"abcd":3})",
        R"({"":1,"x":2,"":3})",
        large + R"("m3":"again"})",
        large + R"("new":true})",
    };
    for (const std::string& text : texts) {
        Value direct;
        Value document;
        ASSERT_TRUE(value_from_json_text(text, direct).ok()) << text;
        ASSERT_TRUE(read_through_document(text, document).ok()) << text;
        EXPECT_EQ(direct, document) << text;
    }
    Value first;
    ASSERT_TRUE(value_from_json_text(texts[0], first).ok());
    EXPECT_EQ(to_json_text(first), R"({"abcd":3,"aXcd":2})");
    Value again;
    ASSERT_TRUE(value_from_json_text(texts[2], again).ok());
    // The repeated m3 adds no member. The count stays 40, and m3 keeps index 3 but takes "again".
    EXPECT_EQ(again.size(), 40u);
    EXPECT_EQ(again["m3"], Value("again"));
    EXPECT_EQ(again.begin() + 3, again.find_member("m3"));
}

TEST(JsonText, CompactAppendsPrettyReplaces)
{
    Value value(ValueType::Struct);
    Value& list = value.insert("a", Value(ValueType::Vector));
    list.append(Value(1));
    list.append(Value(2));
    value.insert("b", Value(ValueType::Map));

    std::string out = "prefix:";
    // Compact writing appends to what out already holds. Pretty writing below replaces it and
    // indents by four spaces.
    ASSERT_TRUE(value_to_json_text(value, out, false).ok());
    EXPECT_EQ(out, R"(prefix:{"a":[1,2],"b":{}})");
    ASSERT_TRUE(value_to_json_text(value, out, true).ok());
    EXPECT_EQ(out, "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {}\n}");
}

TEST(JsonText, NonFiniteDoublesBecomeTexts)
{
    Value value(ValueType::Vector);
    value.append(Value(std::numeric_limits<double>::quiet_NaN()));
    value.append(Value(std::numeric_limits<double>::infinity()));
    value.append(Value(-std::numeric_limits<double>::infinity()));
    // NaN and the infinities have no JSON number form, so they are written as quoted texts.
    std::string text = to_json_text(value);
    EXPECT_EQ(text, R"(["NaN","Infinity","-Infinity"])");
    Value back;
    ASSERT_TRUE(value_from_json_text(text, back).ok());
    // Reading back yields the text "NaN", not a double, so this conversion does not round-trip.
    EXPECT_EQ(back[0], Value("NaN"));
}

// A value that holds every kind the writer knows.
Value every_kind()
{
    Value value(ValueType::Struct);
    value.insert("null", Value());
    value.insert("bool", Value(false));
    value.insert("int", Value(-5));
    value.insert("double", Value(0.1));
    value.insert("nan", Value(std::numeric_limits<double>::quiet_NaN()));
    value.insert("string", Value("t\u00e4xt\n"));
    value.insert("int64", Value(static_cast<int64_t>(-1234567890123LL)));
    value.insert("binary", Value(Binary("\x01\x02\xff", 3)));
    value.insert("emptyBinary", Value(Binary()));
    // The timestamp is in nanoseconds. Its 123456700 ns fraction is written as seven digits,
    // 1234567, in steps of 100 ns.
    value.insert("time", Value(Timestamp(1700000000123456700LL)));
    value.insert("span", Value(Timespan(-90061500000000LL)));
    // Converts the inserted member to Any; the writer emits it as null, as checked below.
    value.insert("any", Value("x")).convert(ValueType::Any);
    Message message(Severity::Warning, "MSG", "dom");
    message.parameters().insert("0", Value(3));
    value.insert("message", Value(message));
    Alarm alarm;
    alarm.set_name("AL");
    alarm.set_id(4);
    value.insert("alarm", Value(alarm));
    Event event;
    event.set_name("EV");
    event.set_payload(Value(message));
    Session session;
    session.set_id("s1");
    event.set_session(session);
    value.insert("event", Value(event));
    Value& list = value.insert("list", Value(ValueType::Vector));
    list.append(Value(ValueType::Map));
    list.append(Value(1.5));
    return value;
}

TEST(JsonText, DirectWriterMatchesDocumentWriter)
{
    Value value = every_kind();
    std::string direct;
    ASSERT_TRUE(value_to_json_text(value, direct).ok());
    // The direct and tree writers must match byte for byte on every kind.
    EXPECT_EQ(direct, write_through_document(value));
    EXPECT_NE(direct.find(R"("any":null)"), std::string::npos);
    // Binary is written as quoted text, and an empty binary as an empty string.
    EXPECT_NE(direct.find(R"("binary":"AQL/")"), std::string::npos);
    EXPECT_NE(direct.find(R"("emptyBinary":"")"), std::string::npos);
    EXPECT_NE(direct.find(R"("time":"2023-11-14T22:13:20.1234567Z")"), std::string::npos);
}

TEST(JsonText, DirectReaderMatchesDocumentReader)
{
    // clang-format off
    const char* texts[] = {
        "null", "true", "\"s\"", "[]", "{}", "[[[1]],{\"a\":[{}]}]", "[0, -0, 1e-300, 4294967295, -4294967296]",
        R"({"k":"\ud83d\ude00","":1,"a::b":[true,false]})", "\xEF\xBB\xBF{\"bom\":1}",
    };
    // clang-format on
    for (const char* text : texts) {
        // Both readers must agree on scalars, nesting, -0, large integers, surrogate pairs, empty
        // and colon names, and a leading byte-order mark.
        Value viaText;
        Value viaDocument;
        ASSERT_TRUE(value_from_json_text(text, viaText).ok()) << text;
        ASSERT_TRUE(read_through_document(text, viaDocument).ok()) << text;
        EXPECT_EQ(viaText, viaDocument) << text;
    }
}

TEST(JsonText, TextStopsAtFirstNul)
{
    Value out;
    // The 11-byte string holds a NUL after "[1]". Reading stops there and ignores "garbage".
    EXPECT_TRUE(value_from_json_text(std::string("[1]\0garbage", 11), out).ok());
    EXPECT_EQ(out.size(), 1u);
}

TEST(JsonText, QuoteJsonString)
{
    EXPECT_EQ(quote_json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // On a parse failure, parse_json_value returns an empty Value rather than a result code.
    EXPECT_EQ(parse_json_value("[1"), Value());
    EXPECT_EQ(parse_json_value("[1]").size(), 1u);
    // Every byte is quoted as RapidJSON's writer quotes it (the text codings' escaping).
    for (int byte = 0; byte < 256; ++byte) {
        // All 256 byte values, each placed between 'a' and 'b', must quote exactly as RapidJSON's
        // Writer::String quotes them.
        const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "b";
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        EXPECT_EQ(quote_json_string(text), std::string(buffer.GetString(), buffer.GetSize())) << byte;
    }
}

TEST(JsonText, DocumentsUseSixtyFourKibChunks)
{
    JsonDocument document;
    // One small allocation makes the allocator take its first chunk, whose capacity is then
    // checked.
    document.GetAllocator().Malloc(1);
    EXPECT_EQ(document.GetAllocator().Capacity(), jsonChunkCapacity);
}

} // namespace json_text_test
} // namespace ZuvoSrv
