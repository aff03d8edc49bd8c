// The conversion table of Value::convert (host/README.md), one labelled row per pair.
#include "host/api/ZuvoSrvExt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace value_convert_test {

using namespace ZuvoSrv;

// Tests Value::convert against a table, then checks the text forms and the reading accessors that
// sit on the same conversion rules. Each table row names a source value, a target type, whether
// convert must succeed, and the value it must then hold. A refused row must leave its source
// unchanged. The helpers above the table build the row values: vectors, maps or structs with
// members in order, Any text, and binaries. The later tests cover Int64 written as base64 on
// request, the round trip of extreme values through their text, and readings that leave the value
// as it was.
Value vec(std::initializer_list<Value> items)
{
    Value v(ValueType::Vector);
    for (const auto& i : items) {
        v << i;
    }
    return v;
}

// Builds a container of the given type (Map or Struct in the rows) with members inserted in list
// order; order matters because equality and the JSON text both follow member order.
Value obj(ValueType type, std::initializer_list<std::pair<const char*, Value>> members)
{
    Value v(type);
    for (const auto& [n, m] : members) {
        v.insert(n, m);
    }
    return v;
}

// Builds a String and converts it to Any, so the text stays but its type is unsettled; rows
// compare against this to check that Any keeps the text.
Value any(const char* text)
{
    Value v(text);
    v.convert(ValueType::Any);
    return v;
}

// Wraps the listed bytes in a Binary value, for the base64 and little-endian rows.
Value bytes(std::initializer_list<unsigned char> b)
{
    std::vector<unsigned char> v(b);
    return Value(Binary(std::move(v)));
}

// Nanoseconds per millisecond: Timestamp and Timespan count nanoseconds, so Timespan(2500 * kMs)
// is 2,500,000,000 ns, or 2500 ms.
constexpr int64_t kMs = 1000000;
// The int64 bounds are where doubles such as 1e30 and -1e30 saturate, and they are extreme values
// in the round-trip test below.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// One case of the conversion table; the label goes into SCOPED_TRACE, so a failure names its row.
struct Row {
    const char* label;
    Value source;
    ValueType target;
    // The return convert must give; when false, the loop checks that the value is unchanged and
    // ignores expected.
    bool converts;
    Value expected; // when converts; otherwise the source is expected unchanged
};

