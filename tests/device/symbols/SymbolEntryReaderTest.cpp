// The checked reader of device symbol entries (entries built by the simulated device, with the
// malformed-entry overrides), the code-page conversions of device texts, and the strict reading
// of array type texts.
#include "device/oxa/LittleEndian.h"
#include "device/sim/SimSymbolEntry.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/types/ArrayTypeText.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace symbol_entry_reader_test {

SimSymbol full_symbol()
{
    // Fills comment, type GUID and two attributes, so the reader passes every optional part.
    SimSymbol s;
    s.name = "MAIN.motor";
    s.typeName = "ST_Motor";
    s.comment = "drive";
    s.size = 16;
    s.dataType = 65;
    s.typeGuid = std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.attributes = {{"abc", "xyz"}, {"ZuvoSymbol.ReadOnly", ""}};
    return s;
}

TEST(SymbolEntryReader, ReadsEveryPartOfAWellFormedEntry)
{
    const std::vector<uint8_t> bytes = build_symbol_entry(full_symbol());
    const SymbolEntryReading r = read_symbol_entry(bytes);
    ASSERT_EQ(r.state, SymbolEntryState::Complete) << r.problem;
    EXPECT_EQ(r.entry.entryLength, bytes.size());
    EXPECT_EQ(r.entry.size, 16u);
    EXPECT_EQ(r.entry.dataType, 65u);
    // 0x1008 is the GUID bit 0x8 and the attribute-block bit 0x1000, the same bits the invalid
    // cases below set without their data.
    EXPECT_EQ(r.entry.flags, 0x1008u);
    EXPECT_EQ(r.entry.name, "MAIN.motor");
    EXPECT_EQ(r.entry.typeText, "ST_Motor");
    EXPECT_EQ(r.entry.comment, "drive");
    ASSERT_TRUE(r.entry.typeGuid);
    EXPECT_EQ((*r.entry.typeGuid)[15], 16);
    ASSERT_EQ(r.entry.attributes.size(), 2u);
    EXPECT_EQ(r.entry.attributes[0].name, "abc");
    EXPECT_EQ(r.entry.attributes[0].value, "xyz");
    EXPECT_EQ(r.entry.attributes[1].name, "ZuvoSymbol.ReadOnly");
    // An attribute of a 3-byte name and a 3-byte value takes 10 bytes; the block starts 16 bytes
    // after the comment's terminating 0 (0x8 set).
    const std::size_t block = 30 + 11 + 9 + 6 + 16;
    // The block opens with the attribute count 2, then the first name's length 3.
    EXPECT_EQ(bytes[block], 2);
    EXPECT_EQ(bytes[block + 2], 3);
    // 19 is the length of the second name, ZuvoSymbol.ReadOnly.
    EXPECT_EQ(bytes[block + 2 + 10], 19);
    // Without the GUID the block follows the comment directly.
    SimSymbol plain = full_symbol();
    plain.typeGuid.reset();
    const std::vector<uint8_t> noGuid = build_symbol_entry(plain);
    EXPECT_EQ(noGuid[30 + 11 + 9 + 6], 2);
    EXPECT_EQ(read_symbol_entry(noGuid).entry.attributes.size(), 2u);
}

