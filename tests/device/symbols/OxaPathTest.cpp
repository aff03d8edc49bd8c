/*
 * Tests for the text model of symbol paths: names joined by '.', '#' method steps, '[...]' index
 * lists, and trailing '^' and '`' markers. UniqueOxaPath is queried, popped, split and appended.
 * Free functions parse index lists and marker positions, and further path classes are built from
 * it to sanitize indices, drop reference markers, or reach it from user text, commands and binary
 * entries. ScopedName covers "::"-joined type names and their prefix checks.
 */
#include "device/symbols/paths/OxaPath.h"

#include "host/api/Command.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ZuvoOxa {
namespace oxa_path_test {

// Builds a UniqueOxaPath from raw text.
UniqueOxaPath path_of(const char* text) { return UniqueOxaPath(text); }

TEST(OxaPath, Queries)
{
    // A single name has no separator before it, so its last name is empty, while "a.b#m" yields
    // the method name.
    EXPECT_EQ(path_of("MAIN").last_name(), "");
    EXPECT_EQ(path_of("a.b#m").last_name(), "m");
    // "a.b[1,2]#m" counts a, b, the index list and m as four elements, and two depth levels.
    EXPECT_EQ(path_of("a.b[1,2]#m").element_count(), 4u);
    EXPECT_EQ(path_of("a.b[1,2]#m").depth(), 2u);
    EXPECT_TRUE(path_of("a.b#m").ends_in_method());
    // Only a '#' step in last place counts, so "a#m.x" does not.
    EXPECT_FALSE(path_of("a#m.x").ends_in_method());
    EXPECT_TRUE(path_of(".x").is_relative());
    EXPECT_TRUE(path_of("a[1]").has_index());

    const struct {
        const char* text;
        bool endsWithIndex;
    } ends[] = {{"a[1]^", true}, {"a[1].", true}, {"a[1]#", true}, {"a[1].b", false}, {"", false}, {"^^", false}};
    for (const auto& c : ends) {
        EXPECT_EQ(path_of(c.text).ends_with_index(), c.endsWithIndex) << c.text;
    }
}

TEST(OxaPath, Markers)
{
    // '^' and '`' are both trailing markers, and stripping them leaves the bare name.
    UniqueOxaPath p = path_of("x^`");
    EXPECT_EQ(p.trailing_markers(), "^`");
    EXPECT_EQ(p.trailing_marker_count(), 2u);
    p.strip_trailing_markers();
    EXPECT_EQ(p.str(), "x");
    // A path made only of markers counts two of them but reports none as trailing, and stripping
    // leaves it whole.
    UniqueOxaPath only = path_of("^^");
    EXPECT_EQ(only.trailing_markers(), "");
    EXPECT_EQ(only.trailing_marker_count(), 2u);
    only.strip_trailing_markers();
    EXPECT_EQ(only.str(), "^^");
    // Gives the offset of the first marker character, here 1 in "m^x", or nothing when there is no
    // marker.
    EXPECT_EQ(first_marker_position("m^x"), 1u);
    EXPECT_FALSE(first_marker_position("m").has_value());
}

TEST(OxaPath, PopAndSplit)
{
    const struct {
        const char* text;
        const char* popped;
        char sep;
        const char* rest;
    } names[] = {{"a.b[1]^", "b[1]^", '.', "a"}, {"a", "", 0, "a"}, {"a.", "", '.', "a"}, {"a#m", "m", '#', "a"}};
    for (const auto& c : names) {
        UniqueOxaPath p = path_of(c.text);
        const PathElement e = p.pop_last_name();
        EXPECT_EQ(e.text, c.popped) << c.text;
        EXPECT_EQ(e.separator, c.sep) << c.text;
        EXPECT_EQ(p.str(), c.rest) << c.text;
    }
    const struct {
        const char* text;
        const char* popped;
        char sep;
        const char* rest;
    } elements[] = {{"a.b[1][2]", "1][2]", '[', "a.b"},
                    {"a.b[1,2]", "1,2]", '[', "a.b"},
                    {"a#m", "m", '#', "a"},
                    {"a.b^", "b^", '.', "a"},
                    {"[1]", "1]", '[', ""},
                    {"a", "", 0, "a"},
                    {"", "", 0, ""},
                    {"x[1][2][3]", "1][2][3]", '[', "x"}};
    for (const auto& c : elements) {
        UniqueOxaPath p = path_of(c.text);
        const PathElement e = p.pop_last_element();
        EXPECT_EQ(e.text, c.popped) << c.text;
        EXPECT_EQ(e.separator, c.sep) << c.text;
        EXPECT_EQ(p.str(), c.rest) << c.text;
    }
    // The last name's index and markers are removed and returned. When the index belongs to an
    // earlier name, as in "a[1].b", nothing changes.
    UniqueOxaPath s = path_of("a.b[1]^");
    EXPECT_EQ(s.last_element_suffix(), "[1]^");
    EXPECT_EQ(s.str(), "a.b");
    UniqueOxaPath t = path_of("a[1].b");
    EXPECT_EQ(t.last_element_suffix(), "");
    EXPECT_EQ(t.str(), "a[1].b");
    // split_at returns the text from the given offset and keeps the part before it. An offset at
    // the end returns empty and leaves the path whole.
    UniqueOxaPath u = path_of("abc");
    EXPECT_EQ(u.split_at(3), "");
    EXPECT_EQ(u.split_at(1), "bc");
    EXPECT_EQ(u.str(), "a");
}

TEST(OxaPath, AppendingAndItsMisuse)
{
    // The first member goes in without a separator. '[' needs the closing bracket in its text, and
    // the '?' separator comes out as '.'.
    UniqueOxaPath p;
    p.append_member("x");
    EXPECT_EQ(p.str(), "x");
    p.append('[', "4]").append('.', "y").append('?', "z").append('#', "m").append_pointer_markers(2);
    EXPECT_EQ(p.str(), "x[4].y.z#m^^");
    // append_text adds its text verbatim after the markers.
    p.append_text("`");
    EXPECT_EQ(p.str(), "x[4].y.z#m^^`");

    // Methods and index lists need a parent name, so on an empty path they throw with these exact
    // messages. The path stays empty.
    UniqueOxaPath empty;
    EXPECT_THROW(
        try { empty.append_method("m"); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "method has no parent");
            throw;
        },
        std::runtime_error);
    EXPECT_THROW(
        try { empty.append('[', "1]"); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "indices have no parent");
            throw;
        },
        std::runtime_error);
    EXPECT_THROW(empty.append_indices("[1]"), std::runtime_error);
    EXPECT_THROW(empty.append('#', "m"), std::runtime_error);
    EXPECT_TRUE(empty.empty());
}

