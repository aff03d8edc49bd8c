// The pieces of symbol commands that need no server: token split of symbol texts, the mapping
// forms, sub-element selection with its index reading, and the path cache's bounds and
// invalidation.
#include "extension/commands/SubElementSelection.h"
#include "extension/commands/SymbolMapping.h"
#include "extension/commands/SymbolPathCache.h"
#include "mapping/results/ResultCodes.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

namespace symbol_parts_test {

using ZuvoOpcUa::ExtensionResult;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

Value vector_of(std::initializer_list<int> items)
{
    Value v(ValueType::Vector);
    for (int item : items) {
        v << Value(item);
    }
    return v;
}

TEST(SubElementSelection, VectorsStructsAndOtherTypes)
{
    Value record(ValueType::Struct);
    record.insert("a", Value(1));
    record.insert("list", vector_of({10, 20, 30}));

    struct Case {
        const char* label;
        Value value;
        std::vector<std::string> parts;
        Value expected;
        ExtensionResult result;
    };
    const std::vector<Case> cases = {
        {"element", vector_of({10, 20, 30}), {"1"}, Value(20), ExtensionResult::Success},
        {"plus sign", vector_of({10, 20, 30}), {"+2"}, Value(30), ExtensionResult::Success},
        {"negative", vector_of({10, 20, 30}), {"-1"}, Value(), ExtensionResult::MemberMissing},
        {"beyond", vector_of({10, 20, 30}), {"3"}, Value(), ExtensionResult::MemberMissing},
        {"beyond an empty vector", Value(ValueType::Vector), {"0"}, Value(), ExtensionResult::MemberMissing},
        {"not a number", vector_of({10, 20, 30}), {"x"}, Value(), ExtensionResult::MemberMissing},
        {"too large", vector_of({10, 20, 30}), {"99999999999"}, Value(), ExtensionResult::MemberMissing},
        {"member", record, {"a"}, Value(1), ExtensionResult::Success},
        {"missing member", record, {"b"}, Value(), ExtensionResult::MemberMissing},
        {"nested", record, {"list", "2"}, Value(30), ExtensionResult::Success},
        {"member of an int", Value(5), {"x"}, Value(), ExtensionResult::MemberMissing},
        {"element of an int", Value(5), {"0"}, Value(), ExtensionResult::MemberMissing},
        {"null stays null", record, {"b", "c"}, Value(), ExtensionResult::MemberMissing},
    };
    for (const Case& c : cases) {
        Value out("untouched");
        EXPECT_EQ(ZuvoOpcUa::select_sub_elements(c.value, c.parts, out), c.result) << c.label;
        EXPECT_EQ(out, c.expected) << c.label;
    }
}

TEST(SubElementSelection, IndexRangeIsSigned32Bit)
{
    std::int64_t index = 0;
    EXPECT_TRUE(ZuvoOpcUa::parse_element_index("2147483647", index));
    EXPECT_EQ(index, 2147483647);
    EXPECT_TRUE(ZuvoOpcUa::parse_element_index("-2147483648", index));
    EXPECT_EQ(index, -2147483648LL);
    for (const char* bad : {"2147483648", "-2147483649", "", "+", "1x", " 1", "1.0"}) {
        EXPECT_FALSE(ZuvoOpcUa::parse_element_index(bad, index)) << bad;
    }
}

TEST(SymbolMapping, TokensAndMappingForms)
{
    EXPECT_EQ(ZuvoOpcUa::symbol_text_tokens("Root::A::Objects::Arr[3]::x"),
              (std::vector<std::string>{"Root", "A", "Objects", "Arr", "3", "x"}));
    EXPECT_TRUE(ZuvoOpcUa::symbol_text_tokens("Root::A::").empty()) << "an empty part invalidates the text";

    ZuvoOpcUa::ParsedSymbol parsed;
    EXPECT_EQ(ZuvoOpcUa::parse_symbol_mapping("Root", nullptr, parsed), ExtensionResult::InvalidSymbol);
    EXPECT_EQ(ZuvoOpcUa::parse_symbol_mapping("Root::A::B::C", nullptr, parsed), ExtensionResult::Success);
    EXPECT_EQ(parsed.namespaceName, "A");
    EXPECT_EQ(parsed.segments, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(parsed.connection, nullptr);

    ZuvoOpcUa::ParsedSymbol numeric;
    EXPECT_EQ(ZuvoOpcUa::parse_symbol_mapping("Numeric::P::2258::X", nullptr, numeric), ExtensionResult::Success);
    EXPECT_EQ(numeric.namespaceName, "P");
    EXPECT_EQ(numeric.segments, (std::vector<std::string>{"X"}));
}

TEST(SymbolPathCache, FindInsertDropAndBound)
{
    ZuvoOpcUa::SymbolPathCache cache(3);
    cache.insert("Root::A::x", {UaNodeId(1, 1), {}, {"1"}, "A"});
    cache.insert("Root::B::x", {UaNodeId(2, 1), {}, {}, "B"});
    ZuvoOpcUa::SymbolPathCache::Entry entry;
    ASSERT_TRUE(cache.find("Root::A::x", entry));
    EXPECT_EQ(entry.node, UaNodeId(1, 1));
    EXPECT_EQ(entry.subElements, (std::vector<std::string>{"1"}));
    cache.insert("Root::A::x", {UaNodeId(3, 1), {}, {}, "A"});
    ASSERT_TRUE(cache.find("Root::A::x", entry));
    EXPECT_EQ(entry.node, UaNodeId(3, 1)) << "replaced";

    cache.drop_namespace("A");
    EXPECT_FALSE(cache.find("Root::A::x", entry));
    EXPECT_TRUE(cache.find("Root::B::x", entry));

    for (int i = 0; i < 10; ++i) {
        cache.insert("k" + std::to_string(i), {});
        EXPECT_LE(cache.size(), 3u);
    }
}

} // namespace symbol_parts_test
