// The model of a connection's life (connections/THREADS.md) held by tests that fail when one of
// its mechanisms goes: a change of the records stops a connect under way, a retired connection's
// parked connect never reaches a server, retries follow their spacing on the worker group's
// clock, a connect that cannot get a thread is a failed connect (also where a secured connect's
// discovery ends on the network loop), a connect a command waits for ends within the command's
// own time-out, a failure only a change mends
// is not retried (unless the entries as they stand once connected), the reasons the log gives for
// a failed connect, and a lost session is reconnected by the connect through the slot, also when
// no thread can be had.
#include "connections/set/MultiConnectionHelper.h"
#include "tests/connections/ConnectionTestSupport.h"
#include "tests/connections/CountingListener.h"
#include "tests/connections/ManualWorkerClock.h"
#include "tests/connections/security/SecurityTestSupport.h"
#include "tests/extension/DelayingProxy.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/transport/OnceCompletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

namespace ZuvoOpcUa {
namespace connection_model_test {

using namespace std::chrono_literals;
using ZuvoTest::CountingListener;
using ZuvoTest::eventually;
using ZuvoTest::namespace_entry;

// Thread starts that fail after the first `allowed` ones, as at a process limit; counted.
struct FailingThreadStarts {
    std::atomic<int> allowed{0};
    std::atomic<int> calls{0};

    std::thread start(std::function<void()> body)
    {
        if (++calls > allowed.load()) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread (test)");
        }
        return std::thread(std::move(body));
    }
};

class ConnectionModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(60'000));
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        host_.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    }
    void TearDown() override
    {
        for (const auto& group : groups_) {
            EXPECT_TRUE(group->close_and_wait(20s));
        }
    }

    std::shared_ptr<WorkerGroup> group(std::size_t threadLimit = WorkerGroup::kDefaultThreadLimit,
                                       WorkerGroup::Hooks hooks = {})
    {
        return groups_.emplace_back(std::make_shared<WorkerGroup>(WorkerGroup::ErrorSink{}, threadLimit, hooks));
    }
    std::shared_ptr<UaHmiNamespaceConnection> connection_for(const std::string& name,
                                                             const std::shared_ptr<WorkerGroup>& workers)
    {
        ZuvoTest::load_sections(config_, context_);
        return std::make_shared<UaHmiNamespaceConnection>(&host_, config_, name, workers);
    }
    // Hooks with the fixture's thread starts (`failingStarts`) and clock (`manualClock`).
    WorkerGroup::Hooks hooks(bool failingStarts, bool manualClock)
    {
        WorkerGroup::Hooks hooks;
        if (failingStarts) {
            hooks.startThread = [this](std::function<void()> body) { return starts_.start(std::move(body)); };
        }
        if (manualClock) {
            hooks.now = [this] { return clock_.now(); };
        }
        return hooks;
    }

    ZuvoTest::RecordingConfigHost host_;
    ZuvoTest::ScopedLogHost logs_{host_};
    MultiConnectionConfiguration config_{&host_};
    ZuvoSrv::Context context_;
    FailingThreadStarts starts_;
    ZuvoTest::ManualWorkerClock clock_;
    // Declared last: closed first, while the hooks' state above still lives.
    std::vector<std::shared_ptr<WorkerGroup>> groups_;
};

