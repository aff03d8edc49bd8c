// The moves of the session's state that the other session tests do not show, against the
// message-level fake server (where a step can be held unanswered on demand): a close while a
// connect step waits, a close while a reconnect waits, connects refused while a session exists,
// and a reconnect whose new channel breaks as the session is activated on it.
#include "uaclient/session/ClientSession.h"

#include "tests/uaclient/session/FakeServer.h"
#include "tests/uaclient/client/StatusRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace client_session_states_test {

using namespace UaStack;
using UaTest::FakeServer;
using namespace std::chrono_literals;

SessionOptions states_options()
{
    SessionOptions options;
    options.applicationName = "test";
    options.connectTimeout = 10s; // longer than any wait here: an end before it is the close's doing
    options.watchdogTime = 0ms;
    options.reconnectDelay = 50ms;
    return options;
}

bool states_wait_until(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

UaStatusCode states_read(ClientSession& session, std::uint32_t node, std::int64_t& value)
{
    ReadRequest request;
    request.nodesToRead.emplace_back().nodeId = UaNodeId(node);
    ReadResponse response;
    CallSettings settings;
    settings.timeout = 2000ms;
    const UaStatusCode status = session.invoke(request, response, settings);
    if (status == OpcUa_Good && (response.results.size() != 1 || !response.results[0].value.to_int64(value))) {
        return OpcUa_BadUnknownResponse;
    }
    return status;
}

FakeServer::Handler states_unanswered(std::atomic<int>& arrived)
{
    return [&arrived](BinaryReader&) -> std::optional<std::vector<std::uint8_t>> {
        ++arrived;
        return std::nullopt;
    };
}

// Breaks right after the first message that comes in once `armed` is set (the answer to the
// request being written when it was set): the stream fails as the session is activated.
class StatesBreakingTransport : public Transport {
public:
    StatesBreakingTransport(std::unique_ptr<Transport> inner, std::atomic<bool>& armed)
        : inner_(std::move(inner)), armed_(armed)
    {
    }
    UaStatusCode open(const std::string& url, std::chrono::milliseconds timeout) override
    {
        return inner_->open(url, timeout);
    }
    const NegotiatedLimits& limits() const override { return inner_->limits(); }
    UaStatusCode write(std::span<const std::uint8_t> bytes) override { return inner_->write(bytes); }
    UaStatusCode read(std::vector<std::uint8_t>& message) override
    {
        if (isBroken_) {
            return OpcUa_BadConnectionClosed;
        }
        const UaStatusCode status = inner_->read(message);
        if (status == OpcUa_Good && armed_.exchange(false)) {
            isBroken_ = true;
        }
        return status;
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<Transport> inner_;
    std::atomic<bool>& armed_;
    std::atomic<bool> isBroken_{false};
};

TEST(ClientSessionStates, ACloseWhileAConnectStepWaitsEndsTheConnectAndTheNextConnectWorks)
{
    const struct {
        const char* label;
        std::uint32_t unanswered;
    } cases[] = {
        {"CreateSession unanswered", OpcUaId_CreateSessionRequest_Encoding_DefaultBinary},
        {"ActivateSession unanswered", OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary},
    };
    for (const auto& c : cases) {
        FakeServer silent;
        std::atomic<int> arrived{0};
        silent.on(c.unanswered, states_unanswered(arrived));
        FakeServer answering;
        std::atomic<FakeServer*> target{&silent};
        UaTest::StatusRecorder log; // outlives the session that calls it
        ClientSession session([&] { return target.load()->make_transport(); });
        UaStatusCode connected = OpcUa_Good;
        std::thread connecting(
            [&] { connected = session.connect("opc.tcp://fake", states_options(), {}, log.listener()); });
        EXPECT_TRUE(states_wait_until([&] { return arrived.load() > 0; })) << c.label;

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good) << c.label;
        connecting.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.label;
        EXPECT_TRUE(ua_is_bad(connected)) << c.label;
        EXPECT_FALSE(session.is_connected()) << c.label;
        std::int64_t value = 0;
        EXPECT_EQ(states_read(session, 5, value), OpcUa_BadServerNotConnected) << c.label;

        // Back to Idle: the next connect runs, and the first status the owner hears is its Connected.
        target = &answering;
        EXPECT_EQ(session.connect("opc.tcp://fake", states_options(), {}, log.listener()), OpcUa_Good) << c.label;
        EXPECT_EQ(log.wait_for(1), std::vector<int>{1}) << c.label;
        EXPECT_EQ(states_read(session, 5, value), OpcUa_Good) << c.label;
        EXPECT_EQ(value, 5) << c.label;
    }
}

TEST(ClientSessionStates, ACloseWhileAReconnectWaitsStopsItAndReportsDisconnected)
{
    FakeServer server;
    std::atomic<bool> isActivationSilent{false};
    std::atomic<int> silentActivations{0};
    server.on(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary,
              [&](BinaryReader&) -> std::optional<std::vector<std::uint8_t>> {
                  if (isActivationSilent) {
                      ++silentActivations;
                      return std::nullopt;
                  }
                  return FakeServer::respond(ActivateSessionResponse{});
              });
    UaTest::StatusRecorder log;
    ClientSession session([&] { return server.make_transport(); });
    ASSERT_EQ(session.connect("opc.tcp://fake", states_options(), {}, log.listener()), OpcUa_Good);
    isActivationSilent = true;
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_EQ(log.wait_for(2), (std::vector<int>{1, 3}));
    EXPECT_TRUE(states_wait_until([&] { return silentActivations.load() > 0; }));
    EXPECT_FALSE(session.is_connected());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good); // no channel left to close the session on
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(log.wait_for(3), (std::vector<int>{1, 3, 0}));
    EXPECT_FALSE(session.is_connected());
}