TEST(ValueConvert, Table)
{
    // One instant shared by the ISO 8601 rows in both directions; the +02:00 row gives 14:34:56
    // local time, which must read as this same instant.
    const Timestamp t2024(1718454896123456789); // 2024-06-15T12:34:56.123456789Z
    // Worked numbers for the rows. -P1DT2H is -(24 + 2) h = -26 h. P1Y counts 365.25 days,
    // 31,557,600 s. Timespan (26 h + 61 s) + 500 ms prints as P1DT2H1M1.5S. Double 2.5 to timespan
    // gives 2,500,000 ns, so doubles are read as milliseconds. 2262-04-11T23:47:16.854775808Z is
    // one nanosecond past the int64 nanosecond maximum, so it is refused. Timestamp(-1) to int64
    // floors -1 ns to -1 ms.
    const Row rows[] = {
        // from Null: the empty value of the target
        {"null to bool", Value(), ValueType::Bool, true, Value(false)},
        {"null to int", Value(), ValueType::Int, true, Value(0)},
        {"null to string", Value(), ValueType::String, true, Value("")},
        {"null to vector", Value(), ValueType::Vector, true, Value(ValueType::Vector)},
        {"null to struct", Value(), ValueType::Struct, true, Value(ValueType::Struct)},
        {"null to date-time", Value(), ValueType::DateTime, true, Value(Timestamp())},
        {"null to message", Value(), ValueType::Message, true, Value(Message())},
        // to Null: always
        {"string to null", Value("x"), ValueType::Null, true, Value()},
        {"vector to null", vec({1}), ValueType::Null, true, Value()},
        // Bool
        {"bool to int", Value(true), ValueType::Int, true, Value(1)},
        {"bool to double", Value(true), ValueType::Double, true, Value(1.0)},
        {"bool to int64", Value(false), ValueType::Int64, true, Value(int64_t{0})},
        {"bool to string", Value(true), ValueType::String, true, Value("true")},
        {"bool to date-time refused", Value(true), ValueType::DateTime, false, Value()},
        {"bool to binary refused", Value(true), ValueType::Binary, false, Value()},
        // Int
        {"int to bool", Value(-3), ValueType::Bool, true, Value(true)},
        {"int zero to bool", Value(0), ValueType::Bool, true, Value(false)},
        {"int to double", Value(-7), ValueType::Double, true, Value(-7.0)},
        {"int to int64", Value(-7), ValueType::Int64, true, Value(int64_t{-7})},
        {"int to string", Value(-42), ValueType::String, true, Value("-42")},
        {"int to timespan (ms)", Value(2500), ValueType::TimeSpan, true, Value(Timespan(2500 * kMs))},
        {"int to date-time (ms since 1970)", Value(1000), ValueType::DateTime, true, Value(Timestamp(1000 * kMs))},
        {"int to vector refused", Value(1), ValueType::Vector, false, Value()},
        {"int to binary refused", Value(1), ValueType::Binary, false, Value()},
        // Double: truncation towards zero and saturation
        {"double to int truncates", Value(2.9), ValueType::Int, true, Value(2)},
        {"negative double to int truncates", Value(-2.9), ValueType::Int, true, Value(-2)},
        {"double to int saturates high", Value(1e12), ValueType::Int, true, Value(2147483647)},
        {"double to int saturates low", Value(-1e12), ValueType::Int, true, Value(-2147483647 - 1)},
        {"infinity to int saturates", Value(std::numeric_limits<double>::infinity()), ValueType::Int, true,
         Value(2147483647)},
        {"NaN to int refused", Value(std::nan("")), ValueType::Int, false, Value()},
        {"double to int64 saturates", Value(1e30), ValueType::Int64, true, Value(kInt64Max)},
        {"double to int64 saturates low", Value(-1e30), ValueType::Int64, true, Value(kInt64Min)},
        {"double to bool", Value(0.5), ValueType::Bool, true, Value(true)},
        {"double to string, shortest form", Value(0.1), ValueType::String, true, Value("0.1")},
        {"whole double to string", Value(3.0), ValueType::String, true, Value("3")},
        {"NaN to string", Value(std::nan("")), ValueType::String, true, Value("NaN")},
        {"-infinity to string", Value(-std::numeric_limits<double>::infinity()), ValueType::String, true,
         Value("-Infinity")},
        {"double to timespan (ms)", Value(2.5), ValueType::TimeSpan, true, Value(Timespan(2500000))},
        // Int64
        {"int64 to int saturates", Value(int64_t{1} << 40), ValueType::Int, true, Value(2147483647)},
        {"int64 to double", Value(int64_t{1} << 40), ValueType::Double, true, Value(1099511627776.0)},
        {"int64 to string is decimal", Value(kInt64Min), ValueType::String, true, Value("-9223372036854775808")},
        {"int64 to binary (8 bytes, little-endian)", Value(int64_t{0x0102}), ValueType::Binary, true,
         bytes({2, 1, 0, 0, 0, 0, 0, 0})},
        // String
        {"string true to bool", Value("TRUE"), ValueType::Bool, true, Value(true)},
        {"string 0 to bool", Value("0"), ValueType::Bool, true, Value(false)},
        {"string yes to bool refused", Value("yes"), ValueType::Bool, false, Value()},
        {"string to int", Value("-17"), ValueType::Int, true, Value(-17)},
        {"string beyond int saturates", Value("99999999999"), ValueType::Int, true, Value(2147483647)},
        {"decimal-point string to int truncates", Value("12.7"), ValueType::Int, true, Value(12)},
        {"string with blank to int refused", Value(" 12"), ValueType::Int, false, Value()},
        {"string with suffix to int refused", Value("12x"), ValueType::Int, false, Value()},
        {"empty string to int refused", Value(""), ValueType::Int, false, Value()},
        {"string to double", Value("2.5e3"), ValueType::Double, true, Value(2500.0)},
        {"Infinity to double", Value("Infinity"), ValueType::Double, true,
         Value(std::numeric_limits<double>::infinity())},
        {"inf spelling to double refused", Value("inf"), ValueType::Double, false, Value()},
        {"string to int64 decimal", Value("9223372036854775807"), ValueType::Int64, true, Value(kInt64Max)},
        {"string to int64 from 12-char base64", Value("AgEAAAAAAAA="), ValueType::Int64, true, Value(int64_t{0x0102})},
        {"bad 12-char base64 to int64 refused", Value("A*EAAAAAAAA="), ValueType::Int64, false, Value()},
        {"string to binary (base64)", Value("AQID"), ValueType::Binary, true, bytes({1, 2, 3})},
        {"empty string to binary", Value(""), ValueType::Binary, true, Value(Binary())},
        {"non-base64 string to binary refused", Value("AQI"), ValueType::Binary, false, Value()},
        {"string to date-time (ISO 8601)", Value("2024-06-15T12:34:56.123456789Z"), ValueType::DateTime, true,
         Value(t2024)},
        {"string with offset to date-time", Value("2024-06-15T14:34:56.123456789+02:00"), ValueType::DateTime, true,
         Value(t2024)},
        {"string without zone to date-time refused", Value("2024-06-15T12:34:56"), ValueType::DateTime, false, Value()},
        {"lower-case t and z to date-time", Value("2024-06-15t12:34:56.123456789z"), ValueType::DateTime, true,
         Value(t2024)},
        {"date-time beyond the host's range refused", Value("2262-04-11T23:47:16.854775808Z"), ValueType::DateTime,
         false, Value()},
        {"31 February refused", Value("2024-02-31T00:00:00Z"), ValueType::DateTime, false, Value()},
        {"string to timespan (ISO 8601)", Value("PT2.5S"), ValueType::TimeSpan, true, Value(Timespan(2500 * kMs))},
        {"days and hours to timespan", Value("-P1DT2H"), ValueType::TimeSpan, true,
         Value(Timespan(-(26LL * 3600 * 1000) * kMs))},
        {"years to timespan (365.25 days)", Value("P1Y"), ValueType::TimeSpan, true,
         Value(Timespan(31557600LL * 1000 * kMs))},
        {"weeks with days to timespan refused", Value("P1W2D"), ValueType::TimeSpan, false, Value()},
        {"string to any keeps text", Value("12"), ValueType::Any, true, any("12")},
        {"string to vector refused", Value("[1]"), ValueType::Vector, false, Value()},
        // Any: read like a string
        {"any to int64 from base64", any("AgEAAAAAAAA="), ValueType::Int64, true, Value(int64_t{0x0102})},
        {"any to binary", any("AQID"), ValueType::Binary, true, bytes({1, 2, 3})},
        {"any to string", any("x"), ValueType::String, true, Value("x")},
        // Binary
        {"binary to string (base64)", bytes({1, 2, 3, 4}), ValueType::String, true, Value("AQIDBA==")},
        {"empty binary to string", Value(Binary()), ValueType::String, true, Value("")},
        {"8-byte binary to int64", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), ValueType::Int64, true,
         Value(int64_t{-1})},
        {"3-byte binary to int64 refused", bytes({1, 2, 3}), ValueType::Int64, false, Value()},
        {"binary to int refused", bytes({1, 2, 3, 4, 5, 6, 7, 8}), ValueType::Int, false, Value()},
        // Date-time and timespan
        {"date-time to string (ISO 8601)", Value(t2024), ValueType::String, true,
         Value("2024-06-15T12:34:56.123456789Z")},
        {"whole-second date-time to string", Value(Timestamp(0)), ValueType::String, true,
         Value("1970-01-01T00:00:00Z")},
        {"date-time before 1970 to string", Value(Timestamp(-1)), ValueType::String, true,
         Value("1969-12-31T23:59:59.999999999Z")},
        {"date-time to int64 (ms, floored)", Value(Timestamp(-1)), ValueType::Int64, true, Value(int64_t{-1})},
        {"date-time to timespan refused", Value(t2024), ValueType::TimeSpan, false, Value()},
        {"timespan to string", Value(Timespan((26LL * 3600 + 61) * 1000 * kMs + 500 * kMs)), ValueType::String, true,
         Value("P1DT2H1M1.5S")},
        {"zero timespan to string", Value(Timespan()), ValueType::String, true, Value("PT0S")},
        {"negative timespan to string", Value(Timespan(-1500 * kMs)), ValueType::String, true, Value("-PT1.5S")},
        {"timespan to int (ms)", Value(Timespan(2500 * kMs)), ValueType::Int, true, Value(2500)},
        {"timespan to double (ms)", Value(Timespan(1500000)), ValueType::Double, true, Value(1.5)},
        {"timespan to date-time refused", Value(Timespan(1)), ValueType::DateTime, false, Value()},
        // Containers
        {"vector to string (JSON)", vec({1, "a\"b", Value(), vec({})}), ValueType::String, true,
         Value("[1,\"a\\\"b\",null,[]]")},
        {"struct to string (JSON, member order)", obj(ValueType::Struct, {{"z", 1}, {"a", true}}), ValueType::String,
         true, Value("{\"z\":1,\"a\":true}")},
        {"vector to map names by index", vec({"x", "y"}), ValueType::Map, true,
         obj(ValueType::Map, {{"0", "x"}, {"1", "y"}})},
        {"map to vector keeps member order", obj(ValueType::Map, {{"b", 2}, {"a", 1}}), ValueType::Vector, true,
         vec({2, 1})},
        {"map to struct", obj(ValueType::Map, {{"a", 1}}), ValueType::Struct, true, obj(ValueType::Struct, {{"a", 1}})},
        {"struct to map", obj(ValueType::Struct, {{"a", 1}}), ValueType::Map, true, obj(ValueType::Map, {{"a", 1}})},
        {"vector to int refused", vec({1}), ValueType::Int, false, Value()},
        {"struct to binary refused", obj(ValueType::Struct, {}), ValueType::Binary, false, Value()},
        // Events, messages, alarms
        {"message to alarm refused", Value(Message(Severity::Info, "M")), ValueType::Alarm, false, Value()},
        {"message to string gives its name", Value(Message(Severity::Info, "M1")), ValueType::String, true,
         Value("M1")},
        {"int to event refused", Value(1), ValueType::Event, false, Value()},
        // Invalid target number
        {"unknown type number refused", Value(1), static_cast<ValueType>(12), false, Value()},
    };
    // Each row runs on its own copy, so the const table keeps the source for the comparison in the
    // refused branch.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Value v = row.source;
        bool ok = v.convert(row.target);
        // Checked for every row, so a conversion that succeeds where the table expects a refusal
        // also fails the test.
        EXPECT_EQ(ok, row.converts);
        if (row.converts) {
            // The type is checked separately because an equal-looking number of another type (Int
            // 1 against Double 1.0) does not compare equal.
            EXPECT_EQ(v.type(), row.target);
            // as_string shows what the conversion actually produced when the value differs.
            EXPECT_EQ(v, row.expected) << "got " << v.as_string();
        } else {
            EXPECT_EQ(v, row.source) << "a refused conversion must leave the value unchanged";
        }
    }
}

