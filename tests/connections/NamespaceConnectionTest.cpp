// One namespace connection without a server: connect settings, connects that must not reach
// the platform, the namespace-index fallback and the record setters.
#include "connections/connection/UaHmiNamespaceConnection.h"
#include "tests/connections/ConnectionTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace {

using namespace std::chrono_literals;

// The connect info built from default security settings and a 2500 connect time-out: fixed session
// values, an application URI built from the local host name, and the time-out passed through
// unchanged. Automatic reconnect and initial-connect retry are both off.
TEST(NamespaceConnectionTest, ConnectInfoAsTheSessionAnnouncesIt)
{
    SecuritySettings security;
    const UaClientSdk::SessionConnectInfo info = make_connect_info(security, 2500);
    EXPECT_EQ(info.sApplicationName.to_utf8(), "ZuvoOpcUaClient");
    EXPECT_EQ(info.sApplicationUri.to_utf8(), "urn:" + local_host_name() + ":Vornach:ZuvoOpcUaClient");
    EXPECT_EQ(info.sProductUri.to_utf8(), "urn:Vornach:ZuvoOpcUaClient");
    EXPECT_TRUE(info.sSessionName.is_null());
    EXPECT_EQ(info.nSessionTimeout, 1'200'000.0);
    EXPECT_EQ(info.nSecureChannelLifetime, 3'600'000u);
    EXPECT_EQ(info.nConnectTimeout, 2500);
    EXPECT_EQ(info.nPublishTimeout, 60'000u);
    EXPECT_EQ(info.nWatchdogTime, 5'000u);
    EXPECT_EQ(info.nWatchdogTimeout, 5'000u);
    EXPECT_FALSE(info.bAutomaticReconnect) << "a lost session is reconnected by the connection's connect";
    EXPECT_FALSE(info.bRetryInitialConnect);
    EXPECT_EQ(info.nMaxOperationsPerServiceCall, 0u);
    EXPECT_EQ(info.sLocaleId.to_utf8(), "en");
    EXPECT_FALSE(local_host_name().empty());

    // With the HMI server's certificate in use, the application URI is left empty while the
    // product URI stays the same.
    security.useHmiServerCertificate = true;
    const UaClientSdk::SessionConnectInfo shared = make_connect_info(security, 2500);
    EXPECT_TRUE(shared.sApplicationUri.is_empty());
    EXPECT_EQ(shared.sProductUri.to_utf8(), "urn:Vornach:ZuvoOpcUaClient");
}

// connection_for loads all four sections from the entries host_ holds at that moment, so each test
// sets its entries before building a connection. TearDown fails the test if the shared worker
// group does not close within 10s, which also catches a connect left running.
class NamespaceConnectionConfigTest : public ::testing::Test {
protected:
    std::shared_ptr<UaHmiNamespaceConnection> connection_for(const std::string& name)
    {
        ZuvoTest::load_sections(config_, context_);
        return std::make_shared<UaHmiNamespaceConnection>(&host_, config_, name, workers_);
    }
    void TearDown() override { EXPECT_TRUE(workers_->close_and_wait(10s)); }

    ZuvoTest::TreeConfigHost host_;
    MultiConnectionConfiguration config_{&host_};
    ZuvoSrv::Context context_;
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
};

TEST_F(NamespaceConnectionConfigTest, ConnectWithoutNamespaceOrSecurityNeverReachesTheServer)
{
    ZuvoTest::SilentListener silent; // a connect would hang here for its whole time-out
    host_.set("namespaces::NoSec", ZuvoTest::namespace_entry(silent.url(), "Con1", "Missing"));
    const auto nowhere = connection_for("Nowhere");
    const auto noSecurity = connection_for("NoSec");
    for (const auto& [connection, status] : {std::pair{nowhere, UaHmiNamespaceConnection::kNotYetConnected},
                                             std::pair{noSecurity, OpcUa_BadConfigurationError}}) {
        const auto begin = std::chrono::steady_clock::now();
        connection->connect(context_, nullptr, "", "", 5000, true);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
        EXPECT_EQ(connection->last_connect_status(), status);
        EXPECT_FALSE(connection->is_connected());
        EXPECT_FALSE(connection->has_pending_connect());
    }
}

// A time-out argument of 0 takes the configured 700 instead. Against a port that never answers,
// the connect lasts about that long. The 600ms floor shows it was not skipped, and the 5s ceiling
// shows it did not wait without a limit.
TEST_F(NamespaceConnectionConfigTest, ConnectTimeoutZeroMeansTheConfiguredOne)
{
    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", ZuvoTest::namespace_entry(silent.url()));
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(700));
    host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    const auto connection = connection_for("A");
    const auto begin = std::chrono::steady_clock::now();
    connection->connect(context_, nullptr, "", "", 0, true);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(ua_is_bad(connection->last_connect_status()));
}

// connect_async returns with the connect still pending. With 800 against the silent port, a 200ms
// wait cannot see it finish and the status is still kNotYetConnected. Within 10s it ends with a
// bad status.
TEST_F(NamespaceConnectionConfigTest, AsyncConnectIsPendingUntilItHasFinished)
{
    ZuvoTest::SilentListener silent;
    host_.set("namespaces::A", ZuvoTest::namespace_entry(silent.url()));
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(800));
    host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    const auto connection = connection_for("A");
    connection->connect_async(context_, nullptr, "", "", 800, true);
    EXPECT_TRUE(connection->has_pending_connect());
    EXPECT_FALSE(connection->wait_connects_finished(200ms));
    EXPECT_EQ(connection->last_connect_status(), UaHmiNamespaceConnection::kNotYetConnected);
    EXPECT_TRUE(connection->wait_connects_finished(10s));
    EXPECT_TRUE(ua_is_bad(connection->last_connect_status()));
}

TEST_F(NamespaceConnectionConfigTest, NamespaceIndexFallsBackByEndpoint)
{
    const struct {
        const char* endpoint;
        std::uint32_t index;
    } cases[] = {
        {"opc.tcp://127.0.0.1:4840", 4},
        {"opc.tcp://127.0.0.1:4840/path", 0},
        {"opc.tcp://127.0.0.1:4841", 0},
        {"opc.tcp://localhost:4840", 0},
    };
    for (const auto& c : cases) {
        host_.set("namespaces::A", ZuvoTest::namespace_entry(c.endpoint));
        const auto connection = connection_for("A");
        connection->update_namespace_index();
        EXPECT_EQ(connection->namespace_index(), c.index) << c.endpoint;
    }
}

TEST_F(NamespaceConnectionConfigTest, StatusChangesOtherThanConnectedAreIgnored)
{
    host_.set("namespaces::A", ZuvoTest::namespace_entry("opc.tcp://127.0.0.1:4840"));
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(500));
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
    const auto connection = connection_for("A");
    // Nothing listens on this endpoint, so the connect leaves a session object that is not
    // connected; its client connection id is used below.
    connection->connect(context_, nullptr, "", "", 500, true); // nothing there: a session, not connected
    ASSERT_NE(connection->session(), nullptr);
    const std::uint32_t id = connection->session()->clientConnectionId();
    for (auto status : {UaClientSdk::UaClient::Disconnected, UaClientSdk::UaClient::ConnectionWarningWatchdogTimeout,
                        UaClientSdk::UaClient::ConnectionErrorApiReconnect, UaClientSdk::UaClient::ServerShutdown,
                        UaClientSdk::UaClient::NewSessionCreated}) {
        connection->connectionStatusChanged(id, status);
    }
    // Waits until queued work has run, so an index of 0 means the callbacks changed nothing, not
    // that their work had not yet run.
    ASSERT_TRUE(workers_->wait_idle(5s));
    EXPECT_EQ(connection->namespace_index(), 0u);
    connection->connectionStatusChanged(id + 1000, UaClientSdk::UaClient::Connected);
    ASSERT_TRUE(workers_->wait_idle(5s));
    EXPECT_EQ(connection->namespace_index(), 0u) << "a session that is not the connection's speaks for nothing";
    // Only Connected for the connection's own session id moves the index to 4. That work runs on
    // the worker group, so the test polls for it.
    connection->connectionStatusChanged(id, UaClientSdk::UaClient::Connected);
    EXPECT_TRUE(ZuvoTest::eventually([&] { return connection->namespace_index() == 4; }));
}

