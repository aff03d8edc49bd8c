// What a command group costs the server, counted by the node-opcua peer: the first group of many
// paths under one folder browses that folder once, not once per path; a group of cached paths
// sends one Read per server, and a path resolved in the group adds one NodeClass Read.
#include "tests/extension/SymbolCommandFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace group_costs_peer_test {

using ZuvoTest::Request;

class GroupCostsPeer : public ZuvoTest::SymbolCommandTest {
protected:
    void SetUp() override
    {
        ZuvoTest::SymbolCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The symbol-list pass that the notices started browses the server too: let it finish.
        ASSERT_TRUE(ZuvoTest::eventually(
            [&] {
                return extension_->connection_set()->find_connection("A")->list_symbols_state() ==
                       ZuvoOpcUa::ListSymbolsState::Finished;
            },
            std::chrono::seconds(60)));
        observer_ = ZuvoTest::observer_session(peer->url());
        ASSERT_TRUE(observer_);
    }

    std::int64_t browse_requests() { return ZuvoTest::browse_request_count(*observer_); }
    // Reads of the peer's own nodes (this count's own read included).
    std::int64_t read_requests()
    {
        return ZuvoTest::read_peer_count(*observer_, ZuvoTest::demo_node("Diagnostics.ReadRequests"));
    }

    static std::string item_path(int i)
    {
        char path[32];
        std::snprintf(path, sizeof path, "Demo::Many::Item%03d", i);
        return path;
    }

    std::shared_ptr<UaClientSdk::UaSession> observer_;
};

TEST_F(GroupCostsPeer, FirstContactBrowsesEachParentOncePerGroup)
{
    std::vector<std::string> paths;
    for (int i = 249; i >= 0; --i) {
        paths.push_back(item_path(i));
    }
    paths.push_back("Demo::Many::NoSuchItem::x"); // no child of that name: sub-elements
    paths.push_back("Demo::SpecialNames::A..B");  // escaped browse names match as before
    std::vector<Request> requests;
    for (const std::string& path : paths) {
        requests.push_back({"Root::A", path.c_str(), {}});
    }

    const std::int64_t before = browse_requests();
    ASSERT_GE(before, 0);
    ZuvoSrv::CommandGroup group = run(requests);
    const std::int64_t browses = browse_requests() - before;

    for (int k = 0; k < 250; ++k) {
        ASSERT_EQ(at(group, static_cast<std::size_t>(k)).extension_result(), 0u) << paths[static_cast<std::size_t>(k)];
        EXPECT_EQ(*at(group, static_cast<std::size_t>(k)).read_value(), ZuvoSrv::Value(249 - k));
    }
    EXPECT_EQ(at(group, 250).extension_result(), 0x10006u) << "a member the Many folder's tree does not have";
    EXPECT_EQ(at(group, 251).extension_result(), 0u);
    EXPECT_EQ(*at(group, 251).read_value(), ZuvoSrv::Value(0));
    // Objects, Demo, Many and SpecialNames: each browsed at most twice (a first browse that stops at
    // its match, then one complete listing), however many paths share it; the missing child of
    // the Many folder is answered without reading its tree.
    EXPECT_LE(browses, 10) << "browse requests of the group";

    // Once resolved, the paths are not browsed again.
    const std::int64_t cachedBefore = browse_requests();
    requests.resize(250);
    ZuvoSrv::CommandGroup again = run(requests);
    EXPECT_EQ(browse_requests() - cachedBefore, 0);
    for (std::size_t k = 0; k < 250; ++k) {
        EXPECT_EQ(again.commands()[k].extension_result(), 0u) << k;
    }
}

TEST_F(GroupCostsPeer, CachedPathsCostOneReadPerGroupAndNewPathsOneMore)
{
    std::vector<Request> requests;
    requests.push_back({"Root::A", "Demo::Diagnostics::ReadRequests", {}});
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) {
        paths.push_back(item_path(i));
    }
    for (const std::string& path : paths) {
        requests.push_back({"Root::A", path.c_str(), {}});
    }
    requests.push_back({"Root::A", "Demo::Arrays::Int32[1]", {}});

    // The counter is read by the group's first Read, so it holds the Reads up to and including it:
    // the difference between two runs is the later run's Value Read plus the NodeClass Read of
    // the earlier one.
    const auto counter = [&](const std::vector<Request>& group) {
        ZuvoSrv::CommandGroup answered = run(group);
        for (std::size_t i = 0; i < answered.size(); ++i) {
            EXPECT_EQ(at(answered, i).extension_result(), 0u) << i;
        }
        EXPECT_EQ(*at(answered, 31).read_value(), ZuvoSrv::Value(-20));
        return at(answered, 0).read_value()->as_double();
    };
    const double first = counter(requests);  // resolves every path, reads the node classes
    const double second = counter(requests); // all cached
    const double third = counter(requests);
    EXPECT_EQ(second - first, 2.0) << "the first group's NodeClass Read and the second's Value Read";
    EXPECT_EQ(third - second, 1.0) << "a cached group: its Value Read only";

    requests.push_back({"Root::A", "Demo::Many::Item100", {}}); // new: its class is read
    const double fourth = counter(requests);
    const double fifth = counter(requests);
    EXPECT_EQ(fourth - third, 1.0);
    EXPECT_EQ(fifth - fourth, 2.0) << "the NodeClass Read for the path resolved in the fourth group";

    // An Object whose class is cached: its failing Value read fits the class, and it is read as
    // its tree as on first contact.
    for (int round = 0; round < 3; ++round) {
        ZuvoSrv::CommandGroup object = run({{"Root::A", "Demo::Motor::Bearing", {}}});
        EXPECT_EQ(at(object, 0).extension_result(), 0u) << round;
        EXPECT_TRUE(at(object, 0).read_value()->find("Temperature") != nullptr)
            << at(object, 0).read_value()->to_string();
    }
}

// A path whose segment names no child of an object (a typo near the start node) is answered
// 0x10006 from the browse that found no such child: the object's tree, made of those same
// children, is not read, neither the first time nor from the cached path.
TEST_F(GroupCostsPeer, ATypoBelowAnObjectIsAnsweredWithoutReadingItsTree)
{
    for (int round = 0; round < 2; ++round) {
        const std::int64_t browsesBefore = browse_requests();
        const std::int64_t readsBefore = read_requests();
        ASSERT_GE(browsesBefore, 0);
        ASSERT_GE(readsBefore, 0);
        ZuvoSrv::CommandGroup group = run({{"Root::A", "Demo::Motr::Speed", {}}});
        EXPECT_EQ(at(group, 0).extension_result(), 0x10006u) << round;
        EXPECT_FALSE(at(group, 0).read_value()->isset()) << round;
        // Objects and Demo browsed on the first round, nothing on the second; the batch's two
        // reads of Demo, and the reads of the two counts. The tree of Demo is thousands of requests.
        EXPECT_LE(browse_requests() - browsesBefore, round == 0 ? 3 : 0) << round;
        EXPECT_LE(read_requests() - readsBefore, 4) << round;
    }
}

} // namespace group_costs_peer_test