TEST(SymbolEntryReader, RefusesEveryInconsistentLength)
{
    const auto with = [](auto change) {
        // Each case differs from the valid full symbol in one field.
        SimSymbol s = full_symbol();
        change(s);
        return build_symbol_entry(s);
    };
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        SymbolEntryState state;
        const char* problem;
    } cases[] = {
        {"name past the end", with([](SimSymbol& s) { s.nameLength = 0xFFFF; }), SymbolEntryState::Invalid,
         "the name of 65535 bytes reaches past"},
        {"type past the end", with([](SimSymbol& s) { s.typeLength = 500; }), SymbolEntryState::Invalid,
         "the type text of 500 bytes"},
        {"comment past the end", with([](SimSymbol& s) { s.commentLength = 200; }), SymbolEntryState::Invalid,
         "the comment of 200 bytes"},
        {"name shorter than written", with([](SimSymbol& s) { s.nameLength = 4; }), SymbolEntryState::Invalid,
         "the name does not match its length of 4 bytes"},
        {"GUID flag without GUID", with([](SimSymbol& s) {
             // Flag 0x8 with no GUID and no attributes: the entry ends after the comment and the
             // 16 GUID bytes are missing.
             s.typeGuid.reset();
             s.attributes.clear();
             s.flags = 0x8;
         }),
         SymbolEntryState::Invalid, "the type GUID reaches past"},
        {"attribute block flag without block", with([](SimSymbol& s) {
             s.attributes.clear();
             // Flag 0x1000 alone leaves no bytes for the attribute count.
             s.flags = 0x1000;
         }),
         SymbolEntryState::Invalid, "the attribute count reaches past"},
        {"more attributes than the block", with([](SimSymbol& s) { s.attributeCount = 3; }), SymbolEntryState::Invalid,
         "an attribute reaches past"},
        {"4 GiB entry length", with([](SimSymbol& s) { s.entryLength = 0xFFFFFFFF; }), SymbolEntryState::Invalid,
         "the entry length 4294967295 is more than the 65536 bytes"},
        {"entry shorter than its header", with([](SimSymbol& s) { s.entryLength = 12; }), SymbolEntryState::Invalid,
         "shorter than the entry's header"},
        {"entry length cuts the texts", with([](SimSymbol& s) { s.entryLength = 40; }), SymbolEntryState::Invalid,
         "the name of 10 bytes"},
        {"longer than received", with([](SimSymbol& s) { s.entryLength = 300; }), SymbolEntryState::Truncated, ""},
        {"three bytes", {1, 2, 3}, SymbolEntryState::Invalid, "holds no entry length"},
    };
    for (const auto& c : cases) {
        // entryLength 40 leaves 10 bytes after the 30-byte header, one short of MAIN.motor and its
        // 0; 300 passes the received bytes but stays under 64 KiB, so that case is Truncated, not
        // Invalid.
        const SymbolEntryReading r = read_symbol_entry(c.bytes);
        EXPECT_EQ(r.state, c.state) << c.label;
        // The truncated case expects an empty problem, which find matches at position 0 in any
        // text.
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << c.label << ": " << r.problem;
    }
    // A cut answer of a long entry: truncated, with the full length to ask for next.
    SimSymbol s = full_symbol();
    s.comment.assign(300, 'c');
    const std::vector<uint8_t> full = build_symbol_entry(s);
    // 255 bytes of an entry whose comment alone is 300 bytes: the reading is Truncated and reports
    // the full length to ask for.
    const SymbolEntryReading cut = read_symbol_entry(std::span(full).first(255));
    EXPECT_EQ(cut.state, SymbolEntryState::Truncated);
    EXPECT_EQ(cut.entry.entryLength, full.size());
    EXPECT_EQ(read_symbol_entry(full).state, SymbolEntryState::Complete);
    // A claim beyond 64 KiB is refused even when cut, so the second read never asks for it.
    std::vector<uint8_t> huge = full;
    // Overwrites the 4-byte entry length at byte 0.
    set_le32(huge, 0, 70000);
    EXPECT_EQ(read_symbol_entry(std::span(huge).first(255)).state, SymbolEntryState::Invalid);
}

TEST(SymbolCodePage, NamesGoToTheDeviceOnlyWhenLossless)
{
    const struct {
        const char* label;
        std::string utf8;
        int32_t codePage;
        std::optional<std::string> device;
    } cases[] = {
        {"ascii", "MAIN.x", 1252, "MAIN.x"},
        {"latin letter", "MAIN.\xC3\xA4", 1252, "MAIN.\xE4"},
        {"euro sign", "MAIN.\xE2\x82\xAC", 1252, "MAIN.\x80"},
        {"no such character", "MAIN.\xE6\x97\xA5", 1252, std::nullopt},
        {"UTF-8 runtime", "MAIN.\xE6\x97\xA5", kUtf8CodePage, "MAIN.\xE6\x97\xA5"},
        {"invalid UTF-8", "MAIN.\xFF", kUtf8CodePage, std::nullopt},
        {"invalid UTF-8 to 1252", "MAIN.\xC3", 1252, std::nullopt},
        {"zero byte", std::string("MAIN.a\0b", 8), kUtf8CodePage, std::nullopt},
    };
    for (const auto& c : cases) {
        // The result is nullopt when a character has no byte in the page, when the input is not
        // valid UTF-8 or when it holds a zero byte; a UTF-8 runtime gets valid text unchanged.
        EXPECT_EQ(OxaSymbolProvider::to_code_page(c.utf8, c.codePage), c.device) << c.label;
    }
}