// 0x0102 is 258 in decimal, the default text of an Int64. The Int64AsBase64 flag switches both
// as_string and convert to the base64 form, and only when it is passed.
TEST(ValueConvert, Int64AsBase64OnRequest)
{
    Value v(int64_t{0x0102});
    EXPECT_EQ(v.as_string(), "258");
    EXPECT_EQ(v.as_string(ConvertFlags::Int64AsBase64), "AgEAAAAAAAA=");
    ASSERT_TRUE(v.convert(ValueType::String, ConvertFlags::Int64AsBase64));
    EXPECT_EQ(v, Value("AgEAAAAAAAA="));
    // And back: the text form reads as the same number.
    ASSERT_TRUE(v.convert(ValueType::Int64));
    EXPECT_EQ(v, Value(int64_t{0x0102}));
}

// Values whose text is hardest to read back exactly. -1/3 needs every significant digit, 5e-324 is
// the smallest subnormal double, and the time values sit at the int64 ends or before 1970 with an
// odd nanosecond.
TEST(ValueConvert, TextFormsReadBack)
{
    // Every value whose text form the table reads back survives the round trip.
    const Value values[] = {Value(-1.0 / 3.0),
                            Value(5e-324),
                            Value(int64_t{kInt64Min}),
                            Value(Timestamp(kInt64Max)),
                            Value(Timestamp(kInt64Min)),
                            Value(Timespan(kInt64Min)),
                            Value(Timespan(kInt64Max)),
                            bytes({0, 255, 128}),
                            Value(Timestamp(-6000000000000000001LL))};
    for (const Value& original : values) {
        SCOPED_TRACE(original.as_string());
        Value v = original;
        // Each value goes out to String and back to its own type; the result must equal the
        // original exactly, not just approximately.
        ASSERT_TRUE(v.convert(ValueType::String));
        ASSERT_TRUE(v.convert(original.type()));
        EXPECT_EQ(v, original);
    }
}

TEST(ValueConvert, ReadingsDoNotChangeTheValue)
{
    // A const String is read as several types; none of the readings may convert it.
    const Value s("42");
    EXPECT_EQ(s.as_int(), 42);
    EXPECT_EQ(s.get<int64_t>(), 42);
    EXPECT_DOUBLE_EQ(s.get<double>(), 42.0);
    EXPECT_EQ(s.type(), ValueType::String);
    // A reading the table refuses gives the empty value of the type.
    EXPECT_EQ(Value("abc").as_int(), 0);
    EXPECT_EQ(Value("abc").as_timespan(), Timespan());
    // c_str gives text only for a String and is empty for an Int, while the std::string cast
    // converts it by the table.
    EXPECT_STREQ(Value(3).c_str(), "");
    EXPECT_EQ(static_cast<std::string>(Value(3)), "3");
    // "PT1S" reads as one second, which milliseconds() reports as 1000.
    EXPECT_EQ(Value("PT1S").as_timespan().milliseconds(), 1000);
}

} // namespace value_convert_test
