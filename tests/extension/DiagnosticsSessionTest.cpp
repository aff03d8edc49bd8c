// "Diagnostics" follows the session: a server that goes away shows as BadServerNotConnected, the
// automatic reconnect shows Good again, and both are logged. The node-opcua peer is killed and
// restarted on its port. A namespace that names a missing entry shows BadConfigurationError.
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

namespace diagnostics_session_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;

class DiagnosticsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZuvoSrv::initialize_api(&host);
        const std::string error = peer.start();
        ASSERT_TRUE(error.empty()) << error;
        host.set("namespaces::A", ZuvoTest::namespace_entry(peer.url()));
        host.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host.set("securitySettings::Sec1", ZuvoTest::security_entry());
        ASSERT_TRUE(extension->init(ZuvoSrv::Context("ZuvoOpcUa")).ok());
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            ASSERT_TRUE(extension->handle_config_changed(ZuvoSrv::Context("ZuvoOpcUa"), path).ok()) << path;
        }
    }
    void TearDown() override
    {
        extension->handle_shutdown(ZuvoSrv::Context());
        extension.reset();
        ZuvoSrv::initialize_api(nullptr);
    }

    std::string state(const char* name = "A")
    {
        ZuvoSrv::CommandGroup group;
        group.add().set_mapping("Diagnostics");
        extension->handle_request(ZuvoSrv::Context(), group);
        return (*group.begin_vector()->read_value())["diag_namespaces"][name]["state"].as_string();
    }

    UaTest::PeerProcess peer;
    ZuvoTest::TreeConfigHost host;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
};

TEST_F(DiagnosticsSessionTest, StateFollowsTheSessionThroughLossAndReconnect)
{
    ASSERT_TRUE(eventually([&] { return state() == "Good"; }, 20s)) << state();
    const std::string port = peer.port();
    peer.kill_now();
    EXPECT_TRUE(eventually([&] { return state() == "BadServerNotConnected"; }, 20s)) << state();
    const auto lost = host.logged("OPCUA_CONNECTION_LOST");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].parameters, (std::vector<std::string>{"A", peer.url()}));

    UaTest::PeerProcess restarted;
    ASSERT_EQ(restarted.start({"--port", port}), "");
    EXPECT_TRUE(eventually([&] { return state() == "Good"; }, 30s)) << state();
    const auto restored = host.logged("OPCUA_CONNECTION_RESTORED");
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].parameters, std::vector<std::string>{"A"});
    EXPECT_EQ(host.logged("OPCUA_CONNECTION_LOST").size(), 1u) << "one loss, however many reconnect attempts";
}

TEST_F(DiagnosticsSessionTest, AMissingEntryShowsAsBadConfigurationErrorAndIsLoggedOnce)
{
    host.set("namespaces::Typo", ZuvoTest::namespace_entry(peer.url(), "Con1", "Signd"));
    // Every notice rebuilds the connections; the missing entry is named once all the same.
    for (const char* path :
         {"namespaces::Typo", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
        ASSERT_TRUE(extension->handle_config_changed(ZuvoSrv::Context("ZuvoOpcUa"), path).ok()) << path;
    }
    EXPECT_TRUE(eventually([&] { return state("Typo") == "BadConfigurationError"; }, 20s)) << state("Typo");
    ASSERT_TRUE(eventually([&] { return state("A") == "Good"; }, 20s)) << state("A");
    const auto lines = host.logged("OPCUA_NAMESPACE_ENTRY_MISSING");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].parameters,
        (std::vector<std::string>{"Typo", R"(the "security" entry "Signd" is not an object in "securitySettings")"}));
}

} // namespace diagnostics_session_test