// A secured connect asks a server that never answers for its endpoints (a discovery of 10 s,
// a connect time-out of 60 s); the namespace's endpoint changes meanwhile. The discovery ends at
// once: the stop of the attempt whose records were replaced, not its time-out.
TEST_F(ConnectionModelTest, AnEndpointChangeStopsAConnectWaitingOnASilentServerWithinASecond)
{
    ZuvoTest::ScopedWorkingDirectory cwd; // the client certificate's store
    ASSERT_TRUE(cwd.ok());
    CountingListener silent(CountingListener::Mode::NeverAnswer);
    host_.set("namespaces::A", namespace_entry(silent.url()));
    host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(2, ZuvoTest::kBasic256Sha256, true));
    const auto connection = connection_for("A", group());
    connection->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(eventually([&] { return silent.accepted() == 1; }, 30s)) << "the discovery reached the server";

    host_.set("namespaces::A", namespace_entry(ZuvoTest::closed_port_url()));
    config_.load_namespaces(context_);
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection->apply_settings(config_.get_settings("A")));
    EXPECT_TRUE(eventually([&] { return silent.closed_by_client() == 1; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - changed, 1s) << "ended by the change, not by a time-out";
    EXPECT_EQ(silent.accepted(), 1);
}

// Connects wait on their servers on the network loop, not on a worker: with a group of one
// thread that can get no other, a secured connect whose discovery a silent server never answers
// and a connect waiting on a silent server's Acknowledge leave that thread free, and a third
// namespace's connect reaches its server at once.
TEST_F(ConnectionModelTest, ConnectsWaitingOnSilentServersHoldNoWorker)
{
    ZuvoTest::ScopedWorkingDirectory cwd; // the client certificate's store
    ASSERT_TRUE(cwd.ok());
    CountingListener silentDiscovery(CountingListener::Mode::NeverAnswer);
    CountingListener silentConnect(CountingListener::Mode::NeverAnswer);
    CountingListener reachable(CountingListener::Mode::CloseAtOnce);
    host_.set("securitySettings::Signed", ZuvoTest::secured_entry(2, ZuvoTest::kBasic256Sha256, true));
    host_.set("namespaces::A", namespace_entry(silentDiscovery.url(), "Con1", "Signed"));
    host_.set("namespaces::B", namespace_entry(silentConnect.url()));
    host_.set("namespaces::C", namespace_entry(reachable.url()));
    starts_.allowed = 1;
    const auto workers = group(1, hooks(true, false));
    const auto a = connection_for("A", workers);
    const auto b = connection_for("B", workers);
    const auto c = connection_for("C", workers);
    a->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(eventually([&] { return silentDiscovery.accepted() == 1; }, 30s)) << "the discovery reached the server";
    b->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(eventually([&] { return silentConnect.accepted() == 1; }, 5s)) << "B's connect reached its server";
    c->connect_async(context_, nullptr, "", "", 0, true);
    EXPECT_TRUE(eventually([&] { return reachable.accepted() >= 1; }, 5s)) << "C waited for a worker";
    EXPECT_EQ(starts_.calls.load(), 1) << "the group had to try for another thread";
    EXPECT_TRUE(a->has_pending_connect());
    EXPECT_TRUE(b->has_pending_connect());
    a->retire();
    b->retire();
    c->retire();
}

// A connect asked for while every worker is busy (and no thread can be added) waits for one,
// parked; the connection is retired meanwhile. When a worker comes to the parked connect, it
// reaches no server: a retired connection connects no more.
TEST_F(ConnectionModelTest, ARetiredConnectionsParkedConnectNeverReachesTheServer)
{
    CountingListener counting(CountingListener::Mode::CloseAtOnce);
    host_.set("namespaces::A", namespace_entry(counting.url()));
    starts_.allowed = 1;
    const auto workers = group(1, hooks(true, false));
    std::promise<void> release;
    ASSERT_TRUE(workers->start([gate = release.get_future().share()] { gate.wait(); }));
    const auto connection = connection_for("A", workers);
    connection->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(connection->has_pending_connect());

    connection->retire();
    release.set_value();
    ASSERT_TRUE(workers->wait_idle(20s));
    EXPECT_EQ(counting.accepted(), 0) << "the retired connection's connect reached the server";
    EXPECT_FALSE(connection->has_pending_connect());
    EXPECT_EQ(connection->status(), OpcUa_BadServerNotConnected) << "retired, not shut down";
}

// A namespace whose server refuses every connect is tried again after 1, 2, 4, 8, then every
// 10 s, on the worker group's clock: not a moment before each spacing has passed, and once it has.
TEST_F(ConnectionModelTest, RetriesFollowTheirSpacingOnTheGroupsClock)
{
    CountingListener refusing(CountingListener::Mode::CloseAtOnce);
    host_.set("namespaces::A", namespace_entry(refusing.url()));
    const auto workers = group(WorkerGroup::kDefaultThreadLimit, hooks(false, true));
    const auto connection = connection_for("A", workers);
    connection->set_automatic_retry(true);
    connection->connect_async(context_, nullptr, "", "", 0, true);
    const auto attemptsAre = [&](long count) {
        return eventually([&] { return refusing.accepted() == count && !connection->has_pending_connect(); }, 10s);
    };
    ASSERT_TRUE(attemptsAre(1));
    ASSERT_TRUE(ua_is_bad(connection->status()));

    long attempts = 1;
    for (const std::chrono::milliseconds spacing : {1'000ms, 2'000ms, 4'000ms, 8'000ms, 10'000ms, 10'000ms}) {
        SCOPED_TRACE("spacing " + std::to_string(spacing.count()) + " ms");
        clock_.advance(spacing - 1ms, *workers);
        std::this_thread::sleep_for(100ms); // time for a retry that would be due (there is none)
        EXPECT_EQ(refusing.accepted(), attempts) << "a retry before its spacing had passed";
        clock_.advance(1ms, *workers);
        ++attempts;
        EXPECT_TRUE(attemptsAre(attempts)) << "no retry once its spacing had passed: " << refusing.accepted();
    }
}

// No thread can be started at all: the connect is a failed connect (its status, a log line
// naming the namespace, a retry armed), the slot is freed, and the set applies a notice to every
// namespace all the same. The supervisor, whose threads cannot start either, pauses between its
// tries instead of spinning on the thread library.
TEST_F(ConnectionModelTest, AConnectThatCannotGetAThreadIsAFailedConnectOfItsNamespace)
{
    CountingListener counting(CountingListener::Mode::CloseAtOnce);
    const auto workers = group(WorkerGroup::kDefaultThreadLimit, hooks(true, true));
    for (const char* name : {"A", "B", "C"}) {
        host_.set(std::string("namespaces::") + name, namespace_entry(counting.url()));
    }
    const ZuvoSrv::Context asked("ZuvoOpcUa"); // the host's domain, for the log lines of the retries too
    const auto set = std::make_shared<MultiConnectionHelper>(asked, &host_, workers);
    set->on_namespaces_changed(asked, "A");
    set->on_connection_settings_changed(asked, "Con1");
    set->on_advanced_settings_changed(asked, "Adv1");
    set->on_security_settings_changed(asked, "Sec1"); // the fourth: connect-all cannot start
    set->on_connection_settings_changed(asked, "Con1");
    host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(30'000));
    set->on_connection_settings_changed(asked, "Con1"); // changed: every namespace reconnects

    for (const char* name : {"A", "B", "C"}) {
        SCOPED_TRACE(name);
        const auto connection = set->find_connection(name);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->status(), OpcUa_BadResourceUnavailable);
        EXPECT_FALSE(connection->has_pending_connect()) << "the slot is freed";
        const auto texts = host_.log_texts();
        EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                               [&](const std::string& text) {
                                   return text.starts_with(std::string("OPCUA_CONNECT_FAILED | ") + name +
                                                           " | BadResourceUnavailable | ");
                               }),
                  texts.end());
    }
    EXPECT_EQ(counting.accepted(), 0);

    // The retries come due and are queued; their threads cannot start either, and the
    // supervisor pauses (100 ms, doubling) instead of trying again at once.
    const std::uint64_t queued = workers->queued_total();
    clock_.advance(1'000ms, *workers);
    EXPECT_TRUE(eventually([&] { return workers->queued_total() >= queued + 3; }, 5s)) << "the retries were armed";
    const int callsBefore = starts_.calls.load();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(starts_.calls.load() - callsBefore, 10) << "the supervisor spins on thread starts";

    // Threads can be had again: the retries run, and fail at the refusing server.
    starts_.allowed = 1'000'000;
    EXPECT_TRUE(eventually([&] { return counting.accepted() >= 3; }, 20s)) << counting.accepted();
    // Their failures are logged in the domain the connects were asked in, though none of those
    // connects began.
    const auto retryFailure = [&] {
        const auto texts = host_.log_texts();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].starts_with("OPCUA_CONNECT_FAILED | A | ") &&
                !texts[i].starts_with("OPCUA_CONNECT_FAILED | A | BadResourceUnavailable | ")) {
                return i;
            }
        }
        return texts.size();
    };
    ASSERT_TRUE(eventually([&] { return retryFailure() < host_.log_texts().size(); }, 20s));
    EXPECT_EQ(host_.log_domains().at(retryFailure()), "ZuvoOpcUa") << host_.log_texts().at(retryFailure());
}