// Entries are split by ',' or "][", and leading zeros and a minus sign are accepted. A '+', a
// space, an empty list, or 2147483648 (beyond 32 bits) yields nothing. Parsing stops at the first
// bad entry or missing bracket, keeping the entries before it ("1,x]" gives {1}).
TEST(OxaPath, IndexLists)
{
    const struct {
        const char* text;
        std::vector<int64_t> indices;
    } cases[] = {
        {"1,2]", {1, 2}}, {"1][2]", {1, 2}}, {"007]", {7}}, {"-1]", {-1}}, {"+1]", {}},
        {" 1]", {}},      {"]", {}},         {"1,x]", {1}}, {"1,2", {1}},  {"2147483648]", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_index_list(c.text), c.indices) << c.text;
    }
}

TEST(OxaPath, ConversionsBetweenClasses)
{
    const struct {
        const char* text;
        const char* sanitized;
    } cases[] = {
        {"MAIN.arr[1,2].x[3]^", "MAIN.arr[].x[]^"}, {"a[", "a["}, {"a[1", "a[1"}, {"a[1][2]", "a[][]"}, {"a[]", "a[]"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizedUniqueOxaPath(path_of(c.text)).str(), c.sanitized) << c.text;
    }

    // The native form drops the '`' reference marker and keeps the '^'.
    EXPECT_EQ(NativeOxaPath(path_of("MAIN.r`.x^")).str(), "MAIN.r.x^");
    EXPECT_EQ(UnqualifiedOxaPath("MAIN.x").to_unique()->str(), "MAIN.x");
    // A user path with an index has no unique form, so the optional is empty.
    EXPECT_FALSE(UnqualifiedOxaPath("MAIN.arr[0]").to_unique().has_value());
    // from_path keeps at most the given byte count: "MAIN.a.b" cut to 6 gives "MAIN.a", and a
    // count past the end keeps all.
    EXPECT_EQ(UniqueOxaPath::from_path(path_of("MAIN.a.b"), 6).str(), "MAIN.a");
    EXPECT_EQ(UniqueOxaPath::from_path(path_of("MAIN"), 60).str(), "MAIN");

    ZuvoSrv::Command command;
    command.set_mapping("GVL.x");
    EXPECT_EQ(UnqualifiedOxaPath::from_command_mapping(command).str(), "GVL.x");

    // Entry name after the 30-byte header: Windows-1252 unless UTF-8; never read past the bytes.
    std::vector<uint8_t> entry(30, 0);
    for (uint8_t c : std::initializer_list<uint8_t>{'M', 0xE4, '.', 'x', 0}) {
        entry.push_back(c);
    }
    // Under code page 1252 the byte 0xE4 becomes the two UTF-8 bytes C3 A4. Under 65001 the bytes
    // are copied as they are.
    EXPECT_EQ(UniqueOxaPath::from_entry(entry.data(), entry.size(), 1252).str(), "M\xC3\xA4.x");
    EXPECT_EQ(UniqueOxaPath::from_entry(entry.data(), entry.size(), 65001).str(), "M\xE4.x");
    // A size of 33 is the 30 header bytes plus three name bytes, so the name stops after '.'.
    EXPECT_EQ(UniqueOxaPath::from_entry(entry.data(), 33, 65001).str(), "M\xE4.");
}

