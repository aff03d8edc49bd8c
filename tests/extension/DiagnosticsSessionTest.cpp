// "Diagnostics" follows the session: a server that goes away shows as BadServerNotConnected, the
// automatic reconnect shows Good again, and both are logged. The node-opcua peer is killed and
// restarted on its port. During the outage every command answers that status, cached paths and
// paths still to browse alike, none of them disturbs the session's own reconnect, and a group's
// "Diagnostics" agrees with its commands. A namespace that names a missing entry, or whose
// "advancedSettings" section is empty, shows BadConfigurationError; a server that goes silent
// under a browse answers a status, not "path not resolved".
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace diagnostics_session_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;

class DiagnosticsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZuvoSrv::initialize_api(&host_);
        const std::string error = peer_.start_restartable(); // restarted on its port below
        ASSERT_TRUE(error.empty()) << error;
        host_.set("namespaces::A", ZuvoTest::namespace_entry(peer_.url()));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        ASSERT_TRUE(extension_->init(ZuvoSrv::Context("ZuvoOpcUa")).ok());
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context("ZuvoOpcUa"), path).ok()) << path;
        }
    }
    void TearDown() override
    {
        extension_->handle_shutdown(ZuvoSrv::Context());
        extension_.reset();
        ZuvoSrv::initialize_api(nullptr);
    }

    std::string state(const char* name = "A")
    {
        ZuvoSrv::CommandGroup group;
        group.add().set_mapping("Diagnostics");
        extension_->handle_request(ZuvoSrv::Context(), group);
        return (*group.begin_vector()->read_value())["diag_namespaces"][name]["state"].as_string();
    }

    // One group: "Diagnostics" first, then a command per (mapping, path).
    ZuvoSrv::CommandGroup run_with_diagnostics(const std::vector<std::pair<const char*, const char*>>& commands)
    {
        ZuvoSrv::CommandGroup group;
        group.add().set_mapping("Diagnostics");
        for (const auto& [mapping, path] : commands) {
            ZuvoSrv::Command& command = group.add();
            command.set_mapping(mapping);
            command.set_path(path);
        }
        extension_->handle_request(ZuvoSrv::Context(), group);
        return group;
    }
    static ZuvoSrv::Command& at(ZuvoSrv::CommandGroup& group, std::size_t index)
    {
        return *(group.begin_vector() + static_cast<std::ptrdiff_t>(index));
    }
    static std::string diagnosed_state(ZuvoSrv::CommandGroup& group, const char* name = "A")
    {
        return (*at(group, 0).read_value())["diag_namespaces"][name]["state"].as_string();
    }

    UaTest::PeerProcess peer_;
    ZuvoTest::TreeConfigHost host_;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
};

TEST_F(DiagnosticsSessionTest, StateFollowsTheSessionThroughLossAndReconnect)
{
    ASSERT_TRUE(eventually([&] { return state() == "Good"; }, 20s)) << state();
    const std::string port = peer_.port();
    peer_.kill_now();
    EXPECT_TRUE(eventually([&] { return state() == "BadServerNotConnected"; }, 20s)) << state();
    // The session's thread logs the loss right after the state has changed.
    EXPECT_TRUE(eventually([&] { return !host_.logged("OPCUA_CONNECTION_LOST").empty(); }, 5s));
    const auto lost = host_.logged("OPCUA_CONNECTION_LOST");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].parameters, (std::vector<std::string>{"A", peer_.url()}));

    UaTest::PeerProcess restarted;
    ASSERT_EQ(restarted.start({"--port", port}), "");
    EXPECT_TRUE(eventually([&] { return state() == "Good"; }, 30s)) << state();
    EXPECT_TRUE(eventually([&] { return !host_.logged("OPCUA_CONNECTION_RESTORED").empty(); }, 5s));
    const auto restored = host_.logged("OPCUA_CONNECTION_RESTORED");
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].parameters, std::vector<std::string>{"A"});
    EXPECT_EQ(host_.logged("OPCUA_CONNECTION_LOST").size(), 1u) << "one loss, however many reconnect attempts";
}

TEST_F(DiagnosticsSessionTest, AMissingEntryShowsAsBadConfigurationErrorAndIsLoggedOnce)
{
    host_.set("namespaces::Typo", ZuvoTest::namespace_entry(peer_.url(), "Con1", "Signd"));
    // Every notice rebuilds the connections; the missing entry is named once all the same.
    for (const char* path :
         {"namespaces::Typo", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
        ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context("ZuvoOpcUa"), path).ok()) << path;
    }
    EXPECT_TRUE(eventually([&] { return state("Typo") == "BadConfigurationError"; }, 20s)) << state("Typo");
    ASSERT_TRUE(eventually([&] { return state("A") == "Good"; }, 20s)) << state("A");
    const auto lines = host_.logged("OPCUA_NAMESPACE_ENTRY_MISSING");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].parameters,
        (std::vector<std::string>{"Typo", R"(the "security" entry "Signd" is not an object in "securitySettings")"}));
}

