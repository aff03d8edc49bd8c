// Hexadecimal text, GUID parsing and UUID text.
#include "text/strings/GuidText.h"
#include "text/strings/HexText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZuvoSrv {
namespace hex_guid_test {

using Bytes = std::vector<std::uint8_t>;

// Hex output is lower-case with two digits per byte unless the upper-case variant is called.
// hex_pair_to_byte reads either case and leaves out untouched when a character is not hex.
// hex_to_bytes pads an odd last digit with zero ("abc" gives AB C0) and throws on any non-hex
// character, such as the "x" of "0x12".
TEST(HexText, BytesAndPairs)
{
    EXPECT_EQ(byte_to_hex(0x0A), "0a");
    EXPECT_EQ(byte_to_hex(0xFF), "ff");
    const Bytes bytes{0x00, 0x7F, 0xAB};
    EXPECT_EQ(bytes_to_hex(bytes), "007fab");
    EXPECT_EQ(bytes_to_hex({}), "");
    EXPECT_EQ(bytes_to_upper_hex(bytes), "007FAB");
    EXPECT_EQ(bytes_to_upper_hex({}), "");
    // Starting at 1 shows the successful call really wrote 0xAF, and the failing call then leaves
    // it alone.
    std::uint8_t out = 1;
    EXPECT_TRUE(hex_pair_to_byte('A', 'f', out));
    EXPECT_EQ(out, 0xAF);
    EXPECT_FALSE(hex_pair_to_byte('g', '0', out));
    EXPECT_EQ(out, 0xAF);
    EXPECT_EQ(hex_to_bytes("007FaB"), bytes);
    EXPECT_EQ(hex_to_bytes("abc"), (Bytes{0xAB, 0xC0}));
    EXPECT_EQ(hex_to_bytes(""), Bytes{});
    try {
        hex_to_bytes("0x12");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid characters in hex string");
    }
}

// One number formatter for every hexadecimal number text (system information, device error codes).
TEST(HexText, NumberForms)
{
    // An empty form writes no prefix and no padding, yet zero still comes out as "0".
    // minimumDigits pads with leading zeros but never cuts a longer number ("0x12345" with two
    // digits).
    constexpr HexNumberForm zeroX{.prefix = HexPrefix::ZeroX};
    constexpr HexNumberForm zeroXTwoDigits{.prefix = HexPrefix::ZeroX, .minimumDigits = 2};
    const struct {
        std::uint64_t value;
        HexNumberForm form;
        const char* text;
    } cases[] = {
        {10, zeroXTwoDigits, "0x0a"},
        {10, zeroX, "0xa"},
        {0xAB, {}, "ab"},
        {0, {}, "0"},
        {0, zeroXTwoDigits, "0x00"},
        {0xAB, {.minimumDigits = 8}, "000000ab"},
        {5, zeroX, "0x5"},
        {0x12345, zeroXTwoDigits, "0x12345"},
        {0xFFFFFFFFFFFFFFFF, zeroX, "0xffffffffffffffff"},
        {0x1000, {.minimumDigits = 0}, "1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_number_text(c.value, c.form), c.text) << c.value;
    }
}

// The three readings differ only in the braces they accept: the path check takes each brace on
// its own, host values none (their own reading strips them first), OPC UA Guid text a pair.
TEST(GuidText, ParseGuid)
{
    // The text mixes upper and lower case, and every spelling must read to the same GUID, with the
    // last two groups filling Data4's eight bytes in order.
    const std::string plain = "01234567-89ab-CDEF-0123-456789abcdef";
    const GUID expected{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    constexpr GuidBraces none = GuidBraces::None;
    constexpr GuidBraces each = GuidBraces::EachOptional;
    constexpr GuidBraces paired = GuidBraces::Paired;
    // Each hyphen position is checked on its own. None refuses any brace, EachOptional accepts an
    // opening brace, a closing brace, both or neither, and Paired accepts only both or neither.
    const struct {
        const char* label;
        std::string text;
        GuidBraces braces;
        bool ok;
    } cases[] = {
        {"plain", plain, none, true},
        {"plain, braces allowed", plain, each, true},
        {"both braces", "{" + plain + "}", each, true},
        {"opening brace only", "{" + plain, each, true},
        {"closing brace only", plain + "}", each, true},
        {"braces not allowed", "{" + plain + "}", none, false},
        {"closing brace not allowed", plain + "}", none, false},
        {"too short", plain.substr(1), none, false},
        {"non-hex digit", "0123456g-89ab-cdef-0123-456789abcdef", none, false},
        {"hyphen 1 missing", "01234567x89ab-cdef-0123-456789abcdef", none, false},
        {"hyphen 2 missing", "01234567-89abxcdef-0123-456789abcdef", none, false},
        {"hyphen 3 missing", "01234567-89ab-cdefx0123-456789abcdef", none, false},
        {"hyphen 4 missing", "01234567-89ab-cdef-0123x456789abcdef", none, false},
        {"lone brace", "{", each, false},
        {"empty", "", each, false},
        {"paired: plain", plain, paired, true},
        {"paired: both braces", "{" + plain + "}", paired, true},
        {"paired: opening brace only", "{" + plain, paired, false},
        {"paired: closing brace only", plain + "}", paired, false},
        {"paired: braces around too short", "{" + plain.substr(1) + "}", paired, false},
        {"paired: lone brace", "{", paired, false},
    };
    for (const auto& c : cases) {
        const GuidParseResult result = parse_guid(c.text, c.braces);
        EXPECT_EQ(result.ok, c.ok) << c.label;
        // The GUID is compared only on success, since a failed result's guid carries no promised
        // value.
        if (c.ok) {
            EXPECT_EQ(result.guid, expected) << c.label;
        }
    }
}

TEST(GuidText, UuidFromBytesAndText)
{
    // Seventeen bytes: the first eight fill Data1 to Data3 big-endian plus the start of Data4. The
    // trailing 0xFF is ignored, as the text below ends at 08. Fewer than sixteen bytes throws.
    const Bytes bytes{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01,
                      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    const GUID guid = uuid_from_bytes(bytes);
    EXPECT_EQ(guid.Data1, 0x12345678u);
    EXPECT_EQ(guid.Data2, 0x9abc);
    EXPECT_EQ(guid.Data3, 0xdef0);
    // uuid_to_string writes upper-case hex with hyphens and no braces, so parse_guid with
    // GuidBraces::None reads it back.
    EXPECT_EQ(uuid_to_string(guid), "12345678-9ABC-DEF0-0102-030405060708");
    EXPECT_EQ(uuid_to_string(GUID{}), "00000000-0000-0000-0000-000000000000");
    // The text reads back to the same GUID.
    const auto parsed = parse_guid(uuid_to_string(guid), GuidBraces::None);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.guid, guid);
    try {
        uuid_from_bytes(Bytes(15, 0));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not enough bytes to construct a UUID");
    }
}

} // namespace hex_guid_test
} // namespace ZuvoSrv