// A secured connect's discovery ends (a slow server that then closes the connection) when the
// worker that started it has ended and no thread can be started: the connect fails there as at
// any other step (BadResourceUnavailable, a log line naming the namespace, a retry armed), the
// network loop runs nothing of its end, and once threads can be had the slot is freed and the
// retry reaches the server again.
TEST_F(ConnectionModelTest, ASecuredConnectWhoseDiscoveryEndsWithoutAThreadIsAFailedConnect)
{
    ZuvoTest::ScopedWorkingDirectory cwd; // the client certificate's store
    ASSERT_TRUE(cwd.ok());
    CountingListener refusing(CountingListener::Mode::CloseAtOnce);
    // Beyond the worker's idle life, so that its thread has ended when the discovery ends.
    ZuvoTest::DelayingProxy slow(refusing.port(), WorkerGroup::kIdleThreadLife + 1'500ms);
    host_.set("securitySettings::Signed", ZuvoTest::secured_entry(2, ZuvoTest::kBasic256Sha256, true));
    host_.set("namespaces::A", namespace_entry(slow.url(), "Con1", "Signed"));
    starts_.allowed = 1;
    const auto workers = group(WorkerGroup::kDefaultThreadLimit, hooks(true, true));
    const auto a = connection_for("A", workers);
    a->set_automatic_retry(true);
    a->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(eventually([&] { return slow.connections() == 1; }, 30s)) << "the discovery reached the proxy";
    ASSERT_TRUE(eventually([&] { return a->status() == OpcUa_BadResourceUnavailable; }, 20s)) << a->status();
    // The loop thread notes the status, then logs it.
    EXPECT_TRUE(eventually(
        [&] {
            const auto texts = host_.log_texts();
            return std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
                       return text.starts_with("OPCUA_CONNECT_FAILED | A | BadResourceUnavailable | ");
                   }) != texts.end();
        },
        5s));

    starts_.allowed = 1'000'000;
    EXPECT_TRUE(eventually([&] { return !a->has_pending_connect(); }, 10s)) << "the slot is freed";
    clock_.advance(1'000ms, *workers);
    EXPECT_TRUE(eventually([&] { return slow.connections() >= 2; }, 10s)) << "the retry was armed";
    a->retire();
}

