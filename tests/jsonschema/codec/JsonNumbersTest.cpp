// Numbers through JSON text: doubles read correctly rounded on both reading roads, written in
// their shortest round-trip digits, and a value written and read back keeps its exact bits.
#include "jsonschema/codec/JsonNumbers.h"
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace ZuvoSrv {
namespace json_numbers_test {

std::uint64_t bits_of(double d)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// The single element of "[text]" read through the document road (parse_json_document, then
// json_to_value with flags 0).
Value read_through_document(const std::string& text)
{
    JsonDocument document;
    EXPECT_TRUE(parse_json_document(document, "[" + text + "]").ok) << text;
    Value value;
    ResultPair result;
    json_to_value(result, document, value, 0, "");
    EXPECT_TRUE(result.ok()) << text;
    return value[0];
}

Value read_through_text(const std::string& text)
{
    Value value;
    EXPECT_TRUE(value_from_json_text("[" + text + "]", value).ok()) << text;
    return value[0];
}

TEST(JsonNumbers, DoublesReadCorrectlyRounded)
{
    const struct {
        const char* text;
        double expected; // the compiler rounds the same digits correctly
    } cases[] = {
        // RapidJSON's own conversion is one unit off in the last place for these.
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.2345678901234567e300", 1.2345678901234567e300},
        {"-1.2345678901234567e300", -1.2345678901234567e300},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"8.98846567431158e307", 8.98846567431158e307},
        {"0.1000000000000000055511151231257827", 0.1000000000000000055511151231257827},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2.4703282292062328e-324", 4.9406564584124654e-324}, // just above half the smallest: rounds up
        {"1e23", 1e23},
        {"123456789.12345678", 123456789.12345678},
        {"0.000001", 0.000001},
        {"12.5", 12.5},
        {"-0.0", -0.0},
        // Integers beyond the 64-bit range are doubles, rounded from all their digits.
        {"18446744073709551616", 18446744073709551616.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"-9223372036854775809", -9223372036854775809.0},
        // Beyond the range of doubles: an infinity or zero with the sign, as before.
        {"1.8e308", std::numeric_limits<double>::infinity()},
        {"-1000000000000000000000000000000e300", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
    };
    for (const auto& c : cases) {
        for (const Value& read : {read_through_document(c.text), read_through_text(c.text)}) {
            ASSERT_EQ(read.type(), ValueType::Double) << c.text;
            EXPECT_EQ(bits_of(read.get<double>()), bits_of(c.expected)) << c.text << " read as " << read.get<double>();
        }
    }
}

TEST(JsonNumbers, DoublesWrittenShortestAndReadBackExactly)
{
    const struct {
        double value;
        const char* text; // RapidJSON's layout, shortest digits
    } cases[] = {
        {1e308, "1e308"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {-1.2345678901234567e300, "-1.2345678901234567e300"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {2.2250738585072009e-308, "2.225073858507201e-308"},
        {4.9406564584124654e-324, "5e-324"},
        {1e23, "1e23"}, // RapidJSON's own writer gives 9.999999999999999e22
        {1e21, "1e21"},
        {1e20, "100000000000000000000.0"},
        {123456789012345678.0, "123456789012345680.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {-2.5, "-2.5"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {4294967295.0, "4294967295.0"},
        // Decimals of at most 15 digits take the short road; one more digit takes the general one.
        {1000.25, "1000.25"},
        {-5000.4999, "-5000.4999"},
        {999999999999999.0, "999999999999999.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e-22, "1e-22"},
        {1.5e-20, "1.5e-20"},
    };
    for (const auto& c : cases) {
        char buffer[jsonDoubleTextCapacity];
        EXPECT_EQ(std::string(buffer, format_json_double(c.value, buffer)), c.text);

        Value list(ValueType::Vector);
        list.append(Value(c.value));
        std::string compact = to_json_text(list);
        EXPECT_EQ(compact, std::string("[") + c.text + "]");
        std::string pretty;
        ASSERT_TRUE(value_to_json_text(list, pretty, true).ok());
        EXPECT_EQ(pretty, std::string("[\n    ") + c.text + "\n]");

        Value back;
        ASSERT_TRUE(value_from_json_text(compact, back).ok()) << compact;
        ASSERT_EQ(back[0].type(), ValueType::Double) << compact;
        EXPECT_EQ(bits_of(back[0].get<double>()), bits_of(c.value)) << compact;
    }
}

TEST(JsonNumbers, ManyDoublesRoundTripExactly)
{
    // A spread of bit patterns over the whole finite range, through the text road both ways.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    Value list(ValueType::Vector);
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double d = 0;
        std::uint64_t bits = state;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) {
            list.append(Value(d));
        }
    }
    std::string text = to_json_text(list);
    Value back;
    ASSERT_TRUE(value_from_json_text(text, back).ok());
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(bits_of(back[i].get<double>()), bits_of(list[i].get<double>())) << to_json_text(list[i]);
    }
    EXPECT_EQ(to_json_text(back), text);
}

} // namespace json_numbers_test
} // namespace ZuvoSrv
