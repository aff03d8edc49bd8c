// The tree layer: key checks, typed wrappers and their alternation, error paths and hashing.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueWriter.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"
#include "support/random/ValueHash.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace json_tree_reader_test {

using F = JsonCodecFlags;

// Collects what json_to_value_hashing returns. hash starts at 0, the same seed the expected folds
// below start from.
struct Read {
    ResultPair result;
    Value value;
    std::uint32_t hash = 0;
};

// A parse failure is reported as a non-fatal test failure, and the converter still runs on the
// document.
Read read(const std::string& text, std::uint16_t flags, const std::string& path = "")
{
    JsonDocument document;
    JsonParseOutcome outcome = parse_json_document(document, text);
    EXPECT_TRUE(outcome.ok) << text;
    Read r;
    json_to_value_hashing(r.result, document, r.value, flags, r.hash, path);
    return r;
}

Value round_trip(const Value& value, std::uint16_t flags)
{
    JsonDocument document;
    // Writes and reads with the same flags, so the wrappers that Typed writes are the ones the
    // reader expects.
    value_to_json(value, document, document.GetAllocator(), flags);
    Value back;
    ResultPair result;
    json_to_value(result, document, back, flags, "");
    EXPECT_TRUE(result.ok()) << result.text();
    return back;
}

TEST(JsonTreeReader, CheckKeysTexts)
{
    const struct {
        const char* key;
        const char* text; // null: accepted
    } cases[] = {
        {"", "Empty strings are not allowed as keys."},
        {"a::b", "Keys must not contain two consecutive colon characters (root)."},
        {":a", "Keys must not start or end with a colon character (root)."},
        {"a:", "Keys must not start or end with a colon character (root)."},
        {":", "Keys must not start or end with a colon character (root)."},
        {"a[1]", "Keys must not contain opening or closing square brackets (root)."},
        {"a]", "Keys must not contain opening or closing square brackets (root)."},
        {":a[", "Keys must not start or end with a colon character (root)."},
        {"a:b", nullptr},
    };
    for (const auto& c : cases) {
        // The key under test is the second member, after "ok":1, so a refusal shows whether
        // members read before it are kept.
        std::string text = std::string("{\"ok\":1,\"") + c.key + "\":2}";
        Read checked = read(text, F::CheckKeys, "root");
        if (c.text == nullptr) {
            EXPECT_TRUE(checked.result.ok()) << c.key;
        } else {
            EXPECT_EQ(checked.result.result(), HMI_E_SYNTAX) << c.key;
            // The empty key's message carries no path, while the others end with the path in
            // parentheses. ":a[" breaks two rules and reports the colon rule.
            EXPECT_STREQ(checked.result.text(), c.text) << c.key;
            EXPECT_EQ(checked.value.size(), 1u) << "members read before the bad key stay";
        }
        // Without CheckKeys, every key is accepted.
        EXPECT_TRUE(read(text, 0, "root").result.ok()) << c.key;
    }
    // The path is that of the object holding the member; under an empty path it stays empty.
    Read nested = read(R"({"outer":{"a::b":1}})", F::CheckKeys, "root");
    EXPECT_STREQ(nested.result.text(), "Keys must not contain two consecutive colon characters (root.outer).");
    Read unnamed = read(R"({"outer":{"a::b":1}})", F::CheckKeys);
    EXPECT_STREQ(unnamed.result.text(), "Keys must not contain two consecutive colon characters ().");
}

TEST(JsonTreeReader, TypedWrapperErrors)
{
    // A missing member reports REQUIRED_FIELD with the member name, or with the full path when one
    // is given. A type given by name reports TYPE_MISMATCH, with no text at all unless a path
    // exists.
    const struct {
        const char* name;
        const char* text;
        std::string path;
        ErrorValue code;
        const char* message;
        bool hasText;
    } cases[] = {
        {"no type", R"({"value":1})", "", HMI_E_REQUIRED_FIELD, "type", true},
        {"no value", R"({"type":2})", "", HMI_E_REQUIRED_FIELD, "value", true},
        {"type named", R"({"type":"Int","value":1})", "", HMI_E_TYPE_MISMATCH, "", false},
        {"type named with path", R"({"type":"Int","value":1})", "p", HMI_E_TYPE_MISMATCH, "p.type", true},
        {"two levels down, no path", R"({"type":5,"value":[{"type":2,"value":1},{"value":1}]})", "",
         HMI_E_REQUIRED_FIELD, "type", true},
        {"two levels down with path", R"({"type":5,"value":[{"type":2,"value":1},{"value":1}]})", "p",
         HMI_E_REQUIRED_FIELD, "p.value[1].type", true},
    };
    for (const auto& c : cases) {
        Read r = read(c.text, F::Typed, c.path);
        EXPECT_EQ(r.result.result(), c.code) << c.name;
        EXPECT_EQ(r.result.has_text(), c.hasText) << c.name;
        EXPECT_STREQ(r.result.text(), c.message) << c.name;
    }
}

