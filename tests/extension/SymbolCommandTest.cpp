// Symbol commands through the main object against the node-opcua peer: reads by browse path,
// array sub-elements, writes with read-back, masked server statuses, unresolved paths and
// unknown namespaces, all answered within one command group; a group that waits for a
// namespace's connect holds up no group of another namespace.
#include "tests/connections/CountingListener.h"
#include "tests/extension/SymbolCommandFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace symbol_command_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;

using ZuvoTest::Request;
using ZuvoTest::SymbolCommandTest;

// Resumes a stopped peer whatever way the test ends.
struct ResumeOnExit {
    UaTest::PeerProcess& peer;
    ~ResumeOnExit() { peer.send_signal(SIGCONT); }
};

TEST_F(SymbolCommandTest, ReadsOfOneGroupAreAnsweredPerCommand)
{
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Scalars::Double", {}},
        {"Root::A", "Demo::Arrays::Int32", {}},
        {"Root::A", "Demo::Arrays::Int32[1]", {}},
        {"Root::A", "Demo::Arrays::Int32[7]", {}},
        {"Root::A", "Demo::Arrays::Int32::x", {}},
        {"Root::Z", "Demo::Scalars::Double", {}},
        {"String::A::NoSuchNode", "Child", {}},
        {"Numeric::A::99999999999", "Child", {}},
        {"Root::A", "Demo::Motor", {}},
        {"Root::A", "Demo::Scalars::Double", {}},
        {"Root::A", "Demo::Many::Item249", {}},
        {"Root::A", "Demo::SpecialNames::A..B", {}},
        {"Root::A", "Demo::SpecialNames::Arr0", {}},
        {"Root::A", "Demo::Deep", {}},
    });
    const auto result = [&](std::size_t i) { return at(group, i).extension_result(); };
    const auto value = [&](std::size_t i) { return *at(group, i).read_value(); };

    EXPECT_EQ(result(0), 0u);
    EXPECT_TRUE(value(0).is(ZuvoSrv::ValueType::Double));
    EXPECT_NEAR(value(0).as_double(), 3.14159, 1e-12);

    EXPECT_EQ(result(1), 0u);
    ZuvoSrv::Value expected(ZuvoSrv::ValueType::Vector);
    expected << ZuvoSrv::Value(10) << ZuvoSrv::Value(-20) << ZuvoSrv::Value(30);
    EXPECT_EQ(value(1), expected) << value(1).to_string();

    EXPECT_EQ(result(2), 0u) << "sub-element [1]";
    EXPECT_EQ(value(2), ZuvoSrv::Value(-20));
    EXPECT_EQ(result(3), 0x10006u) << "an element beyond the array is missing";
    EXPECT_FALSE(value(3).isset());
    EXPECT_EQ(result(4), 0x10006u) << "a vector sub-element that is not a number";
    EXPECT_FALSE(value(4).isset());

    EXPECT_EQ(result(5), 1u) << "unknown namespace";
    ASSERT_TRUE(at(group, 5).processed_start().has_value());
    EXPECT_EQ(at(group, 5).processed_start(), at(group, 5).processed_end());
    EXPECT_EQ(result(6), 0x10007u) << "browse below a node that does not exist";
    EXPECT_EQ(result(7), 0x10007u) << "numeric identifier beyond UInt32";
    EXPECT_EQ(result(8), 0u) << "an object is read as the tree of its children";
    EXPECT_EQ(value(8)["Speed"], ZuvoSrv::Value(1450.5)) << value(8).to_string();
    EXPECT_EQ(result(9), 0u) << "the same text again, from the cache";
    EXPECT_NEAR(value(9).as_double(), 3.14159, 1e-12);

    EXPECT_EQ(result(10), 0u);
    EXPECT_EQ(value(10), ZuvoSrv::Value(249)) << "the last of 250 children";
    EXPECT_EQ(result(11), 0u);
    EXPECT_EQ(value(11), ZuvoSrv::Value(0)) << "\"..\" in the path stands for \"::\" in the browse name";
    // "[" and "]" have empty replacements: "Arr[0]" is "Arr0" in object trees and the symbol list,
    // and a path of that name leads to the variable.
    EXPECT_EQ(result(12), 0u);
    EXPECT_EQ(value(12), ZuvoSrv::Value(1));
    EXPECT_EQ(result(13), OpcUa_BadResponseTooLarge & 0xCFFF0000u) << "an object tree of 40 levels";
    EXPECT_FALSE(value(13).isset());

    for (std::size_t i = 0; i < group.size(); ++i) {
        EXPECT_TRUE(at(group, i).processed_start().has_value()) << i;
        EXPECT_TRUE(at(group, i).processed_end().has_value()) << i;
    }
}