TEST(OxaPath, OrderingHashingAndSwap)
{
    EXPECT_TRUE(path_less(path_of("a"), path_of("ab")));
    // Paths compare bytewise, and '.' (0x2E) sorts before '[' (0x5B).
    EXPECT_TRUE(path_less(path_of("a.b"), path_of("a[")));
    EXPECT_FALSE(path_less(path_of("b"), path_of("ab")));
    // Equal paths hash equally, so two copies of "a" make one set entry.
    std::unordered_set<UniqueOxaPath, OxaPathHash> set{path_of("a"), path_of("a")};
    EXPECT_EQ(set.size(), 1u);
    UniqueOxaPath a = path_of("a"), b = path_of("b");
    a.swap(b);
    EXPECT_EQ(a.str(), "b");
    // Self-assignment keeps the value.
    a = a;
    EXPECT_EQ(a.str(), "b");
}

TEST(ScopedName, Parts)
{
    // Parts are numbered from 0, so part(1) is "B" and part(3) of three parts throws.
    const ScopedName n = join_scoped_name3("A", "B", "C");
    EXPECT_EQ(n.part_count(), 3u);
    EXPECT_EQ(n.part(1), "B");
    EXPECT_THROW(n.part(3), std::out_of_range);
    EXPECT_TRUE(n.type_name_starts_with2("A", "B"));
    EXPECT_FALSE(n.type_name_starts_with4("A", "B", "C", "D"));
    // Each "::" becomes '.'.
    EXPECT_EQ(scoped_name_to_path("A::B::C"), "A.B.C");
}

TEST(ScopedName, JoinsAndPrefixesOfEveryLength)
{
    const ScopedName two = join_scoped_name2("A", "B");
    EXPECT_EQ(two.text(), "A::B");
    EXPECT_EQ(two.part_count(), 2u);
    const ScopedName four = join_scoped_name4("A", "B", "C", "D");
    EXPECT_EQ(four.text(), "A::B::C::D");
    EXPECT_EQ(four.part(3), "D");

    EXPECT_TRUE(two.type_name_starts_with1("A"));
    EXPECT_FALSE(two.type_name_starts_with1("B"));
    // A prefix longer than the name's parts is false, and the parts must match in order.
    EXPECT_FALSE(two.type_name_starts_with3("A", "B", "C")) << "fewer parts than texts";
    EXPECT_TRUE(four.type_name_starts_with3("A", "B", "C"));
    EXPECT_FALSE(four.type_name_starts_with3("A", "C", "B"));
    EXPECT_TRUE(four.type_name_starts_with4("A", "B", "C", "D"));
}

} // namespace oxa_path_test
} // namespace ZuvoOxa
