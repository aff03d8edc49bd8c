// The host program's command format: write values in the plain and the typed JSON form.
#include "hostprogram/program/CommandJson.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

#include <string>

namespace command_json_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::any_text;

// The write value of the single command of a group with the given command members.
Value write_value_of(const std::string& members, std::string& error)
{
    // The members are spliced in after the fixed mapping and its comma, so callers pass them
    // without a leading comma.
    const auto group =
        ZuvoSrv::CommandJson::parse_group(R"({"commands":[{"mapping":"Root::A",)" + members + "}]}", error);
    // A failed parse, or a group that is not exactly one command, returns the text "no group". No
    // case expects that text, so the comparison fails visibly rather than matching an empty Value.
    if (!group || group->size() != 1) {
        return Value("no group");
    }
    // A command without a write value yields a default Value. The error tests ignore the result
    // and check only the error text.
    const Value* value = group->begin_vector()->write_value();
    return value != nullptr ? *value : Value();
}

TEST(CommandJson, EveryHostValueTypeIsReachableAsAWriteValue)
{
    const ZuvoSrv::Timestamp may = ZuvoSrv::Timestamp::from_milliseconds(1715065689500);
    // Both vector entries must parse to this one instant. The second gives it as local time with a
    // +02:00 offset, two hours ahead.
    Value dates(ValueType::Vector);
    dates << Value(may) << Value(may);
    // Each case gives command members and the Value they must parse to. A plain integer too large
    // for Int64 keeps its digits as text. Typed values name a type number; here 10 is date-time, 8
    // is binary read from base64, 9 is int64 and 5 is vector, whose elements are typed too. A bare
    // scalar given as typedWriteValue is taken as a plain value.
    const struct {
        const char* name;
        std::string members;
        Value expected;
    } cases[] = {
        {"plain number", R"("writeValue": 5)", Value(5)},
        {"plain integer beyond Int64 keeps its digits", R"("writeValue": 18446744073709551615)",
         any_text("18446744073709551615")},
        {"typed date-time", R"("typedWriteValue": {"type": 10, "value": "2024-05-07T07:08:09.5Z"})", Value(may)},
        {"typed binary from base64", R"("typedWriteValue": {"type": 8, "value": "AQID"})",
         Value(ZuvoSrv::Binary(std::vector<unsigned char>{1, 2, 3}))},
        {"typed int64", R"("typedWriteValue": {"type": 9, "value": 5})", Value(std::int64_t{5})},
        {"typed vector of date-times",
         R"("typedWriteValue": {"type": 5, "value": [{"type": 10, "value": "2024-05-07T07:08:09.5Z"},
                                                     {"type": 10, "value": "2024-05-07T09:08:09.5+02:00"}]})",
         dates},
        {"typed plain scalar", R"("typedWriteValue": true)", Value(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The parser's error is streamed with the failure, so a wrong value shows why.
        EXPECT_EQ(write_value_of(c.members, error), c.expected) << error;
        // Each case must parse with no error at all, not just give the right value.
        EXPECT_EQ(error, "");
    }
}

TEST(CommandJson, TypedWriteValuesThatCannotBeReadNameThePlace)
{
    // The exact error text names the place as a path. It starts at commands[0].typedWriteValue,
    // adds .value[i] for a vector element and .value.name for a struct member, and ends in .type
    // when the type member itself is wrong. Giving both writeValue and typedWriteValue is refused
    // at the command level.
    const struct {
        const char* members;
        const char* error;
    } cases[] = {
        {R"("typedWriteValue": {"value": 1})", "commands[0].typedWriteValue: missing member \"type\""},
        {R"("typedWriteValue": {"type": 10})", "commands[0].typedWriteValue: missing member \"value\""},
        {R"("typedWriteValue": {"type": 5, "value": [1, {"type": 2}]})",
         "commands[0].typedWriteValue.value[1]: missing member \"value\""},
        {R"("typedWriteValue": {"type": 7, "value": {"speed": {"value": 2}}})",
         "commands[0].typedWriteValue.value.speed: missing member \"type\""},
        {R"("typedWriteValue": {"type": "int", "value": 1})",
         "commands[0].typedWriteValue.type: must be an integer, the number of a value type"},
        {R"("writeValue": 1, "typedWriteValue": {"type": 2, "value": 1})",
         "commands[0]: give either \"writeValue\" or \"typedWriteValue\", not both"},
    };
    for (const auto& c : cases) {
        std::string error;
        // The parsed value is ignored; only the error text is compared.
        write_value_of(c.members, error);
        EXPECT_EQ(error, c.error) << c.members;
    }
}

