/*
 * Checks which attribute names and values set which flags on SymbolAttributes, and how the index
 * fields such as lowerBorderIndex point at the entry that counts. It also checks how merge and
 * concat combine two lists and how to_value makes a map that leaves out filtered names. make()
 * adds pairs in list order, so the index and last-wins checks rest on that order.
 */
#include "device/symbols/types/SymbolAttributes.h"

#include "host/api/Value.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace symbol_attributes_test {

SymbolAttributes make(std::initializer_list<std::pair<const char*, const char*>> items)
{
    SymbolAttributes a;
    for (const auto& [name, value] : items) {
        a.add(name, value);
    }
    return a;
}

TEST(SymbolAttributes, FlagsFromNames)
{
    // clang-format off
    const struct { const char* name; const char* value; uint16_t flags; } cases[] = {
        {"ZuvoSymbol.Show", "", 0x1},        {"ZuvoSymbol.ShowRecursively", "", 0x2},
        {"ZuvoSymbol.Hide", "", 0x4},        {"hide", "", 0x4},
        {"Hide", "", 0},                     {"ZuvoSymbol.hide", "", 0},
        {"ZuvoSymbol.ReadOnly", "", 0x8},    {"ZuvoSymbol.BLOB", "", 0x10},
        {"LowerBorder", "0", 0x40},          {"UpperBorder", "9", 0x80},
        {"KavSwapWord", "", 0x100},          {"KavSwapDWord", "", 0x200},
        {"KavEncoding", "UTF-8", 0xC00},     {"KavEncoding", "UTF8", 0x400},
        {"KavEncoding", "utf-8", 0x400},     {"Other", "x", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names match case-sensitively: besides ZuvoSymbol.Hide only lowercase hide counts, and
        // KavEncoding adds 0x800 to 0x400 only for the exact value UTF-8.
        EXPECT_EQ(make({{c.name, c.value}}).flags, c.flags) << c.name << "=" << c.value;
    }

    const SymbolAttributes a = make({{"ZuvoSymbol.ReadOnly", ""}, {"KavEncoding", "UTF-8"}});
    EXPECT_EQ(a.flags, 0x8 | 0x400 | 0x800);
    // 1 is the position of the KavEncoding pair in make's order.
    EXPECT_EQ(a.encodingIndex, 1);
    // has_flag needs every bit of its mask, and 0x4 alone does not cover 0x6.
    EXPECT_FALSE(make({{"hide", ""}}).has_flag(0x6));
    EXPECT_TRUE(make({{"hide", ""}}).has_flag(0x4));
    EXPECT_TRUE(a.contains("KavEncoding"));
    EXPECT_FALSE(a.contains("kavencoding"));
    EXPECT_FALSE(SymbolAttributes().lower_border().has_value());
    EXPECT_FALSE(SymbolAttributes().upper_border().has_value());
    const SymbolAttributes twice = make({{"LowerBorder", "1"}, {"LowerBorder", "2"}});
    // With two LowerBorder entries the later one is reported.
    EXPECT_EQ(twice.lower_border()->get(), "2");
}

TEST(SymbolAttributes, MergeKeepsExistingNames)
{
    SymbolAttributes base = make({{"LowerBorder", "1"}, {"A", "a"}});
    const SymbolAttributes other = make({{"LowerBorder", "7"}, {"UpperBorder", "9"}, {"hide", ""}});
    // base's LowerBorder 1 stays at index 0 and only the names base lacks are taken from other.
    const SymbolAttributes merged = merge_symbol_attributes(other, base);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged.lowerBorderIndex, 0);
    EXPECT_EQ(merged.lower_border()->get(), "1");
    EXPECT_EQ(merged.upper_border()->get(), "9");
    EXPECT_EQ(merged.flags, 0x40 | 0x80 | 0x4);
}

TEST(SymbolAttributes, ConcatShiftsIndices)
{
    const SymbolAttributes first = make({{"A", ""}, {"LowerBorder", "1"}});
    const SymbolAttributes second = make({{"LowerBorder", "5"}, {"B", ""}});
    // first's two entries come first, so second's LowerBorder moves from index 0 to 0 + 2 = 2 and
    // its value 5 is reported.
    const SymbolAttributes joined = concat_symbol_attributes(second, first);
    EXPECT_EQ(joined.size(), 4u);
    EXPECT_EQ(joined.lowerBorderIndex, 2);
    EXPECT_EQ(joined.lower_border()->get(), "5");
    EXPECT_EQ(joined.upperBorderIndex, SymbolAttributes::kNoIndex);
}

TEST(SymbolAttributes, ToValueLeavesOutListedNames)
{
    const SymbolAttributes a = make({{"ZuvoSymbol.Hide", ""}, {"Unit", "mm"}});
    // The filter returns true for names to leave out, so only Unit remains.
    const ZuvoSrv::Value v = a.to_value([](const std::string& name) { return name.starts_with("ZuvoSymbol."); });
    ASSERT_EQ(v.type(), ZuvoSrv::ValueType::Map);
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(std::string(v["Unit"]), "mm");
}

} // namespace symbol_attributes_test
} // namespace ZuvoOxa
