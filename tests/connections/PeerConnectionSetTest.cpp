// The connection set against two node-opcua peers: the four sections reported as changes bring
// both namespaces up; adding, removing and re-pointing a namespace touch only that namespace;
// replaced and removed connections leave no session behind; a killed and restarted peer comes
// back by itself while the other connection stays as it was; connects that queue behind the
// start-up connect leave its session alone, and a change reopens it once; an endpoint changed
// while the session is lost is taken at once; a connect that waits for a busy pool is run by
// the command that needs it.
#include "connections/set/MultiConnectionHelper.h"
#include "tests/connections/PeerTestSupport.h"
#include "uaclient/transport/ServerWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace ZuvoOpcUa {
namespace peer_connection_set_test {

using namespace std::chrono_literals;
using ZuvoTest::eventually;
using ZuvoTest::namespace_entry;

class PeerConnectionSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string error1 = peer1_.start();
        ASSERT_TRUE(error1.empty()) << error1;
        const std::string error2 = peer2_.start_restartable(); // restarted on its port below
        ASSERT_TRUE(error2.empty()) << error2;
        host_.set("namespaces::A", namespace_entry(peer1_.url()));
        host_.set("namespaces::B", namespace_entry(peer2_.url()));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000));
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        observer1_ = ZuvoTest::observer_session(peer1_.url());
        observer2_ = ZuvoTest::observer_session(peer2_.url());
        ASSERT_NE(observer1_, nullptr);
        ASSERT_NE(observer2_, nullptr);
    }
    void TearDown() override
    {
        if (set_) {
            EXPECT_TRUE(workers_->close_and_wait(30s));
            set_.reset();
        }
    }

    bool is_up(const std::string& name)
    {
        const auto connection = set_->find_connection(name);
        return connection && connection->is_connected() &&
               set_->configuration().connect_status(name) == std::optional<std::uint32_t>(0);
    }
    // Sessions on each peer besides the observer's.
    std::pair<std::int64_t, std::int64_t> ours()
    {
        return {ZuvoTest::session_count(*observer1_) - 1, ZuvoTest::session_count(*observer2_) - 1};
    }
    bool counts_are(std::int64_t onPeer1, std::int64_t onPeer2)
    {
        return eventually([&] { return ours() == std::make_pair(onPeer1, onPeer2); }, 15s);
    }

    // The four sections reported as changes, in the order zuvo-host reports them.
    void report_sections()
    {
        set_ = std::make_shared<MultiConnectionHelper>(context_, &host_, workers_);
        set_->on_namespaces_changed(context_, "A");
        set_->on_connection_settings_changed(context_, "Con1");
        set_->on_security_settings_changed(context_, "Sec1");
        set_->on_advanced_settings_changed(context_, "Adv1");
    }

    UaTest::PeerProcess peer1_;
    UaTest::PeerProcess peer2_;
    std::shared_ptr<UaClientSdk::UaSession> observer1_;
    std::shared_ptr<UaClientSdk::UaSession> observer2_;
    ZuvoTest::TreeConfigHost host_;
    ZuvoSrv::Context context_;
    std::shared_ptr<WorkerGroup> workers_ = std::make_shared<WorkerGroup>();
    std::shared_ptr<MultiConnectionHelper> set_;
};

