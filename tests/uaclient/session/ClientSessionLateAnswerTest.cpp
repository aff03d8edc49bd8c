// A server that makes the session at once but answers the session step (CreateSession or
// ActivateSession) only after the connect's deadline, against the message-level fake server on a
// clock that moves only when the test moves it: the connect ends at its deadline, its channel stays
// open for the late answer, the session that answer names is closed on the server, and a next
// connect of the same session to that server sends nothing before then.
#include "uaclient/session/ClientSession.h"

#include "tests/uaclient/session/FakeServer.h"
#include "tests/uaclient/session/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace client_session_late_answer_test {

using namespace UaStack;
using UaTest::FakeServer;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 1000ms;

SessionOptions late_options()
{
    SessionOptions options;
    options.applicationName = "test";
    options.connectTimeout = kConnectTimeout;
    options.watchdogTime = 0ms;
    return options;
}

bool late_wait_until(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether the last message the client wrote on `transport` closes the channel (CLO).
bool late_channel_closed(const UaTest::FakeTransport* transport)
{
    const auto written = transport->written();
    return !written.empty() && std::string(written.back().begin(), written.back().begin() + 3) == "CLO";
}

TEST(ClientSessionLateAnswer, AStepAnsweredAfterTheDeadlineHasItsSessionClosedBeforeTheNextConnectSendsAnything)
{
    const struct {
        const char* label;
        std::uint32_t late; // the request whose answer comes after the deadline
    } cases[] = {
        {"CreateSession answered late", OpcUaId_CreateSessionRequest_Encoding_DefaultBinary},
        {"ActivateSession answered late", OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeServer server;
        const auto clock = UaTest::ManualClock::make();
        // Its destructor waits for its task and what a deadline detached from it, before the server goes.
        ClientSession session([&] { return server.make_transport(); }, clock);
        // Before the session's destructor (its detached task waits for what the server holds).
        const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { server.release_held(); });
        server.hold(c.late);
        const auto deadline = clock->now() + kConnectTimeout;
        std::promise<UaStatusCode> first;
        session.connect_async("opc.tcp://fake", late_options(), {}, nullptr,
                              [&first](UaStatusCode status) { first.set_value(status); });
        ASSERT_TRUE(server.wait_for_held());
        const UaTest::FakeTransport* firstChannel = server.current();
        EXPECT_EQ(server.sessionsCreated.load(), 1u); // the server has made the session

        // The connect ends at its deadline, and not before it, whatever the step waits for.
        ASSERT_TRUE(clock->wait_for_waiter(deadline));
        auto firstDone = first.get_future();
        clock->advance(kConnectTimeout - 1ms);
        EXPECT_EQ(firstDone.wait_for(50ms), std::future_status::timeout) << "the connect ended before its deadline";
        clock->advance(1ms);
        ASSERT_EQ(firstDone.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(firstDone.get(), OpcUa_BadTimeout);
        EXPECT_FALSE(session.is_connected());
        // The channel stays open for the answer under way: a close now would leave the session
        // made for the connect on the server, with no one to name it.
        EXPECT_FALSE(late_channel_closed(firstChannel));

        // The next connect to the server waits for that answer: nothing goes out meanwhile.
        std::promise<UaStatusCode> second;
        session.connect_async("opc.tcp://fake", late_options(), {}, nullptr,
                              [&second](UaStatusCode status) { second.set_value(status); });
        auto secondDone = second.get_future();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(secondDone.wait_for(0ms), std::future_status::timeout);
        EXPECT_EQ(server.current(), firstChannel) << "the next connect opened a channel";
        EXPECT_EQ(server.sessionsCreated.load(), 1u) << "the next connect made a session";

        // The answer comes: the session it names is closed on the server, then its channel; then
        // the next connect goes on, and connects.
        server.release_held();
        EXPECT_TRUE(late_wait_until([&] { return server.sessionsClosed.load() == 1; }));
        EXPECT_EQ(server.closed_tokens(), std::vector<UaNodeId>{UaNodeId(2001, 1)});
        EXPECT_TRUE(late_wait_until([&] { return late_channel_closed(firstChannel); }));
        ASSERT_EQ(secondDone.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(secondDone.get(), OpcUa_Good);
        EXPECT_EQ(server.sessionsCreated.load(), 2u);
        EXPECT_NE(server.current(), firstChannel);
        EXPECT_TRUE(session.is_connected());
        EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good);
    }
}

// The connect's deadline passes while the answer of an earlier step, cut off by its own deadline,
// is still awaited: that connect ends at its deadline too (BadTimeout), having sent nothing, and a
// close ends a connect waiting so at once.
TEST(ClientSessionLateAnswer, AConnectWaitingForAnEarlierLateAnswerEndsAtItsDeadlineOrAtAClose)
{
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closed while it waits" : "its deadline passes while it waits");
        FakeServer server;
        const auto clock = UaTest::ManualClock::make();
        ClientSession session([&] { return server.make_transport(); }, clock);
        const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { server.release_held(); });
        server.hold(OpcUaId_CreateSessionRequest_Encoding_DefaultBinary);
        std::promise<UaStatusCode> first;
        session.connect_async("opc.tcp://fake", late_options(), {}, nullptr,
                              [&first](UaStatusCode status) { first.set_value(status); });
        ASSERT_TRUE(server.wait_for_held());
        ASSERT_TRUE(clock->wait_for_waiter(clock->now() + kConnectTimeout));
        clock->advance(kConnectTimeout);
        ASSERT_EQ(first.get_future().get(), OpcUa_BadTimeout);

        std::promise<UaStatusCode> second;
        const auto secondDeadline = clock->now() + kConnectTimeout;
        session.connect_async("opc.tcp://fake", late_options(), {}, nullptr,
                              [&second](UaStatusCode status) { second.set_value(status); });
        auto secondDone = second.get_future();
        if (closes) {
            std::this_thread::sleep_for(50ms);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
            ASSERT_EQ(secondDone.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(secondDone.get(), OpcUa_BadConnectionClosed);
        } else {
            ASSERT_TRUE(clock->wait_for_waiter(secondDeadline));
            clock->advance(kConnectTimeout);
            ASSERT_EQ(secondDone.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(secondDone.get(), OpcUa_BadTimeout);
        }
        EXPECT_EQ(server.sessionsCreated.load(), 1u);
        server.release_held();
        EXPECT_TRUE(late_wait_until([&] { return server.sessionsClosed.load() == 1; }));
    }
}

} // namespace client_session_late_answer_test