// Settings are compared by value. Reloading makes new records with equal values and has_settings
// still holds. A changed connection time-out (1000 to 2000) breaks the match. apply_settings
// answers true only when the values differ.
TEST_F(NamespaceConnectionConfigTest, RecordsAreComparedByValue)
{
    host_.set("namespaces::A", ZuvoTest::namespace_entry("opc.tcp://a:4840"));
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(1000));
    host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
    host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    const auto connection = connection_for("A");
    config_.load_connection_settings(context_); // fresh records, same values
    EXPECT_TRUE(connection->has_settings(config_.get_settings("A")));
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
    config_.load_connection_settings(context_);
    EXPECT_FALSE(connection->has_settings(config_.get_settings("A")));
    EXPECT_TRUE(connection->apply_settings(config_.get_settings("A")));
    EXPECT_TRUE(connection->has_settings(config_.get_settings("A")));
    EXPECT_FALSE(connection->apply_settings(config_.get_settings("A"))) << "the same values change nothing";
}

// Indices 0 to 4 have names, and index 5 itself is named Unknown. Values below 0 or above the
// table, here -1 and 7, also give Unknown.
TEST(ListSymbolsStateTest, Names)
{
    const char* expected[] = {"NotInit", "Pending", "Canceled", "Finished", "Error", "Unknown"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(list_symbols_state_name(i), expected[i]);
    }
    EXPECT_STREQ(list_symbols_state_name(-1), "Unknown");
    EXPECT_STREQ(list_symbols_state_name(7), "Unknown");
}

} // namespace
} // namespace ZuvoOpcUa