// A ']' that closes no index is part of the name it ends, as a '[' that opens none is an index
// of its own: neither names the node without it, so nothing is written there. A browse name that
// holds a ']' is reached by its name as written as well as by its escaped name.
TEST_F(SymbolCommandTest, AStrayBracketNamesNoNodeAndWritesNothing)
{
    // The value of Int32 now, as a fresh group reads it.
    const auto int32Now = [&] {
        ZuvoSrv::CommandGroup group = run({{"Root::A", "Demo::Scalars::Int32", {}}});
        return *at(group, 0).read_value();
    };
    const ZuvoSrv::Value before = int32Now();
    ASSERT_TRUE(before.is(ZuvoSrv::ValueType::Int)) << before.to_string();
    // Read, and written (a "[" that opens an index of nothing is an element that no write can
    // take: 269).
    const struct {
        const char* mapping;
        const char* path;
        std::uint32_t read;
        std::uint32_t written;
    } cases[] = {
        {"Root::A", "Demo::Scalars::Int32]", 0x10006u, 0x10006u},
        {"Root::A", "Demo::Scalars::Int32[", 0x10006u, 269u},
        {"Root::A", "Demo::Scalars]::Int32", 0x10006u, 0x10006u},
        {"Root::A", "Demo::Scalars::Int32]]", 0x10006u, 0x10006u},
        {"Root::A]", "Demo::Scalars::Int32", 1u, 1u}, // no namespace "A]"
    };
    for (const auto& c : cases) {
        ZuvoSrv::CommandGroup group =
            run({{c.mapping, c.path, {}}, {c.mapping, c.path, ZuvoSrv::Value(before.as_int() + 1)}});
        EXPECT_EQ(at(group, 0).extension_result(), c.read) << c.mapping << " " << c.path;
        EXPECT_EQ(at(group, 1).extension_result(), c.written) << c.mapping << " " << c.path;
        EXPECT_FALSE(at(group, 1).read_value()->isset()) << c.mapping << " " << c.path;
    }
    EXPECT_EQ(int32Now(), before) << "nothing was written";

    // "Close]": its own name, and (empty replacement of ']') its escaped name "Close".
    ZuvoSrv::CommandGroup names = run({
        {"Root::A", "Demo::SpecialNames::Close]", {}},
        {"Root::A", "Demo::SpecialNames::Close", {}},
        {"Root::A", "Demo::Arrays::Int32[1]", {}},
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(at(names, i).extension_result(), 0u) << i;
    }
    EXPECT_EQ(*at(names, 0).read_value(), ZuvoSrv::Value(2));
    EXPECT_EQ(*at(names, 1).read_value(), ZuvoSrv::Value(2));
    EXPECT_TRUE(at(names, 2).read_value()->is(ZuvoSrv::ValueType::Int)) << "an index closed by its ']'";
}

TEST_F(SymbolCommandTest, WritesAreReadBackAndFailuresAnswerMaskedStatuses)
{
    ZuvoSrv::CommandGroup group = run({
        {"Root::A", "Demo::Scalars::Int32", ZuvoSrv::Value(4242)},
        {"Root::A", "Demo::Scalars::ReadOnlyInt32", ZuvoSrv::Value(5)},
        {"Root::A", "Demo::Scalars::Int32", ZuvoSrv::Value(std::int64_t{1} << 40)},
        {"Root::A", "Demo::Scalars::Byte", ZuvoSrv::Value(300)},
    });
    EXPECT_EQ(at(group, 0).extension_result(), 0u);
    EXPECT_EQ(*at(group, 0).read_value(), ZuvoSrv::Value(4242)) << "value read back after the write";
    EXPECT_EQ(at(group, 1).extension_result(), OpcUa_BadNotWritable & 0xCFFF0000u);
    EXPECT_FALSE(at(group, 1).read_value()->isset());
    EXPECT_EQ(at(group, 2).extension_result(), 269u) << "out of range for Int32: nothing written";
    EXPECT_EQ(at(group, 3).extension_result(), 269u) << "out of range for Byte: nothing written";

    ZuvoSrv::CommandGroup check = run({{"Root::A", "Demo::Scalars::Int32", {}}});
    EXPECT_EQ(*at(check, 0).read_value(), ZuvoSrv::Value(4242)) << "the rejected write left the value";
}

TEST_F(SymbolCommandTest, IdentifierFormsAndUnreachableServers)
{
    host_.set("namespaces::B", ZuvoTest::namespace_entry(ZuvoTest::closed_port_url()));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "namespaces::B").ok());
    // The identifier forms address the connection's standard-namespace index (0 on the peer).
    ZuvoSrv::CommandGroup group = run({
        {"Numeric::A", "2258", {}},
        {"String::A", "NoSuchNode", {}},
        {"Numeric::A::2258", "", {}},
        {"Numeric::B", "2258", {}},
        {"Root::B", "Demo::Scalars::Double", {}},
    });
    EXPECT_EQ(at(group, 0).extension_result(), 0u);
    EXPECT_TRUE(at(group, 0).read_value()->is(ZuvoSrv::ValueType::DateTime)) << "Server_ServerStatus_CurrentTime";
    EXPECT_EQ(at(group, 1).extension_result(), OpcUa_BadNodeIdUnknown & 0xCFFF0000u);
    EXPECT_EQ(at(group, 2).extension_result(), 0u) << "an empty path names the mapping's node";
    const std::uint32_t unreachable = at(group, 3).extension_result();
    EXPECT_TRUE(ua_is_bad(unreachable)) << unreachable;
    EXPECT_FALSE(at(group, 3).read_value()->isset());
    EXPECT_EQ(at(group, 4).extension_result(), unreachable) << "a browse without server is no statement about the path";
}