// A connect asked for by a notice (the entry's time-out, 60 s) waits for a worker, parked, when a
// command needs the namespace: the connect that then runs to a server that never answers ends at
// the command's own 5 s, within the command's wait, not at the entry's time-out.
TEST_F(ConnectionModelTest, AParkedConnectThatACommandWaitsForRunsWithTheCommandsTimeOut)
{
    CountingListener silent(CountingListener::Mode::NeverAnswer);
    host_.set("namespaces::A", namespace_entry(silent.url()));
    starts_.allowed = 1'000;
    const auto workers = group(1, hooks(true, false));
    std::promise<void> release;
    std::promise<void> running;
    ASSERT_TRUE(workers->start([gate = release.get_future().share(), &running] {
        running.set_value();
        gate.wait();
    }));
    running.get_future().wait();
    starts_.allowed = starts_.calls.load(); // the one thread, busy; no other can be started
    const auto a = connection_for("A", workers);
    a->connect_async(context_, nullptr, "", "", 0, true);
    ASSERT_TRUE(a->has_pending_connect()) << "parked for a worker";

    const auto asked = std::chrono::steady_clock::now();
    auto command = std::async(std::launch::async, [&] {
        a->connect_on_demand(context_, UaHmiNamespaceConnection::kCommandConnectTimeoutMs, true, 60s);
    });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    starts_.allowed = 1'000'000; // the connect's end gets a thread
    command.get();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 7s) << "the command waited beyond its own limit";
    EXPECT_TRUE(eventually([&] { return a->status() == OpcUa_BadTimeout; }, 3s)) << std::hex << a->status();
    EXPECT_EQ(silent.accepted(), 1);
    a->retire();
}