TEST(ClientSessionStates, AStopWhileAReconnectWaitsForItsNewSessionClosesThatSessionWhenItsAnswerComes)
{
    // The server forgot the session (as after its restart), so the reconnect makes a new one; the
    // server holds that CreateSession's answer back across the stop. The stop waits for nothing,
    // and the session the late answer names is closed on the server all the same.
    for (const bool isShutdown : {false, true}) {
        FakeServer server;
        UaTest::StatusRecorder log;
        ClientSession session([&] { return server.make_transport(); });
        // Before the session's destructor, which waits for the task that waits for the answer.
        const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { server.release_held(); });
        ASSERT_EQ(session.connect("opc.tcp://fake", states_options(), {}, log.listener()), OpcUa_Good);
        server.sessionsCreated += 10; // the reconnect's activation of session 1 is refused
        server.hold(OpcUaId_CreateSessionRequest_Encoding_DefaultBinary);
        server.current()->push({}, OpcUa_BadConnectionClosed);
        ASSERT_TRUE(server.wait_for_held()) << isShutdown;

        const auto start = std::chrono::steady_clock::now();
        if (isShutdown) {
            session.shutdown();
        } else {
            EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << isShutdown;
        EXPECT_FALSE(session.is_connected()) << isShutdown;

        server.release_held();
        const UaNodeId lateSession(2000 + 12, 1);
        EXPECT_TRUE(states_wait_until([&] {
            const auto closed = server.closed_tokens();
            return std::find(closed.begin(), closed.end(), lateSession) != closed.end();
        })) << isShutdown;
    }
}

