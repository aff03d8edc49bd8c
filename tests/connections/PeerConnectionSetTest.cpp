// The connection set against two node-opcua peers: the four sections reported as changes bring
// both namespaces up; adding, removing and re-pointing a namespace touch only that namespace;
// replaced and removed connections leave no session behind; a killed and restarted peer comes
// back by itself while the other connection stays as it was.
#include "connections/set/MultiConnectionHelper.h"
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace peer_connection_set_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;
using ZuvoTest::namespace_entry;

class PeerConnectionSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string error1 = peer1.start();
        ASSERT_TRUE(error1.empty()) << error1;
        const std::string error2 = peer2.start({"--port", "0"}); // always a peer of its own
        ASSERT_TRUE(error2.empty()) << error2;
        host.set("namespaces::A", namespace_entry(peer1.url()));
        host.set("namespaces::B", namespace_entry(peer2.url()));
        host.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000));
        host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host.set("securitySettings::Sec1", ZuvoTest::security_entry());
        observer1 = ZuvoTest::observer_session(peer1.url());
        observer2 = ZuvoTest::observer_session(peer2.url());
        ASSERT_NE(observer1, nullptr);
        ASSERT_NE(observer2, nullptr);
    }
    void TearDown() override
    {
        if (set) {
            EXPECT_TRUE(workers->close_and_wait(30s));
            set.reset();
        }
    }

    bool is_up(const std::string& name)
    {
        const auto connection = set->find_connection(name);
        return connection && connection->is_connected() &&
               set->configuration().connect_status(name) == std::optional<std::uint32_t>(0);
    }
    // Sessions on each peer besides the observer's.
    std::pair<std::int64_t, std::int64_t> ours()
    {
        return {ZuvoTest::session_count(*observer1) - 1, ZuvoTest::session_count(*observer2) - 1};
    }
    bool counts_are(std::int64_t onPeer1, std::int64_t onPeer2)
    {
        return eventually([&] { return ours() == std::make_pair(onPeer1, onPeer2); }, 15s);
    }

    UaTest::PeerProcess peer1;
    UaTest::PeerProcess peer2;
    std::shared_ptr<UaClientSdk::UaSession> observer1;
    std::shared_ptr<UaClientSdk::UaSession> observer2;
    ZuvoTest::TreeConfigHost host;
    ZuvoSrv::Context context;
    std::shared_ptr<WorkerGroup> workers = std::make_shared<WorkerGroup>();
    std::shared_ptr<MultiConnectionHelper> set;
};

TEST_F(PeerConnectionSetTest, NamespacesComeUpChangeAndGoOneByOne)
{
    set = std::make_shared<MultiConnectionHelper>(context, &host, workers);
    set->on_namespaces_changed(context, "A");
    set->on_namespaces_changed(context, "B");
    set->on_connection_settings_changed(context, "Con1");
    set->on_advanced_settings_changed(context, "Adv1");
    set->on_security_settings_changed(context, "Sec1");
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 60s));
    EXPECT_TRUE(eventually([&] { return set->find_connection("A")->namespace_index() == 0; }));
    ASSERT_TRUE(workers->wait_idle(20s));
    EXPECT_TRUE(counts_are(1, 1)) << "one session per namespace, none left by replaced connections";

    const auto connectionA = set->find_connection("A");
    const auto sessionA = connectionA->session();

    {
        SCOPED_TRACE("a namespace added");
        host.set("namespaces::C", namespace_entry(peer1.url()));
        set->on_namespaces_changed(context, "C");
        ASSERT_TRUE(eventually([&] { return is_up("C"); }, 60s));
        ASSERT_TRUE(workers->wait_idle(20s));
        EXPECT_TRUE(counts_are(2, 1));
    }
    {
        SCOPED_TRACE("a namespace removed");
        host.remove("namespaces::C");
        set->on_namespaces_changed(context, "C");
        EXPECT_EQ(set->find_connection("C"), nullptr);
        EXPECT_FALSE(set->configuration().connect_status("C").has_value());
        EXPECT_TRUE(counts_are(1, 1));
    }
    {
        SCOPED_TRACE("an endpoint changed");
        host.set("namespaces::B::endpoint", ZuvoSrv::Value(peer1.url()));
        set->on_namespaces_changed(context, "B");
        ASSERT_TRUE(workers->wait_idle(20s));
        EXPECT_TRUE(is_up("B"));
        EXPECT_TRUE(counts_are(2, 0));
        host.set("namespaces::B::endpoint", ZuvoSrv::Value(peer2.url()));
        set->on_namespaces_changed(context, "B");
        ASSERT_TRUE(workers->wait_idle(20s));
        EXPECT_TRUE(is_up("B"));
        EXPECT_TRUE(counts_are(1, 1));
    }
    EXPECT_EQ(set->find_connection("A"), connectionA) << "A was not touched";
    EXPECT_EQ(connectionA->session(), sessionA);
    EXPECT_TRUE(connectionA->is_connected());

    {
        SCOPED_TRACE("a notice for a section entry that changes nothing else");
        set->on_advanced_settings_changed(context, "Adv1");
        ASSERT_TRUE(workers->wait_idle(20s));
        EXPECT_TRUE(is_up("A") && is_up("B"));
        EXPECT_TRUE(counts_are(1, 1));
    }
}

TEST_F(PeerConnectionSetTest, KilledPeerComesBackAndTheOtherStaysUntouched)
{
    set = std::make_shared<MultiConnectionHelper>(context, &host, workers);
    set->on_namespaces_changed(context, "A");
    set->on_connection_settings_changed(context, "Con1");
    set->on_advanced_settings_changed(context, "Adv1");
    set->on_security_settings_changed(context, "Sec1");
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 60s));
    ASSERT_TRUE(workers->wait_idle(20s));
    const auto connectionA = set->find_connection("A");
    const auto sessionA = connectionA->session();
    const auto connectionB = set->find_connection("B");

    const std::string port = peer2.port();
    observer2.reset();
    peer2.kill_now();
    EXPECT_TRUE(eventually([&] { return !connectionB->is_connected(); }, 60s));
    EXPECT_TRUE(connectionA->is_connected());

    const std::string error = peer2.start({"--port", port});
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(eventually([&] { return connectionB->is_connected(); }, 40s)) << "reconnected by the session itself";
    EXPECT_EQ(set->find_connection("B"), connectionB);
    EXPECT_EQ(set->find_connection("A"), connectionA);
    EXPECT_EQ(connectionA->session(), sessionA);
    EXPECT_TRUE(connectionA->is_connected());
    observer2 = ZuvoTest::observer_session(peer2.url());
    ASSERT_NE(observer2, nullptr);
    EXPECT_TRUE(counts_are(1, 1));
}

} // namespace peer_connection_set_test
} // namespace ZuvoOpcUa