TEST(CommandJson, TypedWriteValuesMustHoldExactlyWhatTheirTypeSays)
{
    // A value must convert to its stated type without loss. 3.7 and 3000000000 (above 2147483647)
    // do not fit int. 5 does not fit bool, though 1 does. 9007199254740993, which is 2^53 + 1,
    // does not fit double, but as a string it fits int64. Null is taken only by type 0. A typed
    // value holds no members besides "type" and "value". An array anywhere must itself be given
    // typed as type 5.
    const struct {
        const char* members;
        const char* error; // empty: accepted
    } cases[] = {
        {R"("typedWriteValue": {"type": 2, "value": 3.7})",
         "commands[0].typedWriteValue: the value 3.7 does not fit type 2 (int)"},
        {R"("typedWriteValue": {"type": 2, "value": 3000000000})",
         "commands[0].typedWriteValue: the value 3000000000 does not fit type 2 (int)"},
        {R"("typedWriteValue": {"type": 2, "value": "12.5"})",
         "commands[0].typedWriteValue: the value \"12.5\" does not fit type 2 (int)"},
        {R"("typedWriteValue": {"type": 1, "value": 5})",
         "commands[0].typedWriteValue: the value 5 does not fit type 1 (bool)"},
        {R"("typedWriteValue": {"type": 9, "value": 1.5})",
         "commands[0].typedWriteValue: the value 1.5 does not fit type 9 (int64)"},
        {R"("typedWriteValue": {"type": 3, "value": 9007199254740993})",
         "commands[0].typedWriteValue: the value 9007199254740993 does not fit type 3 (double)"},
        {R"("typedWriteValue": {"type": 10, "value": "yesterday"})",
         "commands[0].typedWriteValue: the value \"yesterday\" does not fit type 10 (date-time)"},
        {R"("typedWriteValue": {"type": 8, "value": 5})",
         "commands[0].typedWriteValue: the value 5 does not fit type 8 (binary)"},
        {R"("typedWriteValue": {"type": 99, "value": 77})", "commands[0].typedWriteValue.type: 99 is not a value type"},
        {R"("typedWriteValue": {"type": 0, "value": 56})",
         "commands[0].typedWriteValue: type 0 (null) takes no value but null"},
        {R"("typedWriteValue": {"type": 2, "value": null})",
         "commands[0].typedWriteValue: type 2 (int) has no null value"},
        {R"("typedWriteValue": {"type": 7, "value": [1]})",
         "commands[0].typedWriteValue: type 7 (struct) expects an object, found an array"},
        {R"("typedWriteValue": {"type": 5, "value": {"a": 1}})",
         "commands[0].typedWriteValue: type 5 (vector) expects an array, found an object"},
        {R"("typedWriteValue": {"type": 2, "value": [1]})",
         "commands[0].typedWriteValue: type 2 (int) expects a single value, found an array"},
        {R"("typedWriteValue": {"type": 7, "value": {"a": {"type": 4, "value": {}}}})",
         "commands[0].typedWriteValue.value.a: type 4 (string) expects a single value, found an object"},
        {R"("typedWriteValue": {"type": 5, "value": [1, {"type": 2, "value": 2.5}]})",
         "commands[0].typedWriteValue.value[1]: the value 2.5 does not fit type 2 (int)"},
        {R"("typedWriteValue": {"type": 7, "value": {"speed": {"type": 98, "value": 1}}})",
         "commands[0].typedWriteValue.value.speed.type: 98 is not a value type"},
        {R"("typedWriteValue": {"type": 2, "value": 11, "x": 1})",
         "commands[0].typedWriteValue: unknown member \"x\" (a typed value holds only \"type\" and \"value\")"},
        {R"("typedWriteValue": {"type": 5, "value": [{"type": 2, "value": 1}, {"type": 2, "value": 2, "unit": "m"}]})",
         "commands[0].typedWriteValue.value[1]: unknown member \"unit\" (a typed value holds only \"type\" and \"value\")"},
        {R"("typedWriteValue": {"type": 7, "value": {"speed": {"value": 1, "type": 2, "min": 0}}})",
         "commands[0].typedWriteValue.value.speed: unknown member \"min\" (a typed value holds only \"type\" and \"value\")"},
        {R"("typedWriteValue": [{"type": 2, "value": 1}])",
         "commands[0].typedWriteValue: an array is given typed, as {\"type\": 5, \"value\": [...]}"},
        {R"("typedWriteValue": {"type": 5, "value": [[1, 2]]})",
         "commands[0].typedWriteValue.value[0]: an array is given typed, as {\"type\": 5, \"value\": [...]}"},
        // What converts without loss is accepted.
        {R"("typedWriteValue": {"type": 2, "value": 2.0})", ""},
        {R"("typedWriteValue": {"type": 2, "value": "12"})", ""},
        {R"("typedWriteValue": {"type": 3, "value": 5})", ""},
        {R"("typedWriteValue": {"type": 4, "value": 0.1})", ""},
        {R"("typedWriteValue": {"type": 9, "value": "9007199254740993"})", ""},
        {R"("typedWriteValue": {"type": 1, "value": 1})", ""},
        {R"("typedWriteValue": {"type": 11, "value": "PT1.5S"})", ""},
        {R"("typedWriteValue": {"type": 0, "value": null})", ""},
        {R"("typedWriteValue": {"type": 5, "value": [1, "a", {"type": 5, "value": [true]}]})", ""},
    };
    // The loop is the same as in the previous test, except that here an empty expected text means
    // the value is accepted.
    for (const auto& c : cases) {
        std::string error;
        write_value_of(c.members, error);
        EXPECT_EQ(error, c.error) << c.members;
    }
}

} // namespace command_json_test
