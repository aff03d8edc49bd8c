/*
 * Compiles small schemas that use "format" and reports either "ok" or the text of the validation
 * exception. The tests cover which format names are known, how format interacts with "pattern",
 * the inclusive formatMinimum and formatMaximum bounds, and leap seconds in date-time conversion.
 * Failure texts end with the failing keyword in brackets, such as "[format]" or "[pattern]".
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

namespace schema_formats_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// Compiles under a fixed URI and validates in place. The value is passed as both input and output,
// so conversions such as text to date-time are written back. Returns "ok" on success, else the
// exception message.
std::string check(const std::string& schema, const std::string& valueJson)
{
    SchemaPtr node = compile(schema, "test:formats");
    Value value = json_value(valueJson);
    try {
        node->validate(value, &value, 0);
        return "ok";
    } catch (const general_exception& e) {
        return e.message;
    }
}

// An expected text of "no" accepts any failure without pinning its wording. An invalid ipv4
// address is reported as a regex mismatch with the format's expression, while ipv6 and filename
// report a format error.
TEST(SchemaFormats, Rules)
{
    const struct {
        const char* format;
        const char* value;
        const char* expected;
    } cases[] = {
        {"ipv6", R"("::1")", "ok"},
        {"ipv6", R"("127.0.0.1")", "Invalid format: 127.0.0.1 is not a ipv6-string [format]"},
        {"ipv6", R"("::g")", "Invalid format: ::g is not a ipv6-string [format]"},
        {"ipv4", R"("10.0.0.255")", "ok"},
        {"ipv4", R"("10.0.0.256")",
         "Invalid regex: '10.0.0.256' does not match "
         "'^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$' "
         "[format]"},
        {"ipv4", R"("10.0.0")", "no"},
        {"qirnetid", R"("127.0.0.1.1.1")", "ok"},
        {"qirnetid", R"("127.0.0.1")", "no"},
        {"email", R"("write to a.b@example.com today")", "ok"},
        {"email", R"("a.b@example")", "no"},
        {"hostname", R"("my-host.example")", "ok"},
        {"hostname", R"("-bad")", "no"},
        {"uri", R"("http://example.com/x")", "ok"},
        {"uri", R"("no scheme")", "no"},
        {"json-pointer", R"("/a/b~1c")", "ok"},
        {"json-pointer", R"("a")", "no"},
        {"regex", R"("^a+$")", "ok"},
        {"regex", R"("((")", "Invalid regex: (( is no valid regex [format]"},
        {"filename", R"("dir/file.txt")", "ok"},
        {"filename", R"("a|b")", "Invalid format: a|b is not a filename-string [format]"},
        {"IPV4", R"("x")", "ok"}, // names are compared exactly: no such format
        {"ipv4", "5", "ok"},      // formats judge texts only
    };
    for (const auto& c : cases) {
        // The typed schema is used for every text value.
        const std::string schema = std::string(R"({"type":"string","format":")") + c.format + R"("})";
        // The same format without "type", so that only the format keyword can judge a non-text
        // value.
        const std::string schemaAnyType = std::string(R"({"format":")") + c.format + R"("})";
        // Only the row whose value is the number 5 takes the untyped schema. It shows that a
        // format lets non-text values pass.
        const std::string result = check(std::string(c.value) == "5" ? schemaAnyType : schema, c.value);
        // "no" is a sentinel, never a message, so it is checked with EXPECT_NE against "ok".
        if (std::string(c.expected) == "no") {
            EXPECT_NE(result, "ok") << c.format << " " << c.value;
        } else {
            EXPECT_EQ(result, c.expected) << c.format << " " << c.value;
        }
    }
}

TEST(SchemaFormats, FormatExpressionReplacesPattern)
{
    EXPECT_EQ(check(R"({"type":"string","pattern":"^x","format":"ipv4"})", R"("10.0.0.1")"), "ok");
    EXPECT_EQ(check(R"({"type":"string","pattern":"^x","format":"date-time"})", R"("2020-01-01T00:00:00Z")"),
              "Invalid regex: '2020-01-01T00:00:00Z' does not match '^x' [pattern]");
}

// Both bounds are inclusive. A value below formatMinimum is reported as "value>bound", and one
// above formatMaximum as "value<bound".
TEST(SchemaFormats, TimeBounds)
{
    const std::string dateTime =
        R"({"type":"string","format":"date-time","formatMinimum":"2020-01-01T00:00:00Z","formatMaximum":"2020-12-31T00:00:00Z"})";
    EXPECT_EQ(check(dateTime, R"("2020-01-01T00:00:00Z")"), "ok") << "bounds are inclusive";
    // Seven fractional digits put this instant just before the minimum, and it is still refused.
    EXPECT_EQ(check(dateTime, R"("2019-12-31T23:59:59.9999999Z")"),
              "Invalid range: 2019-12-31T23:59:59.9999999Z>2020-01-01T00:00:00Z [formatMinimum]");
    EXPECT_EQ(check(dateTime, R"("2021-01-01T00:00:00Z")"),
              "Invalid range: 2021-01-01T00:00:00Z<2020-12-31T00:00:00Z [formatMaximum]");
    // Timespan bounds compare durations: PT30M is under PT1H and passes, PT2H is over and fails.
    const std::string timespan = R"({"type":"string","format":"timespan","formatMaximum":"PT1H"})";
    EXPECT_EQ(check(timespan, R"("PT30M")"), "ok");
    EXPECT_NE(check(timespan, R"("PT2H")"), "ok");
}

TEST(SchemaFormats, LeapSecondsOnlyAtTheEndOfAUtcDay)
{
    // Second 60 exists only in the last minute of a UTC day; elsewhere it is refused, not carried
    // into the next minute. An accepted leap second becomes the instant after it, as in POSIX
    // time (the host's times have no second 60).
    const struct {
        // The input date-time text as given to validation.
        const char* text;
        const char* expected; // the host date-time after validation, or the error
    } cases[] = {
        {"1998-12-31T23:59:60Z", "1999-01-01T00:00:00Z"},
        {"1998-12-31t23:59:60z", "1999-01-01T00:00:00Z"},
        {"1998-12-31T23:59:60.5Z", "1999-01-01T00:00:00.5Z"},
        {"1998-12-31T15:59:60.123-08:00", "1999-01-01T00:00:00.123Z"},
        {"1999-01-01T00:59:60+01:00", "1999-01-01T00:00:00Z"},
        {"1998-12-31T23:58:60Z", "Invalid format: 1998-12-31T23:58:60Z is not a date-time-string [format]"},
        {"1998-12-31T22:59:60Z", "Invalid format: 1998-12-31T22:59:60Z is not a date-time-string [format]"},
        {"1998-12-31T23:59:60+01:00", "Invalid format: 1998-12-31T23:59:60+01:00 is not a date-time-string [format]"},
        {"1998-12-31T15:59:60-07:00", "Invalid format: 1998-12-31T15:59:60-07:00 is not a date-time-string [format]"},
        {"1998-12-31T23:59:61Z", "Invalid type: Expected date-time, got string [type]"},
        {"1998-12-31T23:59:59Z", "1998-12-31T23:59:59Z"},
    };
    // A fresh node per case keeps every row independent of earlier ones.
    for (const auto& c : cases) {
        SchemaPtr node = compile(R"({"type":"string","format":"date-time"})", "test:formats");
        Value value(c.text);
        std::string result;
        try {
            node->validate(value, &value, 0);
            // A successful validation should leave a DateTime. Its text is the UTC form, so
            // "1998-12-31T15:59:60.123-08:00" (23:59:60 UTC) becomes "1999-01-01T00:00:00.123Z".
            // "not converted" marks a value left as text.
            result = value.type() == ValueType::DateTime ? value.as_string() : "not converted";
        } catch (const general_exception& e) {
            // Offsets decide whether second 60 is allowed. "23:59:60+01:00" is 22:59:60 UTC and is
            // refused. Second 61 fails earlier, as a type error rather than a format error.
            result = e.message;
        }
        EXPECT_EQ(result, c.expected) << c.text;
    }
}

} // namespace schema_formats_test