// A login the server rejects and a refusal of the client's own configuration are not retried on
// the clock; any other failure is.
TEST_F(ConnectionModelTest, OnlyAChangeMendsARefusedLoginOrAConfigurationTheConnectRefuses)
{
    const struct {
        UaStatusCode status;
        bool waits;
    } cases[] = {
        {OpcUa_BadUserAccessDenied, true},
        {OpcUa_BadIdentityTokenRejected, true},
        {OpcUa_BadIdentityTokenInvalid, true},
        {OpcUa_BadSecurityModeInsufficient, true},
        {OpcUa_BadSecurityModeRejected, true},
        {OpcUa_BadSecurityPolicyRejected, true},
        {OpcUa_BadConfigurationError, true},
        {OpcUa_BadTimeout, false},
        {OpcUa_BadConnectionClosed, false},
        {OpcUa_BadCertificateInvalid, false},
        {OpcUa_BadResourceUnavailable, false},
        {OpcUa_BadTooManySessions, false},
        {OpcUa_BadCertificatePolicyCheckFailed, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(only_a_change_mends(c.status), c.waits) << UaStack::status_code_name(c.status);
    }
}

// The reason a failed connect's log line gives, by status.
TEST_F(ConnectionModelTest, AFailedConnectsReasonSaysWhatHappened)
{
    const std::string at = "opc.tcp://plc:4840";
    const struct {
        UaStatusCode status;
        bool userName;
        std::string reason;
    } cases[] = {
        {OpcUa_BadUserAccessDenied, true, "the server refused the user name or password"},
        {OpcUa_BadIdentityTokenRejected, false, "the server refused the anonymous login"},
        {OpcUa_BadTimeout, false, "the server at opc.tcp://plc:4840 did not answer the connect within 5000 ms"},
        {OpcUa_BadConnectionRejected, false, "the server at opc.tcp://plc:4840 cannot be reached"},
        {OpcUa_BadConnectionClosed, false, "the server at opc.tcp://plc:4840 closed the connection"},
        {OpcUa_BadTcpEndpointUrlInvalid, false, "the endpoint \"opc.tcp://plc:4840\" is not a valid opc.tcp URL"},
        {OpcUa_BadSecurityModeInsufficient, true,
         "the client did not send the user name and password: the server at opc.tcp://plc:4840 offers no "
         "user-name login that encrypts the password, and the connection is not signed and encrypted "
         "(securityMode 3, or a server whose user token policy encrypts the password)"},
        {OpcUa_BadResourceUnavailable, false,
         "the client could not get what the connect needs on this machine: it waited for a socket place for 5000 ms "
         "while other connects held them all, or found no thread or descriptor free"},
        {OpcUa_BadTooManySessions, false,
         "the server at opc.tcp://plc:4840 refused the connection (BadTooManySessions)"},
        {OpcUa_BadCertificateUriInvalid, false,
         "the server at opc.tcp://plc:4840 refused the client certificate (BadCertificateUriInvalid): a configured "
         "client certificate must carry the client's application URI " +
             client_application_uri() + " in its subject alternative names"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connect_failure_reason(c.status, at, c.userName, 5000), c.reason)
            << UaStack::status_code_name(c.status);
    }
    // A "securityMode" the client refuses itself (BadSecurityModeRejected, whatever listens at the
    // endpoint): its own configuration, not the server, refused the connection.
    const struct {
        std::int32_t mode;
        std::string reason;
    } ownRefusals[] = {
        {0, "the client refused its own configuration: \"securityMode\" 0 (none set) of security entry \"Sec1\" is "
            "not 1 (None), 2 (Sign) or 3 (SignAndEncrypt); nothing was sent to the server"},
        {4, "the client refused its own configuration: \"securityMode\" 4 of security entry \"Sec1\" is not 1 "
            "(None), 2 (Sign) or 3 (SignAndEncrypt); nothing was sent to the server"},
    };
    for (const auto& c : ownRefusals) {
        EXPECT_EQ(security_mode_refusal(c.mode, "Sec1"), c.reason) << c.mode;
    }
}

// A lost session is reconnected by its namespace's connect, asked for through the slot as every
// asker's: while connects are held, the session stays the connection's (lost, not withdrawn),
// nothing else connects, and the namespace answers BadServerNotConnected; once the connect runs
// the namespace is Good on the same session object (the restarted server no longer knew the
// session: a new one on the connect's channel), and the loss is logged as restored, once.
TEST_F(ConnectionModelTest, ALostSessionIsReconnectedByTheConnectThroughTheSlot)
{
    UaTest::PeerProcess peer;
    ASSERT_EQ(peer.start_restartable(), "");
    host_.set("namespaces::A", namespace_entry(peer.url()));
    const auto connection = connection_for("A", group());
    connection->connect(context_, nullptr, "", "", 0, true);
    ASSERT_EQ(connection->status(), OpcUa_Good);
    const UaSessionPtr lost = connection->session();
    const std::string port = peer.port();
    {
        const auto held = connection->hold_connects();
        peer.stop();
        ASSERT_TRUE(eventually([&] { return connection->connection_phase() == ConnectionPhase::Reconnecting; }, 20s));
        ASSERT_EQ(peer.start({"--port", port}), "");
        EXPECT_TRUE(eventually([&] { return connection->has_pending_connect(); }, 5s)) << "asked through the slot";
        EXPECT_EQ(connection->session(), lost) << "the lost session stays the connection's";
        EXPECT_FALSE(lost->isConnected());
        EXPECT_EQ(connection->connection_phase(), ConnectionPhase::Reconnecting);
        EXPECT_EQ(connection->status(), OpcUa_BadServerNotConnected);
    }
    EXPECT_TRUE(eventually([&] { return connection->status() == OpcUa_Good; }, 30s));
    EXPECT_EQ(connection->session(), lost);
    EXPECT_TRUE(lost->isConnected());
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECTION_RESTORED"), 1u);
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECTION_LOST"), 1u);
}

// The same when no worker thread can be started as the session is lost: the reconnect's connect
// waits on the worker group's clock (nothing of it runs on the network loop, and it is not lost),
// the namespace is not connected meanwhile, and it connects once a thread starts again.
TEST_F(ConnectionModelTest, AReconnectThatFindsNoThreadConnectsOnceOneStarts)
{
    UaTest::PeerProcess peer;
    ASSERT_EQ(peer.start_restartable(), "");
    host_.set("namespaces::A", namespace_entry(peer.url()));
    starts_.allowed = 1'000'000;
    const auto workers = group(WorkerGroup::kDefaultThreadLimit, hooks(true, false));
    const auto connection = connection_for("A", workers);
    connection->connect(context_, nullptr, "", "", 0, true);
    ASSERT_EQ(connection->status(), OpcUa_Good);
    // The group's threads have ended (idle ones do after kIdleThreadLife), and none can start.
    ASSERT_TRUE(eventually([&] { return workers->thread_count() == 0; }, 20s));
    starts_.allowed = starts_.calls.load();
    const std::string port = peer.port();
    peer.stop();
    ASSERT_TRUE(eventually([&] { return connection->connection_phase() == ConnectionPhase::Reconnecting; }, 20s));
    ASSERT_EQ(peer.start({"--port", port}), "");
    std::this_thread::sleep_for(2s); // the server is back: nothing connects without a thread
    EXPECT_EQ(connection->connection_phase(), ConnectionPhase::Reconnecting);
    EXPECT_EQ(connection->status(), OpcUa_BadServerNotConnected);

    starts_.allowed = 1'000'000;
    EXPECT_TRUE(eventually([&] { return connection->status() == OpcUa_Good; }, 30s)) << connection->status();
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECTION_RESTORED"), 1u);
}

// Throws std::bad_alloc at the first "activate session" step once armed: a lost session's
// re-activation that runs short of memory.
std::atomic<bool> activationThrows{false};
void throw_at_activation(const char* step)
{
    if (std::string_view(step) == "activate session" && activationThrows.exchange(false)) {
        throw std::bad_alloc();
    }
}

// A lost session's reconnect whose re-activation runs short of memory is a failed connect of
// this process's own, logged as the reconnect's and retried on the clock: the namespace is Good
// again without a command.
TEST_F(ConnectionModelTest, AReconnectShortOfMemoryIsRetriedAndLogged)
{
    UaTest::PeerProcess peer;
    ASSERT_EQ(peer.start_restartable(), "");
    host_.set("namespaces::A", namespace_entry(peer.url()));
    const auto connection = connection_for("A", group());
    connection->set_automatic_retry(true);
    connection->connect(context_, nullptr, "", "", 0, true);
    ASSERT_EQ(connection->status(), OpcUa_Good);
    const std::string port = peer.port();
    peer.stop();
    ASSERT_TRUE(eventually([&] { return connection->connection_phase() == ConnectionPhase::Reconnecting; }, 20s));
    activationThrows = true;
    UaStack::testStepHook.store(&throw_at_activation);
    ASSERT_EQ(peer.start({"--port", port}), "");
    const bool retried = eventually([&] { return connection->status() == OpcUa_Good; }, 30s);
    UaStack::testStepHook.store(nullptr);
    EXPECT_TRUE(retried) << std::hex << connection->status();
    EXPECT_FALSE(activationThrows.load()) << "the re-activation did not run";
    const auto texts = host_.log_texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.starts_with("OPCUA_RECONNECT_FAILED | A | BadResourceUnavailable | ");
                            }),
              1)
        << "the reconnect's shortage is logged";
    EXPECT_EQ(host_.count_logs("OPCUA_CONNECTION_RESTORED"), 1u);
}

