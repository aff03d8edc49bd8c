// The pieces of symbol commands that need no server: token split of symbol texts, the mapping
// forms, sub-element selection with its index reading, and the path cache's bounds and
// invalidation.
#include "extension/commands/SubElementSelection.h"
#include "extension/commands/SymbolMapping.h"
#include "extension/commands/SymbolPathCache.h"
#include "mapping/results/ResultCodes.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

// The least recently used entry goes first; a find() and a use marked by a group that kept the
// entry both count as a use. An entry dropped by eviction is gone, the others keep their nodes.
TEST(SymbolPathCache, LeastRecentlyUsedGoFirst)
{
    using Cache = ZuvoOpcUa::SymbolPathCache;
    Cache cache(3);
    const auto nodeOf = [&](const std::string& key) {
        const Cache::EntryPtr entry = cache.find(key);
        return entry ? entry->node : UaNodeId(0, 0);
    };
    cache.insert("a", {UaNodeId(1, 1), {}, {}, "A"});
    cache.insert("b", {UaNodeId(2, 1), {}, {}, "A"});
    const Cache::EntryPtr c = cache.insert("c", {UaNodeId(3, 1), {}, {}, "A"});
    const std::uint64_t generation = cache.generation();
    EXPECT_EQ(nodeOf("a"), UaNodeId(1, 1));
    EXPECT_EQ(cache.generation(), generation) << "a lookup changes no entry";

    cache.insert("d", {UaNodeId(4, 1), {}, {}, "A"}); // b is the least recently used
    EXPECT_NE(cache.generation(), generation);
    EXPECT_FALSE(cache.find("b"));
    EXPECT_EQ(cache.size(), 3u);

    Cache::mark_used(*c);                             // c served a group without a lookup
    cache.insert("e", {UaNodeId(5, 1), {}, {}, "A"}); // c is passed over: a goes
    EXPECT_FALSE(cache.find("a"));
    EXPECT_EQ(nodeOf("c"), UaNodeId(3, 1));
    EXPECT_EQ(nodeOf("d"), UaNodeId(4, 1));
    EXPECT_EQ(nodeOf("e"), UaNodeId(5, 1));
    EXPECT_EQ(c->node, UaNodeId(3, 1)) << "an entry handed out stays valid";
}