TEST(JsonTreeReader, TypedContentIsConvertedByTheHost)
{
    // The content is read as plain JSON and then converted to the wrapper's type, so the int 1
    // under type 3 becomes the double 1.0.
    Read r = read(R"({"type":3,"value":1})", F::Typed);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.value, Value(1.0));

    // Wrapper and content positions alternate: the members of a content object and the
    // elements of a content array are wrappers again.
    Read nested = read(R"({"type":6,"value":{"a":{"type":9,"value":5},"b":{"type":5,"value":[{"type":4,"value":7}]}}})",
                       F::Typed);
    ASSERT_TRUE(nested.result.ok()) << nested.result.text();
    EXPECT_EQ(nested.value.type(), ValueType::Map);
    // Under type 9 the 5 becomes int64, and under type 4 the 7 becomes a string, so each inner
    // wrapper is unwrapped.
    EXPECT_EQ(nested.value["a"], Value(static_cast<int64_t>(5)));
    EXPECT_EQ(nested.value["b"][0], Value("7"));

    // An array at a wrapper position holds content; plain scalars there are read as they are.
    Read array = read(R"([1, {"type":2,"value":2}])", F::Typed);
    ASSERT_TRUE(array.result.ok());
    EXPECT_EQ(array.value[0], Value(1));
    EXPECT_EQ(array.value[1].type(), ValueType::Struct) << "an element of a wrapper-position array is content";
}

TEST(JsonTreeReader, ExactIntegersKeepTheDigitsBeyondInt64)
{
    // With ExactIntegers, integers past int64 keep their digits in an Any value instead of being
    // rounded to double. In-range integers and exponent forms read as usual.
    Value any("18446744073709551615");
    any.convert(ValueType::Any);
    const struct {
        const char* text;
        Value expected;
    } cases[] = {
        {"18446744073709551615", any},
        {"[9223372036854775808]", Value(ValueType::Vector) <<
                                      [] {
                                          Value v("9223372036854775808");
                                          v.convert(ValueType::Any);
                                          return v;
                                      }()},
        {"9223372036854775807", Value(static_cast<int64_t>(9223372036854775807))},
        {"1e19", Value(1e19)},
        {"-1", Value(-1)},
    };
    for (const auto& c : cases) {
        Read r = read(c.text, F::ExactIntegers);
        ASSERT_TRUE(r.result.ok()) << c.text;
        EXPECT_EQ(r.value, c.expected) << c.text;
    }
}

TEST(JsonTreeReader, TypedRoundTrips)
{
    Value value(ValueType::Map);
    value.insert("int", Value(1));
    value.insert("double", Value(2.5));
    value.insert("int64", Value(static_cast<int64_t>(1) << 40));
    value.insert("text", Value("x"));
    value.insert("time", Value(Timestamp(1600000000000000000LL)));
    value.insert("span", Value(Timespan(1500000000LL)));
    value.insert("bytes", Value(Binary("ab", 2)));
    Value& list = value.insert("list", Value(ValueType::Vector));
    list.append(Value(ValueType::Struct)).insert("deep", Value(false));
    list.append(Value(ValueType::Vector)).append(Value(3));
    Message message(Severity::Error, "M", "D");
    message.parameters().insert("0", Value(static_cast<int64_t>(9)));
    message.set_time_raised(Timestamp(1000));
    value.insert("message", Value(message));
    Alarm alarm;
    alarm.set_name("A");
    alarm.set_id(12);
    alarm.set_time_cleared(Timestamp(2000));
    value.insert("alarm", Value(alarm));
    Event event;
    event.set_name("E");
    event.set_payload(Value(alarm));
    value.insert("event", Value(event));

    // A full Typed round trip returns an equal value, including host objects with their times set.
    EXPECT_EQ(round_trip(value, F::Typed), value);
    // With CompactForms added, only the message member is compared.
    EXPECT_EQ(round_trip(value, F::Typed | F::CompactForms)["message"], value["message"]);
}