// A failure that only a change of the entries would mend at a first connect is the server's
// passing state for entries that connected as they stand: a secured namespace whose server came
// back without its endpoint (BadSecurityPolicyRejected), then as it was, is connected on the
// retry's clock, with no command or change.
TEST_F(ConnectionModelTest, AServerBackWithoutThePolicyThenWithItIsConnectedOnTheClock)
{
    ZuvoTest::ScopedWorkingDirectory cwd; // the client certificate's store
    ASSERT_TRUE(cwd.ok());
    UaTest::PeerProcess peer;
    ASSERT_EQ(peer.start_restartable(), "");
    host_.set("securitySettings::Sec1", ZuvoTest::secured_entry(3, ZuvoTest::kBasic256Sha256, true));
    host_.set("namespaces::A", namespace_entry(peer.url()));
    const auto connection = connection_for("A", group());
    connection->set_generated_key_bits(ZuvoTest::kTestKeyBits);
    connection->set_automatic_retry(true);
    connection->connect(context_, nullptr, "", "", 0, true);
    ASSERT_EQ(connection->status(), OpcUa_Good);
    const std::string port = peer.port();
    peer.stop();
    ASSERT_EQ(peer.start({"--port", port, "--none-only"}), "");
    ASSERT_TRUE(eventually([&] { return connection->status() == OpcUa_BadSecurityPolicyRejected; }, 30s))
        << std::hex << connection->status();
    peer.stop();
    ASSERT_EQ(peer.start({"--port", port}), "");
    EXPECT_TRUE(eventually([&] { return connection->status() == OpcUa_Good; }, 30s))
        << std::hex << connection->status();
}