TEST_F(SymbolCommandTest, GroupsOnSeveralHostThreadsAtOnce)
{
    // Resolutions (exclusive) and executions (shared) of different threads interleave.
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                std::vector<std::string> paths;
                for (int i = 0; i < 5; ++i) {
                    char name[32];
                    std::snprintf(name, sizeof name, "Demo::Many::Item%03d", i + t * 5 + round * 20);
                    paths.emplace_back(name);
                }
                ZuvoSrv::CommandGroup group;
                for (int i = 0; i < 5; ++i) {
                    ZuvoSrv::Command& command = group.add();
                    command.set_mapping("Root::A");
                    command.set_path(paths[static_cast<std::size_t>(i)].c_str());
                }
                extension_->handle_request(ZuvoSrv::Context(), group);
                int i = 0;
                for (auto it = group.begin_vector(); it != group.end_vector(); ++it, ++i) {
                    if (it->extension_result() != 0 || *it->read_value() != ZuvoSrv::Value(i + t * 5 + round * 20)) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Namespace "Silent" has a server that accepts and never answers, and a connect time-out of a
// minute: a group for it waits for that connect, and meanwhile groups for "A" that must resolve
// new paths (by browsing) are answered, long before the silent connect ends.
TEST_F(SymbolCommandTest, AGroupWaitingForAConnectHoldsUpNoOtherNamespace)
{
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    host_.set("namespaces::Silent", ZuvoTest::namespace_entry(silent.url(), "Slow"));
    host_.set("connectionSettings::Slow", ZuvoTest::connection_entry(60'000));
    for (const char* path : {"connectionSettings::Slow", "namespaces::Silent"}) {
        ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), path).ok()) << path;
    }
    ASSERT_TRUE(eventually([&] { return silent.accepted() >= 1; }, std::chrono::seconds(30)));

    std::atomic<bool> silentAnswered{false};
    std::thread waiting([&] {
        ZuvoSrv::CommandGroup group = run({{"Root::Silent", "Demo::Scalars::Double", {}}});
        silentAnswered = true;
        EXPECT_NE(at(group, 0).extension_result(), 0u);
    });
    for (const char* path : {"Demo::Scalars::Int32", "Demo::Scalars::Double", "Demo::Scalars::Boolean",
                             "Demo::Scalars::String", "Demo::Many::Item001"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let the silent group get going
        ZuvoSrv::CommandGroup group = run({{"Root::A", path, {}}});
        EXPECT_EQ(at(group, 0).extension_result(), 0u) << path;
    }
    EXPECT_FALSE(silentAnswered.load()) << "the groups for A waited for the silent connect";
    EXPECT_LE(silent.accepted(), 1) << "the group waits for the connect under way, and starts none";
    extension_->handle_shutdown(ZuvoSrv::Context()); // ends the silent connect, and the wait
    waiting.join();
}

// Namespace "S" has a server that stops answering (its peer stopped with SIGSTOP) while its
// session is up. A group for it that must browse a new path holds S's command lock and waits for
// the browse's time-out; meanwhile groups for "A" that resolve new paths, and one that uses a
// resolved path, are answered, all before it. An execution on S (its command lock held shared)
// holds up no resolution on A either.
TEST_F(SymbolCommandTest, AServerThatStoppedAnsweringHoldsUpNoOtherNamespace)
{
    UaTest::PeerProcess stopped;
    const std::string error = stopped.start_own({"--port", "0"});
    ASSERT_TRUE(error.empty()) << error;
    host_.set("namespaces::S", ZuvoTest::namespace_entry(stopped.url()));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "namespaces::S").ok());
    std::shared_ptr<ZuvoOpcUa::UaHmiNamespaceConnection> connection;
    ASSERT_TRUE(eventually(
        [&] {
            connection = extension_->connection_set()->find_connection("S");
            return connection && connection->is_connected();
        },
        60s));
    ZuvoSrv::CommandGroup resolved = run({{"Root::A", "Demo::Scalars::Int32", {}}});
    ASSERT_EQ(at(resolved, 0).extension_result(), 0u);
    ZuvoOpcUa::CommandLock& lockOfS = connection->command_lock();
    const auto heldExclusively = [&] {
        if (!lockOfS.try_lock_shared()) {
            return true;
        }
        lockOfS.unlock_shared();
        return false;
    };

    std::atomic<bool> answeredS{false};
    std::thread waiting;
    {
        const ResumeOnExit resume{stopped};
        stopped.send_signal(SIGSTOP);
        waiting = std::thread([&] {
            run({{"Root::S", "Demo::Scalars::Double", {}}}); // answered once the server resumes
            answeredS = true;
        });
        ASSERT_TRUE(eventually(heldExclusively, 60s)) << "the group for S browses";
        for (const char* path : {"Demo::Many::Item011", "Demo::Many::Item012", "Demo::Scalars::Int32"}) {
            ZuvoSrv::CommandGroup group = run({{"Root::A", path, {}}});
            EXPECT_EQ(at(group, 0).extension_result(), 0u) << path;
        }
        EXPECT_FALSE(answeredS.load()) << "the groups for A waited for the browse on S";
        EXPECT_TRUE(heldExclusively());
    }
    waiting.join();
    EXPECT_TRUE(answeredS.load());

    // An execution on S holds its command lock shared: a path of A resolves meanwhile.
    std::atomic<bool> answeredA{false};
    lockOfS.lock_shared();
    std::thread resolving([&] {
        ZuvoSrv::CommandGroup group = run({{"Root::A", "Demo::Many::Item013", {}}});
        EXPECT_EQ(at(group, 0).extension_result(), 0u);
        answeredA = true;
    });
    EXPECT_TRUE(eventually([&] { return answeredA.load(); }, 60s)) << "the resolution on A waited for S";
    lockOfS.unlock_shared();
    resolving.join();
}

TEST_F(SymbolCommandTest, AttributeMapOfAVariable)
{
    ZuvoSrv::CommandGroup group;
    ZuvoSrv::Command& command = group.add();
    command.set_mapping("Root::A");
    command.set_path("Demo::Scalars::Double");
    command.set_options(0x10000);
    extension_->handle_request(ZuvoSrv::Context(), group);
    EXPECT_EQ(command.extension_result(), 0u);
    const ZuvoSrv::Value& map = *command.read_value();
    ASSERT_TRUE(map.is(ZuvoSrv::ValueType::Struct)) << map.to_string();
    EXPECT_EQ(map["NodeClass"], ZuvoSrv::Value(2));
    ASSERT_NE(map.find("DisplayName"), nullptr);
    ASSERT_NE(map.find("AccessLevel"), nullptr);
}

} // namespace symbol_command_test
