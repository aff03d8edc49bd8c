// The session's reconnect and close paths end to end against the real node-opcua peer, through
// the fault proxy: a dropped channel is replaced and the same session taken over to it (the
// peer holds one session, the owner hears no NewSessionCreated), a close while a connect
// waits for the peer's answer ends the connect at once and leaves no session behind, and
// neither does a connect stopped at any step after CreateSession. A channel that breaks while
// its session goes away reaches nothing of the session, and a connect whose step throws still
// completes, once.
#include "tests/uaclient/fault/FaultTestSupport.h"
#include "tests/uaclient/fault/ProxiedPeerSuite.h"
#include "tests/uaclient/client/StatusRecorder.h"

#include "uaclient/transport/OnceCompletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>

namespace client_session_peer_test {

using namespace UaFaultTest;

// The peer's CurrentSessionCount, read on `session`; -1 when the read fails.
std::int64_t peer_session_count(UaStack::ClientSession& session)
{
    UaStack::ReadRequest request;
    request.nodesToRead.push_back({UaNodeId(2277), UaStack::AttributeId_Value});
    UaStack::ReadResponse response;
    UaStack::CallSettings settings;
    settings.timeout = 3s;
    std::int64_t count = -1;
    if (session.invoke(request, response, settings) != OpcUa_Good || response.results.size() != 1 ||
        !response.results[0].value.to_int64(count)) {
        return -1;
    }
    return count;
}

// A socket transport that calls `onMessage(written, count)` after the count-th service message
// (MSG) it wrote or read: the first written is CreateSession, the second ActivateSession.
class StepWatchingTransport : public UaStack::Transport {
public:
    using Watcher = std::function<void(bool written, int count)>;
    explicit StepWatchingTransport(Watcher onMessage) : onMessage_(std::move(onMessage)) {}
    UaStatusCode open(const std::string& url, std::chrono::milliseconds timeout) override
    {
        return inner_.open(url, timeout);
    }
    const UaStack::NegotiatedLimits& limits() const override { return inner_.limits(); }
    UaStatusCode write(std::span<const std::uint8_t> bytes) override
    {
        const UaStatusCode status = inner_.write(bytes);
        if (is_service_message(bytes)) {
            onMessage_(true, ++written_);
        }
        return status;
    }
    UaStatusCode read(std::vector<std::uint8_t>& message) override
    {
        const UaStatusCode status = inner_.read(message);
        if (status == OpcUa_Good && is_service_message(message)) {
            onMessage_(false, ++read_);
        }
        return status;
    }
    void close() override { inner_.close(); }
    bool has_read_deadline() const override { return inner_.has_read_deadline(); }
    void set_read_deadline(std::chrono::steady_clock::time_point deadline) override
    {
        inner_.set_read_deadline(deadline);
    }
    bool watch_input(std::function<void()> ready) override { return inner_.watch_input(std::move(ready)); }
    void stop_watch() override { inner_.stop_watch(); }

private:
    static bool is_service_message(std::span<const std::uint8_t> bytes)
    {
        return bytes.size() >= 3 && bytes[0] == 'M' && bytes[1] == 'S' && bytes[2] == 'G';
    }
    UaStack::TcpTransport inner_;
    Watcher onMessage_;
    std::atomic<int> written_{0}; // one writer at a time, but not always the same thread
    std::atomic<int> read_{0};
};

class ClientSessionPeer : public ProxiedPeerSuite {
protected:
    static UaStack::SessionOptions options()
    {
        UaStack::SessionOptions options = fault_options(10s);
        options.watchdogTime = 0ms; // the dropped channel itself must start the reconnect
        return options;
    }
};

TEST_F(ClientSessionPeer, ADroppedChannelIsReplacedAndTheSameSessionTakenOver)
{
    UaTest::StatusRecorder log;
    auto session = make_session();
    ASSERT_EQ(session->connect(proxy_->url(), options(), {}, log.listener()), OpcUa_Good);
    const std::int64_t sessions = peer_session_count(*session);
    ASSERT_GT(sessions, 0);
    HangGuard guard(30s, "reconnect after a dropped channel");

    proxy_->cut();
    EXPECT_EQ(log.wait_for(3, 10s), (std::vector<int>{1, 3, 1}));
    EXPECT_TRUE(session->is_connected());
    std::int32_t value = 0;
    EXPECT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
    EXPECT_EQ(peer_session_count(*session), sessions); // taken over, not created anew
    EXPECT_EQ(proxy_->connections_accepted(), 2);
    EXPECT_EQ(session->disconnect(true, 3000ms), OpcUa_Good);
    EXPECT_EQ(log.wait_for(4, 5s), (std::vector<int>{1, 3, 1, 0}));
}

TEST_F(ClientSessionPeer, ACloseWhileAConnectWaitsForThePeerEndsItAndLeavesNoSession)
{
    auto observer = make_session();
    ASSERT_EQ(observer->connect(proxy_->url(), options(), {}, nullptr), OpcUa_Good);
    const std::int64_t sessions = peer_session_count(*observer);
    ASSERT_GT(sessions, 0);
    UaTest::StatusRecorder log;
    auto session = make_session();
    HangGuard guard(30s, "close during connect");
    // The peer never sees the first request after the channel is open (CreateSession).
    proxy_->inject({.direction = Direction::ToServer, .dropChunks = 1});
    UaStatusCode connected = OpcUa_Good;
    std::thread connecting([&] { connected = session->connect(proxy_->url(), options(), {}, log.listener()); });
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    EXPECT_EQ(session->disconnect(true, 3000ms), OpcUa_Good);
    connecting.join();
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_TRUE(ua_is_bad(connected));
    EXPECT_FALSE(session->is_connected());
    EXPECT_EQ(log.wait_for(1, 0s), std::vector<int>{}); // there was no session to report

    proxy_->heal();
    EXPECT_EQ(peer_session_count(*observer), sessions);
    EXPECT_EQ(session->connect(proxy_->url(), options(), {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(log.wait_for(1, 5s), std::vector<int>{1});
    EXPECT_EQ(peer_session_count(*observer), sessions + 1);
    std::int32_t value = 0;
    EXPECT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
}

// Connects stopped right after each step that follows CreateSession, by shutdown() and by
// disconnect() from another thread (the step's message only starts the stopper, so the stop
// lands at or a little after it), and one whose activation the peer refuses: the peer holds
// no session of theirs afterwards. A session left behind would stay for the session time-out
// (20 minutes) and, ten of them, lock every client out of the peer.
TEST_F(ClientSessionPeer, AConnectStoppedAfterCreateSessionLeavesNoSessionOnThePeer)
{
    auto observer = make_session();
    ASSERT_EQ(observer->connect(peer->url(), options(), {}, nullptr), OpcUa_Good);
    const std::int64_t sessions = peer_session_count(*observer);
    ASSERT_GT(sessions, 0);
    HangGuard guard(120s, "stopped connects");

    enum class Stop { Shutdown, Disconnect, None };
    const struct {
        const char* label;
        bool written; // the step's message: sent (true) or its answer received
        int count;    // 1: CreateSession, 2: ActivateSession
        Stop stop;
    } cases[] = {
        {"shutdown as CreateSession is sent", true, 1, Stop::Shutdown},
        {"shutdown as the CreateSession answer comes", false, 1, Stop::Shutdown},
        {"shutdown as ActivateSession is sent", true, 2, Stop::Shutdown},
        {"shutdown as the ActivateSession answer comes", false, 2, Stop::Shutdown},
        {"disconnect as CreateSession is sent", true, 1, Stop::Disconnect},
        {"disconnect as the CreateSession answer comes", false, 1, Stop::Disconnect},
        {"disconnect as ActivateSession is sent", true, 2, Stop::Disconnect},
        {"disconnect as the ActivateSession answer comes", false, 2, Stop::Disconnect},
        {"activation refused (unknown user)", true, 0, Stop::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int round = 0; round < 3; ++round) {
            std::mutex mutex;
            std::condition_variable reached;
            bool isReached = false;
            UaStack::ClientSession session([&] {
                return std::make_unique<StepWatchingTransport>([&](bool written, int count) {
                    if (written == c.written && count == c.count) {
                        std::lock_guard lock(mutex);
                        isReached = true;
                        reached.notify_all();
                    }
                });
            });
            std::thread stopper([&] {
                std::unique_lock lock(mutex);
                if (!reached.wait_for(lock, 10s, [&] { return isReached; })) {
                    return;
                }
                lock.unlock();
                if (c.stop == Stop::Shutdown) {
                    session.shutdown();
                } else if (c.stop == Stop::Disconnect) {
                    (void)session.disconnect(true, 3000ms);
                }
            });
            UaStack::UserIdentity identity;
            if (c.stop == Stop::None) {
                identity.kind = UaStack::UserIdentityKind::UserName;
                identity.userName = "nobody";
                identity.password = "wrong";
            }
            const UaStatusCode connected = session.connect(peer->url(), options(), identity, nullptr);
            if (c.stop == Stop::None) {
                EXPECT_TRUE(ua_is_bad(connected)) << UaStack::status_code_name(connected);
                std::lock_guard lock(mutex);
                isReached = true;
                reached.notify_all();
            }
            stopper.join();
            session.shutdown(); // a connect that won the race ends here, as any connected one
        }
        // The peer ends a closed session as it handles the CloseSession, a little after it.
        const auto until = Clock::now() + 5s;
        while (peer_session_count(*observer) != sessions && Clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(peer_session_count(*observer), sessions);
    }
}

// Sets the asynchronous steps' test hook for the scope.
class StepHookScope {
public:
    explicit StepHookScope(UaStack::StepHook hook) { UaStack::testStepHook.store(hook); }
    ~StepHookScope() { UaStack::testStepHook.store(nullptr); }
    StepHookScope(const StepHookScope&) = delete;
    StepHookScope& operator=(const StepHookScope&) = delete;
};

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition() && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::atomic<int> listenerStage{0}; // 1: the look stalls before the listener, 2: it goes on

TEST_F(ClientSessionPeer, AChannelThatBreaksAsItsSessionGoesAwayReachesNothingOfIt)
{
    UaTest::StatusRecorder log;
    auto session = make_session();
    ASSERT_EQ(session->connect(proxy_->url(), options(), {}, log.listener()), OpcUa_Good);
    HangGuard guard(30s, "a session destroyed while its channel reports the break");
    listenerStage = 0;
    // The look that reads the end of the stream stalls right before it calls the listener, while
    // the session is destroyed; the look holds the channel, not the session.
    const StepHookScope hook([](const char* step) {
        if (std::string_view(step) == "broken listener") {
            listenerStage = 1;
            std::this_thread::sleep_for(300ms);
            listenerStage = 2;
        }
    });
    proxy_->cut();
    ASSERT_TRUE(wait_until([] { return listenerStage.load() == 1; }, 10s));
    session.reset();
    ASSERT_TRUE(wait_until([] { return listenerStage.load() == 2; }, 5s));
    std::this_thread::sleep_for(200ms); // the listener's call, which must find no session
}

// A step of the connect on the loop that throws (no memory as the socket is taken over, as the
// token of the OpenSecureChannel answer is taken up, as the task starts an operation it waits for,
// or as the loop looks at the stream): the connect still completes, once, with
// BadResourceUnavailable, and the session shuts down and connects again.
TEST_F(ClientSessionPeer, AConnectWhoseStepThrowsStillCompletesOnce)
{
    for (const char* failing : {"finish open", "token answer", "task wait", "look"}) {
        SCOPED_TRACE(failing);
        static std::atomic<const char*> failingStep;
        failingStep = failing;
        std::atomic<int> completions{0};
        std::promise<UaStatusCode> connected;
        auto session = make_session();
        HangGuard guard(30s, "a connect whose step threw");
        {
            const StepHookScope hook([](const char* step) {
                if (std::string_view(step) == failingStep.load()) {
                    throw std::bad_alloc();
                }
            });
            session->connect_async(proxy_->url(), options(), {}, nullptr, [&](UaStatusCode status) {
                if (++completions == 1) {
                    connected.set_value(status);
                }
            });
            auto result = connected.get_future();
            ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(result.get(), OpcUa_BadResourceUnavailable);
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(completions.load(), 1);
        EXPECT_EQ(session->connect(proxy_->url(), options(), {}, nullptr), OpcUa_Good);
        session->shutdown();
    }
}

// A session's task that does not end (its resumption lost on the loop; here its next wait stalls
// the loop thread it runs on) holds up the session's shutdown no longer than kTaskEndWait.
TEST_F(ClientSessionPeer, AShutdownWaitsForATaskThatDoesNotEndNoLongerThanItsLimit)
{
    static std::atomic<bool> stallArmed;
    static std::atomic<bool> stalled;
    static std::atomic<bool> released;
    stallArmed = false;
    stalled = false;
    released = false;
    UaStack::SessionOptions watched = options();
    watched.watchdogTime = 200ms; // the task starts a wait (a read) every 200 ms
    auto session = make_session();
    ASSERT_EQ(session->connect(proxy_->url(), watched, {}, nullptr), OpcUa_Good);
    HangGuard guard(60s, "a shutdown while the session's task does not end");
    const StepHookScope hook([](const char* step) {
        if (std::string_view(step) == "task wait" && stallArmed.exchange(false)) {
            stalled = true;
            while (!released) {
                std::this_thread::sleep_for(10ms);
            }
        }
    });
    stallArmed = true;
    ASSERT_TRUE(wait_until([] { return stalled.load(); }, 5s));
    const auto begin = Clock::now();
    session->shutdown();
    const auto took = Clock::now() - begin;
    released = true;
    EXPECT_LT(took, UaStack::ClientSession::kTaskEndWait + 5s);
    EXPECT_FALSE(session->is_connected());
}

} // namespace client_session_peer_test