// Without automatic reconnect a lost session reports its loss and, its task ended, Disconnected,
// and is held: the next connect to the same endpoint re-activates it on its new channel (no new
// session on the server), one the server no longer knows is replaced by a new session on that
// channel, and a connect whose re-activation gets no answer keeps it held for the next connect.
TEST(ClientSessionStates, ALostSessionIsTakenOverByTheNextConnect)
{
    FakeServer server;
    UaTest::StatusRecorder log;
    ClientSession session([&] { return server.make_transport(); });
    SessionOptions options = states_options();
    options.automaticReconnect = false;
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_BadInvalidState);
    EXPECT_TRUE(session.is_connected());
    ASSERT_EQ(server.sessionsCreated.load(), 1u);

    // Lost: re-activated by the next connect, on a new channel; no session is made.
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_EQ(log.wait_for(3), (std::vector<int>{1, 3, 0}));
    // Disconnected is the task's last report: a connect that comes before its end is refused.
    std::this_thread::sleep_for(200ms);
    const std::uint32_t activationsBefore = server.activations.load();
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(log.wait_for(4), (std::vector<int>{1, 3, 0, 1}));
    EXPECT_EQ(server.sessionsCreated.load(), 1u) << "the lost session was taken over";
    EXPECT_EQ(server.activations.load(), activationsBefore + 1);
    std::int64_t value = 0;
    EXPECT_EQ(states_read(session, 8, value), OpcUa_Good);

    // Lost again, and the link breaks while the re-activation is under way: the session stays
    // held, and the connect after it takes it over.
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_EQ(log.wait_for(6), (std::vector<int>{1, 3, 0, 1, 3, 0}));
    std::this_thread::sleep_for(200ms); // the task's end, as above
    server.hold(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary);
    std::promise<UaStatusCode> broken;
    session.connect_async("opc.tcp://fake", options, {}, log.listener(),
                          [&broken](UaStatusCode status) { broken.set_value(status); });
    ASSERT_TRUE(server.wait_for_held());
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_NE(broken.get_future().get(), OpcUa_Good);
    server.release_held();
    EXPECT_TRUE(states_wait_until(
        [&] { return session.connect("opc.tcp://fake", options, {}, log.listener()) == OpcUa_Good; }));
    EXPECT_EQ(server.sessionsCreated.load(), 1u) << "still the first session";

    // Lost again, and the connect's deadline cuts the re-activation off: its answer comes, and
    // the session is closed on the server (none is left behind); the next connect makes one.
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_TRUE(states_wait_until([&] { return !session.is_connected(); }));
    SessionOptions quick = options;
    quick.connectTimeout = 300ms;
    server.hold(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary);
    EXPECT_TRUE(states_wait_until(
        [&] { return session.connect("opc.tcp://fake", quick, {}, log.listener()) == OpcUa_BadTimeout; }));
    server.release_held();
    EXPECT_TRUE(states_wait_until([&] {
        const auto closed = server.closed_tokens();
        return std::find(closed.begin(), closed.end(), UaNodeId(2001, 1)) != closed.end();
    }));
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(server.sessionsCreated.load(), 2u);

    // The server forgets the session (it restarted): the connect makes a new one on its channel.
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_TRUE(states_wait_until([&] { return !session.is_connected(); }));
    ++server.sessionsCreated; // the token the client holds is no longer accepted
    EXPECT_TRUE(states_wait_until(
        [&] { return session.connect("opc.tcp://fake", options, {}, log.listener()) == OpcUa_Good; }));
    EXPECT_EQ(server.sessionsCreated.load(), 4u) << "one new session";
    EXPECT_EQ(states_read(session, 8, value), OpcUa_Good);

    // A disconnect lets go of a held session: the connect after it makes a new one.
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_TRUE(states_wait_until([&] { return !session.is_connected(); }));
    EXPECT_TRUE(states_wait_until([&] { return session.disconnect(true, 1000ms) == OpcUa_Good; }));
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(server.sessionsCreated.load(), 5u);
    EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good);
}

TEST(ClientSessionStates, AChannelThatBreaksAsTheReconnectActivatesIsReplacedAgain)
{
    FakeServer server;
    std::atomic<int> activations{0};
    std::atomic<bool> armed{false};
    server.on(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary,
              [&](BinaryReader&) -> std::optional<std::vector<std::uint8_t>> {
                  if (++activations == 2) {
                      armed = true; // the first reconnect's channel fails right after this answer
                  }
                  return FakeServer::respond(ActivateSessionResponse{});
              });
    UaTest::StatusRecorder log;
    ClientSession session([&] { return std::make_unique<StatesBreakingTransport>(server.make_transport(), armed); });
    ASSERT_EQ(session.connect("opc.tcp://fake", states_options(), {}, log.listener()), OpcUa_Good);
    server.current()->push({}, OpcUa_BadConnectionClosed);
    // The broken notice of the new channel may come before or after its activation is taken in;
    // either way that channel is given up and a third one opened.
    EXPECT_EQ(log.wait_for(5), (std::vector<int>{1, 3, 1, 3, 1}));
    EXPECT_EQ(activations.load(), 3);
    std::int64_t value = 0;
    EXPECT_EQ(states_read(session, 6, value), OpcUa_Good);
    EXPECT_EQ(value, 6);
}

} // namespace client_session_states_test