// A save that repeats many namespaces whose connects are still on their way queues nothing more
// for them (no namespace-index read); the index is read once each is up.
TEST_F(ConnectionModelTest, ASaveQueuesNoIndexReadForAPendingConnect)
{
    ZuvoTest::SilentListener silent;
    const auto workers = group();
    for (int i = 0; i < 6; ++i) {
        host_.set("namespaces::N" + std::to_string(i), namespace_entry(silent.url()));
    }
    const auto set = std::make_shared<MultiConnectionHelper>(context_, &host_, workers);
    set->on_namespaces_changed(context_, "N0");
    set->on_connection_settings_changed(context_, "Con1");
    set->on_advanced_settings_changed(context_, "Adv1");
    set->on_security_settings_changed(context_, "Sec1");
    ASSERT_TRUE(eventually([&] {
        for (int i = 0; i < 6; ++i) {
            const auto connection = set->find_connection("N" + std::to_string(i));
            if (!connection || !connection->has_pending_connect()) {
                return false;
            }
        }
        return true;
    }));
    // A connect's slot is claimed before its preparation is queued: the connect-all and the six
    // preparations are queued before the count is taken.
    ASSERT_TRUE(eventually([&] { return workers->queued_total() >= 7; })) << workers->queued_total();
    const std::uint64_t queued = workers->queued_total();
    for (int i = 0; i < 6; ++i) {
        set->on_namespaces_changed(context_, "N" + std::to_string(i));
    }
    EXPECT_EQ(workers->queued_total(), queued);
    set->shutdown();
}

} // namespace connection_model_test
} // namespace ZuvoOpcUa
