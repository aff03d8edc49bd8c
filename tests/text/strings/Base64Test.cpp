// Base64 encoding and decoding, checked against coreutils base64 output. One reading for the
// project: the host's value conversion (text to binary, to int64) reads base64 as the strict
// decoding does.
#include "text/strings/Base64.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <optional>
#include <string>

namespace ZuvoSrv {
namespace base64_test {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Expected texts produced by `base64 -w0` (GNU coreutils).
TEST(Base64, EncodeMatchesCoreutils)
{
    const struct {
        Bytes input;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "AA=="},
        {bytes_of("a"), "YQ=="},
        {bytes_of("ab"), "YWI="},
        {bytes_of("abc"), "YWJj"},
        {bytes_of("abcd"), "YWJjZA=="},
        {{0xFF, 0xFE, 0xFD, 0xFC}, "//79/A=="},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {bytes_of("Man is distinguished"), "TWFuIGlzIGRpc3Rpbmd1aXNoZWQ="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.input), c.text);
        EXPECT_EQ(base64_decode(c.text), c.input) << c.text;
    }
}

TEST(Base64, AllByteValuesRoundTrip)
{
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    const char* coreutils =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJT"
        "VFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaan"
        "qKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7"
        "/P3+/w==";
    EXPECT_EQ(base64_encode(all), coreutils);
    EXPECT_EQ(base64_decode(coreutils), all);
    EXPECT_EQ(base64_encode_range(all.data(), all.data() + 2), "AAE=");
}

TEST(Base64, LenientDecoding)
{
    EXPECT_EQ(base64_decode("YQ=="), bytes_of("a"));
    EXPECT_EQ(base64_decode("YWJjZ"), Bytes{});
    EXPECT_EQ(base64_decode(""), Bytes{});
    // Characters outside the alphabet, bytes above 0x7F included, contribute zero bits.
    EXPECT_EQ(base64_decode("Y\xC3\xA4j"), (Bytes{0x60, 0x00, 0x23}));
    EXPECT_EQ(base64_decode("!!!!"), (Bytes{0, 0, 0}));
}

// The strict reading (opaque NodeId text) refuses what the lenient one reads as zero bits or no
// bytes; on what both accept they agree.
TEST(Base64, StrictDecoding)
{
    const struct {
        const char* label;
        std::string text;
        std::optional<Bytes> expected;
    } cases[] = {
        {"one byte", "YQ==", bytes_of("a")},
        {"two bytes", "YWI=", bytes_of("ab")},
        {"three bytes", "YWJj", bytes_of("abc")},
        {"empty", "", Bytes{}},
        {"length not a multiple of four", "YWJjZ", std::nullopt},
        {"outside the alphabet", "!!!!", std::nullopt},
        {"byte above 0x7F", "Y\xC3\xA4j", std::nullopt},
        {"space", "YW J", std::nullopt},
        {"data after padding", "YQ=A", std::nullopt},
        {"padding in the second character", "Y===", std::nullopt},
        {"padding before the last group", "YQ==YWJj", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode_strict(c.text), c.expected) << c.label;
        if (c.expected) {
            EXPECT_EQ(base64_decode(c.text), *c.expected) << c.label;
        }
        Value host(c.text);
        EXPECT_EQ(host.convert(ValueType::Binary), c.expected.has_value()) << "host: " << c.label;
        if (c.expected) {
            EXPECT_EQ(host, Value(Binary(*c.expected))) << "host: " << c.label;
        }
    }
}

// The base64 form of int64 values, as the host and the JSON codec's compact forms write them.
TEST(Base64, Int64Form)
{
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"AgEAAAAAAAA=", 0x0102},       {"AAAAAAAAAAA=", 0},
        {"//////////8=", -1},           {"AAAAAAAAAIA=", std::numeric_limits<std::int64_t>::min()},
        {"A*EAAAAAAAA=", std::nullopt}, // outside the alphabet
        {"AAAAAAAAAA==", std::nullopt}, // 7 bytes
        {"AAAAAAAAAAAA", std::nullopt}, // 9 bytes
        {"AgEAAAAAAA=", std::nullopt},  // 11 characters
        {"258", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int64_from_base64(c.text), c.value) << c.text;
        if (c.value) {
            EXPECT_EQ(int64_to_base64(*c.value), c.text);
            EXPECT_EQ(Value(c.text).as_int64(), *c.value) << "host: " << c.text;
            EXPECT_EQ(Value(*c.value).as_string(ConvertFlags::Int64AsBase64), c.text) << "host: " << c.text;
        }
    }
}

TEST(Base64, IsBase64)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"YWJj", true}, {"YQ==", true},   {"", true},     {"YWI=", true},  {"Y===", true},
        {"YQ=", false}, {"YQ==x", false}, {"YWJ", false}, {"YW J", false}, {"Y==", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_base64(c.text), c.valid) << '"' << c.text << '"';
    }
    EXPECT_TRUE(is_base64_int64("AAECAwQFBgc="));
    EXPECT_FALSE(is_base64_int64("YWJj"));
    EXPECT_TRUE(is_base64_int64("AAECAwQFBgcI"));
    EXPECT_FALSE(is_base64_int64("AAECAwQFBgc=A"));
}

} // namespace
} // namespace base64_test