TEST_F(DiagnosticsSessionTest, AnOutageAnswersTheConnectionStatusAndChangesNoState)
{
    constexpr std::uint32_t kNotConnected = OpcUa_BadServerNotConnected & 0xCFFF0000u;
    ASSERT_TRUE(eventually([&] { return state() == "Good"; }, 20s)) << state();
    ZuvoSrv::CommandGroup before = run_with_diagnostics({{"Root::A", "Demo::Scalars::Double"}});
    ASSERT_EQ(at(before, 1).extension_result(), 0u) << "the path is resolved and cached";
    const std::string port = peer_.port();
    peer_.kill_now();

    // Right after the loss: whatever a group's read finds, its "Diagnostics" says the same.
    EXPECT_TRUE(eventually(
        [&] {
            ZuvoSrv::CommandGroup group = run_with_diagnostics({{"Root::A", "Demo::Scalars::Double"}});
            if (at(group, 1).extension_result() == kNotConnected) {
                EXPECT_EQ(diagnosed_state(group), "BadServerNotConnected") << "one group, one state";
            }
            return diagnosed_state(group) == "BadServerNotConnected";
        },
        20s));

    // During the outage: cached paths, paths still to browse and identifier forms alike answer
    // the connection's status, group after group; none connects beside the session's reconnect.
    for (int round = 0; round < 2; ++round) {
        ZuvoSrv::CommandGroup group = run_with_diagnostics({{"Root::A", "Demo::Scalars::Double"},
                                                            {"Root::A", "Demo::Scalars::Int32"},
                                                            {"Root::A", "Demo::NoSuchFolder::X"},
                                                            {"Numeric::A", "2258"}});
        EXPECT_EQ(diagnosed_state(group), "BadServerNotConnected") << round;
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(at(group, i).extension_result(), kNotConnected) << round << ": " << at(group, i).path();
            EXPECT_FALSE(at(group, i).read_value()->isset()) << round << ": " << at(group, i).path();
        }
    }
    EXPECT_TRUE(host_.logged("OPCUA_CONNECT_FAILED").empty()) << host_.all_logged_text();

    UaTest::PeerProcess restarted;
    ASSERT_EQ(restarted.start({"--port", port}), "");
    EXPECT_TRUE(eventually([&] { return state() == "Good"; }, 30s)) << state();
    ZuvoSrv::CommandGroup after = run_with_diagnostics({{"Root::A", "Demo::Scalars::Int32"}});
    EXPECT_EQ(at(after, 1).extension_result(), 0u) << "browsed once the server is back";
    EXPECT_EQ(diagnosed_state(after), "Good");
}

// A server that stops answering while its session is up: a path still to browse answers a
// status (the browse's time-out, or the lost connection's), never 0x10007.
TEST_F(DiagnosticsSessionTest, ASilentServerAnswersAStatusNotAnUnresolvedPath)
{
    ASSERT_TRUE(eventually([&] { return state() == "Good"; }, 20s)) << state();
    peer_.send_signal(SIGSTOP);
    ZuvoSrv::CommandGroup group = run_with_diagnostics({{"Root::A", "Demo::Scalars::Int16"}});
    peer_.send_signal(SIGCONT);
    const std::uint32_t result = at(group, 1).extension_result();
    EXPECT_NE(result, 0x10007u);
    EXPECT_TRUE(result == (OpcUa_BadServerNotConnected & 0xCFFF0000u) || result == (OpcUa_BadTimeout & 0xCFFF0000u))
        << std::hex << result;
    if (result == (OpcUa_BadServerNotConnected & 0xCFFF0000u)) {
        EXPECT_EQ(diagnosed_state(group), "BadServerNotConnected");
    }
}

// With no "advancedSettings" entries at all no notice comes for that section: the namespaces
// still come up once the other sections are reported, and show the entry they lack.
TEST_F(DiagnosticsSessionTest, AnEmptyAdvancedSectionShowsAsBadConfigurationError)
{
    extension_->handle_shutdown(ZuvoSrv::Context());
    host_.remove("advancedSettings");
    host_.remove("namespaces::A::advanced");
    extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
    ASSERT_TRUE(extension_->init(ZuvoSrv::Context("ZuvoOpcUa")).ok());
    for (const char* path : {"namespaces::A", "connectionSettings::Con1", "securitySettings::Sec1"}) {
        ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context("ZuvoOpcUa"), path).ok()) << path;
    }
    EXPECT_TRUE(eventually([&] { return state() == "BadConfigurationError"; }, 20s)) << state();
    const auto lines = host_.logged("OPCUA_NAMESPACE_ENTRY_MISSING");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].parameters, (std::vector<std::string>{"A", R"(the namespace names no "advanced" entry)"}));

    // Nothing of it can be described: the list does not wait for it.
    EXPECT_TRUE(eventually(
        [&] {
            ZuvoSrv::CommandGroup group;
            group.add().set_mapping("ListSymbols");
            extension_->handle_request(ZuvoSrv::Context(), group);
            return group.begin_vector()->extension_result() == 0u;
        },
        20s));
}

} // namespace diagnostics_session_test
