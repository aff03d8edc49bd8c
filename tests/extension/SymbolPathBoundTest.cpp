// The memory held for symbol texts is bounded: the path cache keeps only texts that led to a node,
// within its bounds of entries and bytes, and a thread keeps no long texts from one group to the
// next. Texts let go of resolve again to the same answers.
#include "extension/commands/BatchedReads.h"
#include "extension/commands/SymbolCommandExecutor.h"
#include "mapping/results/ResultCodes.h"
#include "tests/extension/SymbolCommandFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace symbol_path_bound_test {

using ZuvoOpcUa::SymbolCommandExecutor;
using ZuvoTest::Request;

// A command of a group run through an executor of the test's own, with its answer.
struct Answer {
    std::uint32_t result = 0;
    ZuvoSrv::Value value;
    friend bool operator==(const Answer&, const Answer&) = default;
};

class SymbolPathBoundTest : public ZuvoTest::SymbolCommandTest {
protected:
    // Runs the commands as one group through `executor` (the main object's path cache is not
    // looked at), as the main object runs a group.
    std::vector<Answer> run_on(SymbolCommandExecutor& executor, const std::vector<Request>& requests)
    {
        ZuvoSrv::CommandGroup group;
        for (const Request& request : requests) {
            ZuvoSrv::Command& command = group.add();
            command.set_mapping(request.mapping);
            command.set_path(request.path);
        }
        {
            SymbolCommandExecutor::Group symbols(extension_->connection_set(), context_, group.size());
            for (auto it = group.begin_vector(); it != group.end_vector(); ++it) {
                it->set_extension_result(
                    ZuvoOpcUa::result_number(executor.prepare_symbol_command(*it, it->mapping(), symbols)));
            }
            executor.finish_group(symbols);
        }
        std::vector<Answer> answers;
        for (auto it = group.begin_vector(); it != group.end_vector(); ++it) {
            answers.push_back({it->extension_result(), *it->read_value()});
        }
        return answers;
    }

    static void expect_within_bounds(const SymbolCommandExecutor& executor)
    {
        EXPECT_LE(executor.path_cache().size(), executor.path_cache().capacity());
        EXPECT_LE(executor.path_cache().bytes(), executor.path_cache().byte_capacity());
    }

    ZuvoSrv::Context context_;
};

// Thirty items read in groups of six through a cache of eight entries: the cache stays within its
// bound, and the second round, whose paths were all let go of, answers as the first did.
TEST_F(SymbolPathBoundTest, EvictedPathsResolveAgainToTheSameAnswers)
{
    SymbolCommandExecutor executor(8, 1 << 20);
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) {
        paths.push_back("Demo::Many::Item" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    }
    std::vector<Answer> rounds[2];
    for (std::vector<Answer>& answers : rounds) {
        for (std::size_t block = 0; block < paths.size(); block += 6) {
            std::vector<Request> requests;
            for (std::size_t i = block; i < block + 6; ++i) {
                requests.push_back({"Root::A", paths[i].c_str(), {}});
            }
            for (Answer& answer : run_on(executor, requests)) {
                answers.push_back(std::move(answer));
            }
            expect_within_bounds(executor);
        }
        EXPECT_EQ(executor.path_cache().size(), 8u);
    }
    ASSERT_EQ(rounds[0].size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(rounds[0][i], (Answer{0, ZuvoSrv::Value(static_cast<int>(i))})) << paths[i];
    }
    EXPECT_EQ(rounds[1], rounds[0]);
}

// Texts that lead to no node answer as before, again and again, however many distinct ones come:
// misspelled names below an object are kept apart in an eighth of the cache, texts that do not
// resolve are not kept, and the texts that lead to nodes all stay.
TEST_F(SymbolPathBoundTest, TextsThatNameNoNodeCannotPushOutResolvedPaths)
{
    constexpr std::uint32_t kMemberMissing = 0x10006;
    constexpr std::uint32_t kPathNotResolved = 0x10007;
    const struct {
        std::string_view name;
        std::string mapping;
        std::string path;
        std::uint32_t expected;
    } cases[] = {
        {"a name no child of an object carries", "Root::A", "Demo::Scalars::Nope", kMemberMissing},
        {"a misspelled first name", "Root::A", "Dmeo::Scalars::Double", kMemberMissing},
        {"a node id the server does not know", "Numeric::A::4000000001", "Child", kPathNotResolved},
        {"an identifier that is no node id", "Numeric::A::12ab", "Child", kPathNotResolved},
    };
    SymbolCommandExecutor executor(16, 1 << 20);
    std::vector<Request> items;
    std::vector<std::string> itemPaths;
    for (int i = 0; i < 8; ++i) {
        itemPaths.push_back("Demo::Many::Item00" + std::to_string(i));
    }
    for (const std::string& path : itemPaths) {
        items.push_back({"Root::A", path.c_str(), {}});
    }
    const std::vector<Answer> first = run_on(executor, items);
    ASSERT_EQ(executor.path_cache().size(), 8u);

    for (const auto& c : cases) {
        for (int i = 0; i < 50; ++i) {
            // Distinct texts, as generated names or a typo loop give them.
            const std::string path = c.path + std::to_string(i);
            const std::vector<Answer> answers = run_on(executor, {{c.mapping.c_str(), path.c_str(), {}}});
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].result, c.expected) << c.name << ": " << path;
            EXPECT_FALSE(answers[0].value.isset()) << c.name;
            EXPECT_LE(executor.path_cache().no_node_size(), 2u) << c.name;
            expect_within_bounds(executor);
        }
        EXPECT_EQ(executor.path_cache().size() - executor.path_cache().no_node_size(), 8u)
            << c.name << ": the paths to the items stay";
    }
    const std::string repeated = "Demo::Scalars::Nope49";
    EXPECT_EQ(run_on(executor, {{"Root::A", repeated.c_str(), {}}})[0].result, kMemberMissing) << "asked again";
    EXPECT_EQ(run_on(executor, items), first);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i], (Answer{0, ZuvoSrv::Value(static_cast<int>(i))})) << itemPaths[i];
    }
}