TEST(SymbolCodePage, DeviceTextsReachTheHostAsValidUtf8)
{
    EXPECT_EQ(OxaSymbolProvider::from_code_page("\xE4\x80", 1252), "\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(OxaSymbolProvider::from_code_page("ok \xC3\xA4", kUtf8CodePage), "ok \xC3\xA4");
    // Each invalid byte becomes U+FFFD; the valid text around it stays.
    EXPECT_EQ(OxaSymbolProvider::from_code_page("a\xFF"
                                                "b\xC3",
                                                kUtf8CodePage),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // A three-byte sequence the reader does not accept gives three replacement characters, one per
    // byte, not one for the sequence.
    EXPECT_EQ(OxaSymbolProvider::from_code_page("\xED\xA0\x80", kUtf8CodePage), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ArrayTypeText, TakesOnlyStrictBoundedRanges)
{
    const struct {
        const char* text;
        std::vector<std::pair<int32_t, uint64_t>> dimensions; // empty: refused
        const char* baseType;
    } cases[] = {
        {"ARRAY [0..9] OF INT", {{0, 10}}, "INT"},
        {"ARRAY [1..3, -2..2] OF ST_Motor", {{1, 3}, {-2, 5}}, "ST_Motor"},
        {"ARRAY[ 5 .. 5 ] OF ARRAY [0..1] OF BOOL", {{5, 1}}, "ARRAY [0..1] OF BOOL"},
        {"ARRAY [0..1 OF INT", {}, ""},
        {"ARRAY [-2147483648..-2147483648] OF INT", {{INT32_MIN, 1}}, "INT"},
        {"ARRAY [1..abc] OF INT", {}, ""},
        {"ARRAY [1..-5] OF INT", {}, ""},
        {"ARRAY [+1..5] OF INT", {}, ""},
        {"ARRAY [0..2147483648] OF INT", {}, ""},
        {"ARRAY [0..99999999999] OF INT", {}, ""},
        {"ARRAY [0..67108864] OF BYTE", {}, ""},
        {"ARRAY [0..8191, 0..8192] OF BYTE", {}, ""},
        {"ARRAY [0..9] OF ", {}, ""},
        {"ARRAY [] OF INT", {}, ""},
        {"ARRAY [0..<10>] OF INT", {}, ""},
        {"POINTER TO INT", {}, ""},
    };
    // Each expected pair is a lower bound and a count of upper − lower + 1: -2..2 gives 5 and 5..5
    // gives 1; only the outer bracket is parsed, and a nested ARRAY stays in baseType as text.
    for (const auto& c : cases) {
        const std::optional<ArrayInfo> info = parse_array_type_text(c.text);
        // Refused: upper below lower, a leading +, a bound outside int32, a missing bracket, bound
        // or base type, and totals of 67,108,865 and 67,117,056 elements whose single bounds are
        // all in range.
        if (c.dimensions.empty()) {
            EXPECT_FALSE(info) << c.text;
            continue;
        }
        ASSERT_TRUE(info) << c.text;
        ASSERT_EQ(info->dimensions.size(), c.dimensions.size()) << c.text;
        // element_count() must equal the product of the counts of all dimensions.
        std::uint64_t total = 1;
        for (std::size_t i = 0; i < c.dimensions.size(); ++i) {
            EXPECT_EQ(info->dimensions[i].lowerBound, c.dimensions[i].first) << c.text;
            EXPECT_EQ(info->dimensions[i].elementCount, c.dimensions[i].second) << c.text;
            total *= c.dimensions[i].second;
        }
        EXPECT_EQ(info->element_count(), total) << c.text;
        EXPECT_EQ(info->baseType, c.baseType) << c.text;
    }
}

} // namespace symbol_entry_reader_test
} // namespace ZuvoOxa