// The bytes the entries hold stay within the byte bound, whatever their texts' lengths; an entry
// that alone is over a sixteenth of the bound is handed back without being kept, and replacing
// or dropping an entry gives its bytes back.
TEST(SymbolPathCache, BytesStayWithinTheBound)
{
    using Cache = ZuvoOpcUa::SymbolPathCache;
    const std::string longName(1000, 'x');
    const Cache::Entry sample{UaNodeId(1, 1), {}, {longName}, "A"};
    const std::size_t entryBytes = Cache::entry_bytes(std::string(1010, 'k'), sample);
    EXPECT_GT(entryBytes, 2 * longName.size()) << "the text and the sub-element both count";
    Cache cache(1000, 20 * entryBytes);
    for (int i = 0; i < 200; ++i) {
        const std::string key = std::to_string(1'000'000'000 + i) + std::string(1000, 'k');
        cache.insert(key, {UaNodeId(static_cast<std::uint32_t>(i), 1), {}, {longName}, "A"});
        ASSERT_LE(cache.bytes(), cache.byte_capacity()) << i;
    }
    EXPECT_EQ(cache.size(), 20u);
    EXPECT_EQ(cache.bytes(), 20 * entryBytes);
    EXPECT_TRUE(cache.find(std::to_string(1'000'000'199) + std::string(1000, 'k'))) << "the newest stays";

    const Cache::EntryPtr huge = cache.insert("huge", {UaNodeId(7, 1), {}, {std::string(2 * entryBytes, 'h')}, "A"});
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->node, UaNodeId(7, 1));
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_EQ(cache.size(), 20u) << "nothing made room for it";

    const std::size_t before = cache.bytes();
    const std::string newest = std::to_string(1'000'000'199) + std::string(1000, 'k');
    const Cache::EntryPtr smaller = cache.insert(newest, {UaNodeId(8, 1), {}, {}, "A"});
    EXPECT_EQ(cache.bytes(), before - entryBytes + Cache::entry_bytes(newest, *smaller));
    cache.drop_namespace("A");
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

// Texts that name no node take at most an eighth of the cache and go first: however many of them
// come, the texts that lead to nodes stay. A note for an entry no longer stored changes nothing.
TEST(SymbolPathCache, TextsThatNameNoNodeCannotPushOutTheOthers)
{
    using Cache = ZuvoOpcUa::SymbolPathCache;
    Cache cache(16, 1 << 20);
    const auto resolved = [](int i) { return "Root::A::Item" + std::to_string(i); };
    for (int i = 0; i < 8; ++i) {
        cache.insert(resolved(i), {UaNodeId(static_cast<std::uint32_t>(i), 1), {}, {}, "A"});
    }
    for (int i = 0; i < 50; ++i) {
        const std::string typo = "Root::A::Itme" + std::to_string(i);
        const Cache::EntryPtr entry = cache.insert(typo, {UaNodeId(85, 0), {}, {"Itme" + std::to_string(i)}, "A"});
        cache.note_names_no_node(typo, entry.get());
        EXPECT_LE(cache.no_node_size(), 2u) << i;
        EXPECT_LE(cache.no_node_bytes(), cache.byte_capacity() / 8) << i;
    }
    EXPECT_EQ(cache.size(), 10u);
    EXPECT_TRUE(cache.find("Root::A::Itme49")) << "the latest typo is kept: it is answered without a browse";
    const Cache::EntryPtr replaced = cache.insert("Root::A::Itme49", {UaNodeId(85, 0), {}, {"Itme49"}, "A"});
    cache.note_names_no_node("Root::A::Itme49", nullptr);
    EXPECT_EQ(cache.no_node_size(), 1u) << "replaced: the new entry is not known to name no node";
    cache.note_names_no_node("Root::A::Itme49", replaced.get());
    EXPECT_EQ(cache.no_node_size(), 2u);

    for (int i = 8; i < 16; ++i) { // the cache fills up: the texts that name no node go first
        cache.insert(resolved(i), {UaNodeId(static_cast<std::uint32_t>(i), 1), {}, {}, "A"});
    }
    EXPECT_EQ(cache.size(), 16u);
    EXPECT_EQ(cache.no_node_size(), 0u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(cache.find(resolved(i))) << i;
    }
}

// Lookups on several threads while another stores new texts (each letting an older one go, whose
// slot the new one takes) and marks entries it holds: every lookup finds its own text's entry or
// none, and the cache stays within its bound.
TEST(SymbolPathCache, ConcurrentFindsBesideEvictingInserts)
{
    using Cache = ZuvoOpcUa::SymbolPathCache;
    Cache cache(32, 1 << 20);
    const auto key = [](std::uint32_t i) { return "Root::A::Item" + std::to_string(i) + std::string(i % 40, 'x'); };
    constexpr std::uint32_t kTexts = 96;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> found{0};
    std::vector<std::thread> readers;
    for (std::uint32_t t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            for (std::uint32_t i = t; !done.load(); i = (i + 7) % kTexts) {
                if (const Cache::EntryPtr entry = cache.find(key(i))) {
                    found.fetch_add(1);
                    if (entry->node != UaNodeId(i, 1)) {
                        wrong.fetch_add(1);
                    }
                }
            }
        });
    }
    // At least 40 rounds, and on until the readers have met the writer (on a busy machine they
    // may not get a core before 40 rounds are over), 10 s at most.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::uint32_t round = 0; round < 40 || (found.load() == 0 && std::chrono::steady_clock::now() < limit);
         ++round) {
        for (std::uint32_t i = 0; i < kTexts; ++i) {
            const Cache::EntryPtr entry = cache.insert(key(i), {UaNodeId(i, 1), {}, {}, "A"});
            if (i % 3 == 0) {
                Cache::mark_used(*entry);
            }
            ASSERT_LE(cache.size(), 32u);
        }
    }
    done.store(true);
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_LE(cache.bytes(), cache.byte_capacity());
}

} // namespace symbol_parts_test