TEST(JsonTreeReader, HashFoldsWhatIsRead)
{
    // true: the bool's 1, then its type 1.
    std::uint32_t expected = 0;
    hash_combine(expected, 1);
    hash_combine(expected, 1);
    EXPECT_EQ(read("true", F::HashValues).hash, expected);

    // [7]: index 0, the int 7, its type 2, then the vector's type 5.
    expected = 0;
    hash_combine(expected, 0);
    hash_combine(expected, 7);
    hash_combine(expected, 2);
    hash_combine(expected, 5);
    EXPECT_EQ(read("[7]", F::HashValues).hash, expected);

    // {"k":-2147483649}: the name, the int64's halves, type 9, then struct 7.
    expected = 0;
    hash_combine_text(expected, "k");
    // As an int64, -2147483649 is 0xFFFFFFFF7FFFFFFF. The high half 0xffffffff folds first, then
    // the low half 0x7fffffff.
    hash_combine(expected, 0xffffffffu);
    hash_combine(expected, 0x7fffffffu);
    hash_combine(expected, 9);
    hash_combine(expected, 7);
    EXPECT_EQ(read(R"({"k":-2147483649})", F::HashValues).hash, expected);

    // Doubles fold their truncated value; out of range 0x80000000.
    expected = 0;
    // -2.9 truncates toward zero to -2, which folds as its uint32 bit pattern.
    hash_combine(expected, static_cast<std::uint32_t>(-2));
    hash_combine(expected, 3);
    EXPECT_EQ(read("-2.9", F::HashValues).hash, expected);
    expected = 0;
    hash_combine(expected, 0x80000000u);
    hash_combine(expected, 3);
    EXPECT_EQ(read("1e20", F::HashValues).hash, expected);

    EXPECT_EQ(read("[1,2]", 0).hash, 0u) << "untouched without HashValues";
    // Element indices are folded too, so the same elements in another order hash differently.
    EXPECT_NE(read(R"({"a":[1,2]})", F::HashValues).hash, read(R"({"a":[2,1]})", F::HashValues).hash);

    // A typed wrapper folds only its final type into the caller's accumulator.
    expected = 0;
    hash_combine(expected, 3);
    EXPECT_EQ(read(R"({"type":3,"value":1})", F::Typed | F::HashValues).hash, expected);
}

TEST(JsonTreeReader, ErrorsKeepWhatWasRead)
{
    // The third element is a wrapper with no value. Reading stops with an error there, but the
    // vector keeps its first two elements.
    Read r = read(R"([1,2,{"type":2}])", F::Typed | F::TypedToggle);
    EXPECT_EQ(r.result.result(), HMI_E_REQUIRED_FIELD);
    ASSERT_EQ(r.value.type(), ValueType::Vector);
    EXPECT_EQ(r.value.size(), 2u);
}

TEST(JsonTreeReader, WriterFlags)
{
    auto write = [](const Value& value, std::uint16_t flags) {
        JsonDocument document;
        value_to_json(value, document, document.GetAllocator(), flags);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    };
    // StructTypeMember adds a "__StructType" member holding the type number, or the type's name
    // when EnumNames is also set.
    EXPECT_EQ(write(Value(ValueType::Struct), F::StructTypeMember), R"({"__StructType":7})");
    EXPECT_EQ(write(Value(ValueType::Map), F::StructTypeMember | F::EnumNames), R"({"__StructType":"Map"})");
    // CompactForms writes an int64 as quoted text, whereas without flags it is a plain number.
    EXPECT_EQ(write(Value(static_cast<int64_t>(1)), F::CompactForms), R"("AQAAAAAAAAA=")");
    EXPECT_EQ(write(Value(static_cast<int64_t>(1)), 0), "1");
    EXPECT_EQ(write(Value(true), F::Typed | F::EnumNames), R"({"type":"Bool","value":true})");
    Value any("a");
    any.convert(ValueType::Any);
    // Under Typed, an Any value is written with type 256 and null content.
    EXPECT_EQ(write(any, F::Typed), R"({"type":256,"value":null})");
}

} // namespace json_tree_reader_test
} // namespace ZuvoSrv