// A text of 12 MB (a misspelled name) is answered, and neither the path cache nor the thread's
// lookups for its next group keep it; nor do they keep a long text that leads to a node with
// sub-elements beyond the cache's largest entry, nor the thread's read lists a long identifier.
TEST_F(SymbolPathBoundTest, LongTextsAreNotKept)
{
    SymbolCommandExecutor executor(1000, 1 << 20);
    const std::string misspelled = "Demo::" + std::string(12u << 20, 'x');
    const std::string longMember = "Demo::Scalars::Double::" + std::string(1u << 20, 'y');
    const std::vector<Answer> answers =
        run_on(executor, {{"Root::A", misspelled.c_str(), {}}, {"Root::A", longMember.c_str(), {}}});
    EXPECT_EQ(answers[0].result, 0x10006u);
    EXPECT_EQ(answers[1].result, 0x10006u) << "a double has no members";
    EXPECT_EQ(executor.path_cache().size(), 0u);
    EXPECT_LT(SymbolCommandExecutor::recent_lookup_bytes(), 1u << 20) << "the thread kept a long text";

    // A node id made from a long text: the read lists the thread keeps do not hold it either.
    const std::string longIdentifier(9u << 20, 'z');
    const std::vector<Answer> unknown = run_on(executor, {{"String::A", longIdentifier.c_str(), {}}});
    EXPECT_EQ(unknown[0].result, OpcUa_BadNodeIdUnknown & 0xCFFF0000u);
    EXPECT_LT(ZuvoOpcUa::kept_read_identifier_bytes(), 1u << 20) << "the thread kept a long identifier";

    const std::vector<Answer> again = run_on(executor, {{"Root::A", misspelled.c_str(), {}}});
    EXPECT_EQ(again[0].result, 0x10006u);
    const std::vector<Answer> found = run_on(executor, {{"Root::A", "Demo::Many::Item009", {}}});
    EXPECT_EQ(found[0], (Answer{0, ZuvoSrv::Value(9)}));
    EXPECT_EQ(executor.path_cache().size(), 1u);
    expect_within_bounds(executor);
}

// A group whose lookups are over the thread's bound keeps the first ones that fit for the next
// group, and lets go of the others; so do the thread's read lists with long identifiers. The
// group read again answers as before.
TEST_F(SymbolPathBoundTest, ALargeGroupKeepsWhatFits)
{
    SymbolCommandExecutor executor(1000, 1 << 20);
    std::vector<std::string> misspelled; // 2 MB per lookup: the text and its sub-element
    for (int i = 0; i < 12; ++i) {
        misspelled.push_back("Demo::" + std::to_string(i) + std::string(1u << 20, 'x'));
    }
    std::vector<Request> requests;
    for (const std::string& text : misspelled) {
        requests.push_back({"Root::A", text.c_str(), {}});
    }
    const std::vector<Answer> first = run_on(executor, requests);
    for (const Answer& answer : first) {
        EXPECT_EQ(answer.result, 0x10006u);
    }
    EXPECT_LE(SymbolCommandExecutor::recent_lookup_bytes(), 8u << 20);
    EXPECT_GT(SymbolCommandExecutor::recent_lookup_bytes(), 5u << 20) << "the first lookups that fit are kept";

    std::vector<std::string> identifiers; // unknown string node ids of 3 MB, read for value and class
    for (char c : {'p', 'q', 'r', 's'}) {
        identifiers.emplace_back(3u << 20, c);
    }
    std::vector<Request> unknown;
    for (const std::string& identifier : identifiers) {
        unknown.push_back({"String::A", identifier.c_str(), {}});
    }
    for (const Answer& answer : run_on(executor, unknown)) {
        EXPECT_EQ(answer.result, OpcUa_BadNodeIdUnknown & 0xCFFF0000u);
    }
    EXPECT_LE(ZuvoOpcUa::kept_read_identifier_bytes(), 8u << 20);
    EXPECT_GT(ZuvoOpcUa::kept_read_identifier_bytes(), 5u << 20) << "the first node ids that fit are kept";

    EXPECT_EQ(run_on(executor, requests), first);
    EXPECT_EQ(run_on(executor, {{"Root::A", "Demo::Many::Item009", {}}})[0], (Answer{0, ZuvoSrv::Value(9)}));
    expect_within_bounds(executor);
}

// A group without symbol commands (a "Diagnostics" request, say) between two groups leaves the
// thread's lookups to the next group.
TEST_F(SymbolPathBoundTest, LookupsOutlastAGroupWithoutSymbolCommands)
{
    SymbolCommandExecutor executor;
    const std::vector<Request> items = {{"Root::A", "Demo::Many::Item001", {}}, {"Root::A", "Demo::Many::Item002", {}}};
    const std::vector<Answer> first = run_on(executor, items);
    const std::size_t kept = SymbolCommandExecutor::recent_lookup_bytes();
    ASSERT_GT(kept, 0u);
    EXPECT_TRUE(run_on(executor, {}).empty());
    EXPECT_EQ(SymbolCommandExecutor::recent_lookup_bytes(), kept);
    EXPECT_EQ(run_on(executor, items), first);
}

} // namespace symbol_path_bound_test