TEST_F(PeerConnectionSetTest, NamespacesComeUpChangeAndGoOneByOne)
{
    set_ = std::make_shared<MultiConnectionHelper>(context_, &host_, workers_);
    set_->on_namespaces_changed(context_, "A");
    set_->on_namespaces_changed(context_, "B");
    set_->on_connection_settings_changed(context_, "Con1");
    set_->on_advanced_settings_changed(context_, "Adv1");
    set_->on_security_settings_changed(context_, "Sec1");
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 60s));
    EXPECT_TRUE(eventually([&] { return set_->find_connection("A")->namespace_index() == 0; }));
    ASSERT_TRUE(workers_->wait_idle(20s));
    EXPECT_TRUE(counts_are(1, 1)) << "one session per namespace, none left by replaced connections";

    const auto connectionA = set_->find_connection("A");
    const auto sessionA = connectionA->session();

    {
        SCOPED_TRACE("a namespace added");
        host_.set("namespaces::C", namespace_entry(peer1_.url()));
        set_->on_namespaces_changed(context_, "C");
        ASSERT_TRUE(eventually([&] { return is_up("C"); }, 60s));
        ASSERT_TRUE(workers_->wait_idle(20s));
        EXPECT_TRUE(counts_are(2, 1));
    }
    {
        SCOPED_TRACE("a namespace removed");
        host_.remove("namespaces::C");
        set_->on_namespaces_changed(context_, "C");
        EXPECT_EQ(set_->find_connection("C"), nullptr);
        EXPECT_FALSE(set_->configuration().connect_status("C").has_value());
        EXPECT_TRUE(counts_are(1, 1));
    }
    {
        SCOPED_TRACE("an endpoint changed");
        host_.set("namespaces::B::endpoint", ZuvoSrv::Value(peer1_.url()));
        set_->on_namespaces_changed(context_, "B");
        ASSERT_TRUE(workers_->wait_idle(20s));
        EXPECT_TRUE(is_up("B"));
        EXPECT_TRUE(counts_are(2, 0));
        host_.set("namespaces::B::endpoint", ZuvoSrv::Value(peer2_.url()));
        set_->on_namespaces_changed(context_, "B");
        ASSERT_TRUE(workers_->wait_idle(20s));
        EXPECT_TRUE(is_up("B"));
        EXPECT_TRUE(counts_are(1, 1));
    }
    EXPECT_EQ(set_->find_connection("A"), connectionA) << "A was not touched";
    EXPECT_EQ(connectionA->session(), sessionA);
    EXPECT_TRUE(connectionA->is_connected());

    {
        SCOPED_TRACE("a notice for a section entry that changes nothing else");
        set_->on_advanced_settings_changed(context_, "Adv1");
        ASSERT_TRUE(workers_->wait_idle(20s));
        EXPECT_TRUE(is_up("A") && is_up("B"));
        EXPECT_TRUE(counts_are(1, 1));
    }
}

TEST_F(PeerConnectionSetTest, KilledPeerComesBackAndTheOtherStaysUntouched)
{
    set_ = std::make_shared<MultiConnectionHelper>(context_, &host_, workers_);
    set_->on_namespaces_changed(context_, "A");
    set_->on_connection_settings_changed(context_, "Con1");
    set_->on_advanced_settings_changed(context_, "Adv1");
    set_->on_security_settings_changed(context_, "Sec1");
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 60s));
    ASSERT_TRUE(workers_->wait_idle(20s));
    const auto connectionA = set_->find_connection("A");
    const auto sessionA = connectionA->session();
    const auto connectionB = set_->find_connection("B");

    const std::string port = peer2_.port();
    observer2_.reset();
    peer2_.kill_now();
    EXPECT_TRUE(eventually([&] { return !connectionB->is_connected(); }, 60s));
    EXPECT_TRUE(connectionA->is_connected());

    const std::string error = peer2_.start({"--port", port});
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_TRUE(eventually([&] { return connectionB->is_connected(); }, 40s)) << "reconnected by the session itself";
    EXPECT_EQ(set_->find_connection("B"), connectionB);
    EXPECT_EQ(set_->find_connection("A"), connectionA);
    EXPECT_EQ(connectionA->session(), sessionA);
    EXPECT_TRUE(connectionA->is_connected());
    observer2_ = ZuvoTest::observer_session(peer2_.url());
    ASSERT_NE(observer2_, nullptr);
    EXPECT_TRUE(counts_are(1, 1));
}

// A read of a peer variable through the connection's session: Good while the session is up.
bool reads_good(UaHmiNamespaceConnection& connection)
{
    const UaSessionPtr session = connection.session();
    if (!session) {
        return false;
    }
    UaClientSdk::ServiceSettings settings;
    UaReadValueIds ids(1);
    ids[0].nodeId = ZuvoTest::demo_node("Scalars.Int32");
    ids[0].attributeId = UaStack::AttributeId_Value;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    const UaStatus status = session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    return status.isGood() && values.size() == 1 && ua_is_good(values[0].statusCode);
}

// A connect asked for while the pool's one thread waits on a server that does not answer runs
// all the same (the thread that waits leaves room for one more), the command that needs it waits
// for it, and the worker that comes to it later finds nothing left to do.
TEST_F(PeerConnectionSetTest, AConnectWaitingForABusyPoolIsRunByTheCommandThatNeedsIt)
{
    workers_ = std::make_shared<WorkerGroup>(WorkerGroup::ErrorSink{}, 1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_TRUE(workers_->start([gate] {
        const UaStack::ServerWaitScope waitingOnAServer; // the one thread is busy
        gate.wait();
    }));
    report_sections();
    const auto connectionA = set_->find_connection("A");
    ASSERT_NE(connectionA, nullptr);
    ASSERT_TRUE(eventually([&] { return connectionA->has_pending_connect() || connectionA->is_connected(); }, 20s))
        << "asked for, waiting for the pool";

    connectionA->connect_on_demand(context_, 5000, true, 30s);
    EXPECT_TRUE(connectionA->is_connected());
    EXPECT_EQ(connectionA->status(), OpcUa_Good);
    EXPECT_FALSE(connectionA->has_pending_connect());
    const auto sessionA = connectionA->session();

    release.set_value();
    ASSERT_TRUE(workers_->wait_idle(30s));
    EXPECT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 20s));
    EXPECT_EQ(set_->find_connection("A"), connectionA);
    EXPECT_EQ(connectionA->session(), sessionA) << "the worker had nothing left to do";
    EXPECT_TRUE(counts_are(1, 1));
}

