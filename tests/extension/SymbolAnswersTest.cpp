// What symbol commands answer when they cannot read a value: empty paths and texts the
// tokenizer rejects, nodes that hold no value, unreachable servers, attribute maps whose every
// read failed, and texts with a NUL character; against the node-opcua peer.
#include "tests/extension/SymbolCommandFixture.h"

#include "connections/set/MultiConnectionHelper.h"

#include <gtest/gtest.h>

#include <string_view>

namespace symbol_answers_test {

using namespace std::chrono_literals;
using ZuvoTest::Request;
using ZuvoTest::SymbolCommandTest;

constexpr std::uint32_t kMask = 0xCFFF0000u;

TEST_F(SymbolCommandTest, EmptyPathsNameTheMappingAndRejectedTextsAnswerInvalidSymbol)
{
    const struct {
        const char* mapping;
        const char* path;
        std::uint32_t result;
    } cases[] = {
        {"Numeric::A::2258", "", 0}, // Server_ServerStatus_CurrentTime
        {"Root::A::Demo::Scalars::Double", "", 0},
        {"Root::A", "Demo::::Double", 293}, // an empty part
        {"Root::A", "Demo::Scalars::", 293},
        {"Root", "", 293},            // no namespace at all
        {"Root::Nowhere", "Demo", 1}, // a namespace that is not configured
    };
    std::vector<Request> requests;
    for (const auto& c : cases) {
        requests.push_back({c.mapping, c.path, {}});
    }
    ZuvoSrv::CommandGroup group = run(requests);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(at(group, i).extension_result(), cases[i].result) << cases[i].mapping << " + " << cases[i].path;
        EXPECT_EQ(at(group, i).read_value()->isset(), cases[i].result == 0) << cases[i].mapping;
    }
    EXPECT_TRUE(at(group, 0).read_value()->is(ZuvoSrv::ValueType::DateTime));
    EXPECT_TRUE(at(group, 1).read_value()->is(ZuvoSrv::ValueType::Double));
}

TEST_F(SymbolCommandTest, NodesThatHoldNoValueAnswerBadNodeClassInvalid)
{
    // BaseObjectType (an ObjectType) and Int32 (a DataType) in the standard namespace.
    ZuvoSrv::CommandGroup group = run({{"Numeric::A", "58", {}}, {"Numeric::A", "6", {}}});
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(at(group, i).extension_result(), OpcUa_BadNodeClassInvalid & kMask) << i;
        EXPECT_FALSE(at(group, i).read_value()->isset());
    }
    // Their attributes can still be asked for.
    ZuvoSrv::CommandGroup attributes = run({{"Numeric::A", "58", {}, 0x10000}});
    EXPECT_EQ(at(attributes, 0).extension_result(), 0u);
    EXPECT_EQ((*at(attributes, 0).read_value())["NodeClass"], ZuvoSrv::Value(8));
}

TEST_F(SymbolCommandTest, UnreachableServersAnswerTheConnectionStatusNotABadPath)
{
    host_.set("namespaces::B", ZuvoTest::namespace_entry(ZuvoTest::closed_port_url()));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "namespaces::B").ok());
    // Once the first attempt is recorded, the notice's connect-all run has made B's connection.
    ASSERT_TRUE(ZuvoTest::eventually(
        [&] { return extension_->connection_set()->configuration().connect_status("B").has_value(); }, 60s));
    ZuvoSrv::CommandGroup group = run({
        {"Root::B", "Demo::Scalars::Double", {}},
        {"Numeric::B", "2258", {}},
        {"Numeric::B", "2258", {}, 0x10000},
    });

    const auto connection = extension_->connection_set()->find_connection("B");
    ASSERT_TRUE(connection);
    const std::uint32_t status = connection->status();
    ASSERT_TRUE(ua_is_bad(status)) << status;
    EXPECT_EQ(at(group, 0).extension_result(), status & kMask) << "the browse could not reach the server";
    EXPECT_EQ(at(group, 1).extension_result(), status & kMask) << "the batch could not read the node";
    EXPECT_EQ(at(group, 2).extension_result(), status & kMask)
        << "an attribute map whose every read failed for want of a connection, too";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(at(group, i).read_value()->isset()) << i;
    }
}

TEST_F(SymbolCommandTest, TextsWithANulCharacterAreRefusedAndNothingIsWritten)
{
    ZuvoSrv::CommandGroup before = run({{"Root::A", "Demo::Scalars::String", {}}});
    ASSERT_EQ(at(before, 0).extension_result(), 0u);

    ZuvoSrv::Value member(ZuvoSrv::ValueType::Struct);
    member.insert(std::string_view("a\0b", 3), ZuvoSrv::Value(1));
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Scalars::String", ZuvoSrv::Value(std::string_view("Root::HO\0::x", 12))},
        {"Root::A", "Demo::Scalars", member},
    });
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(at(group, i).extension_result(), 269u) << i;
        EXPECT_STREQ(at(group, i).result_string(), "the write value holds a text with a NUL character");
    }
    ZuvoSrv::CommandGroup after = run({{"Root::A", "Demo::Scalars::String", {}}});
    EXPECT_EQ(*at(after, 0).read_value(), *at(before, 0).read_value());
}

} // namespace symbol_answers_test