TEST_F(PeerConnectionSetTest, QueuedConnectsLeaveTheSessionAloneAndAChangeReopensItOnce)
{
    report_sections();
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 20s));
    ASSERT_TRUE(workers_->wait_idle(20s));
    const auto connectionA = set_->find_connection("A");
    const auto sessionA = connectionA->session();
    const std::uint64_t epoch = connectionA->session_epoch();
    const std::int64_t created = ZuvoTest::cumulated_session_count(*observer1_);
    ASSERT_GE(created, 1);

    // Connects that queue behind the first one (a handler's, a pass's, a command's), while
    // commands read: every read is answered, no session is opened or closed.
    std::atomic<bool> connecting{true};
    std::atomic<int> failedReads{0};
    std::thread reader([&] {
        while (connecting.load()) {
            failedReads += reads_good(*connectionA) ? 0 : 1;
            std::this_thread::sleep_for(1ms);
        }
    });
    connectionA->connect_async(context_, nullptr, "", "", 0, true);
    connectionA->connect_async(context_, nullptr, "", "", 0, false);
    connectionA->connect(context_, nullptr, "", "", 0, true);
    EXPECT_TRUE(connectionA->wait_connects_finished(20s));
    connecting = false;
    reader.join();
    EXPECT_EQ(failedReads.load(), 0);
    EXPECT_TRUE(connectionA->is_connected());
    EXPECT_EQ(connectionA->status(), OpcUa_Good);
    EXPECT_EQ(connectionA->session(), sessionA);
    EXPECT_EQ(connectionA->session_epoch(), epoch) << "the session was not touched";
    EXPECT_EQ(ZuvoTest::cumulated_session_count(*observer1_), created) << "no session was opened";

    // A changed entry reopens the session once, however many connects queue behind the
    // handler's.
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(6000));
    set_->on_connection_settings_changed(context_, "Con1");
    connectionA->connect(context_, nullptr, "", "", 0, true);
    connectionA->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(workers_->wait_idle(20s));
    EXPECT_EQ(set_->find_connection("A"), connectionA);
    EXPECT_TRUE(is_up("A"));
    EXPECT_EQ(connectionA->connection_settings()->connectionTimeout, 6000);
    EXPECT_EQ(ZuvoTest::cumulated_session_count(*observer1_), created + 1) << "one session opened for the change";
    EXPECT_TRUE(counts_are(1, 1));
}

TEST_F(PeerConnectionSetTest, AnEndpointChangedWhileTheSessionIsLostIsTakenAtOnce)
{
    report_sections();
    ASSERT_TRUE(eventually([&] { return is_up("A") && is_up("B"); }, 20s));
    ASSERT_TRUE(workers_->wait_idle(20s));
    const auto connectionB = set_->find_connection("B");
    observer2_.reset();
    peer2_.kill_now(); // for good: the server has moved
    ASSERT_TRUE(eventually([&] { return connectionB->is_reconnecting(); }, 20s));

    host_.set("namespaces::B::endpoint", ZuvoSrv::Value(peer1_.url()));
    set_->on_namespaces_changed(context_, "B");
    EXPECT_TRUE(eventually([&] { return is_up("B"); }, 20s)) << "B still waits for the old server";
    ASSERT_TRUE(workers_->wait_idle(20s));
    EXPECT_EQ(set_->find_connection("B"), connectionB) << "the connection itself took the new endpoint";
    EXPECT_TRUE(connectionB->is_connected());
    EXPECT_FALSE(connectionB->is_reconnecting());
    EXPECT_EQ(connectionB->hmi_namespace()->endpoint, peer1_.url());
    EXPECT_TRUE(reads_good(*connectionB));
    EXPECT_TRUE(eventually([&] { return ZuvoTest::session_count(*observer1_) - 1 == 2; }, 15s))
        << "A and B on the first peer";
}

} // namespace peer_connection_set_test
} // namespace ZuvoOpcUa
