// The session layer against a message-level fake server: lost answers, service faults, a
// connection that drops (with the server keeping or forgetting the session), and the statuses
// the owner hears on the way.
#include "uaclient/session/ClientSession.h"

#include "tests/uaclient/client/StatusRecorder.h"
#include "tests/uaclient/session/FakeServer.h"
#include "tests/uaclient/session/ManualClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace client_session_test {

using namespace UaStack;
using UaTest::FakeServer;
using namespace std::chrono_literals;

SessionOptions test_options()
{
    SessionOptions options;
    options.applicationName = "test";
    options.connectTimeout = 2000ms;
    options.watchdogTime = 0ms;
    options.reconnectDelay = 50ms;
    return options;
}

UaStatusCode read_one(ClientSession& session, std::uint32_t node, std::int64_t& value,
                      std::chrono::milliseconds timeout = 2000ms)
{
    ReadRequest request;
    request.nodesToRead.emplace_back().nodeId = UaNodeId(node);
    ReadResponse response;
    CallSettings settings;
    settings.timeout = timeout;
    const UaStatusCode status = session.invoke(request, response, settings);
    if (status == OpcUa_Good && (response.results.size() != 1 || !response.results[0].value.to_int64(value))) {
        return OpcUa_BadUnknownResponse;
    }
    return status;
}

TEST(ClientSession, ALostAnswerTimesOutAndTheChannelStaysUsable)
{
    FakeServer server;
    server.on(OpcUaId_ReadRequest_Encoding_DefaultBinary,
              [](BinaryReader& reader) -> std::optional<std::vector<std::uint8_t>> {
                  ReadRequest request;
                  if (!decode(reader, request) || request.nodesToRead.at(0).nodeId == UaNodeId(666)) {
                      return std::nullopt; // never answered
                  }
                  ReadResponse response;
                  response.results.emplace_back().value.set_int32(
                      static_cast<std::int32_t>(request.nodesToRead[0].nodeId.numeric()));
                  return FakeServer::respond(response);
              });
    const auto clock = UaTest::ManualClock::make();
    ClientSession session([&] { return server.make_transport(); }, clock);
    UaTest::StatusRecorder log;
    ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(log.wait_for(1), std::vector<int>{1});

    std::int64_t value = 0;
    const auto deadline = clock->now() + 200ms;
    auto lost = std::async(std::launch::async, [&] { return read_one(session, 666, value, 200ms); });
    ASSERT_TRUE(clock->wait_for_waiter(deadline));
    clock->advance(199ms);
    EXPECT_EQ(lost.wait_for(50ms), std::future_status::timeout) << "the call ended before its deadline";
    clock->advance(1ms);
    ASSERT_EQ(lost.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(lost.get(), OpcUa_BadTimeout);
    EXPECT_EQ(read_one(session, 42, value), OpcUa_Good);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(session.is_connected());
    EXPECT_EQ(session.disconnect(true, 1000ms), OpcUa_Good);
    EXPECT_EQ(log.wait_for(2), (std::vector<int>{1, 0}));
}

TEST(ClientSession, ServiceFaultsAndUnexpectedAnswersGiveTheirStatus)
{
    const struct {
        const char* label;
        FakeServer::Handler handler;
        UaStatusCode expected;
    } cases[] = {
        {"service fault", [](BinaryReader&) { return FakeServer::respond_fault(OpcUa_BadTooManyOperations); },
         OpcUa_BadTooManyOperations},
        {"fault that claims Good", [](BinaryReader&) { return FakeServer::respond_fault(OpcUa_Good); },
         OpcUa_BadUnknownResponse},
        {"answer of another service", [](BinaryReader&) { return FakeServer::respond(CloseSessionResponse{}); },
         OpcUa_BadUnknownResponse},
        {"truncated answer",
         [](BinaryReader&) {
             auto body = *FakeServer::respond(ReadResponse{});
             body.resize(body.size() - 3);
             return std::optional(body);
         },
         OpcUa_BadDecodingError},
    };
    for (const auto& c : cases) {
        FakeServer server;
        ClientSession session([&] { return server.make_transport(); });
        ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, nullptr), OpcUa_Good) << c.label;
        server.on(OpcUaId_ReadRequest_Encoding_DefaultBinary, c.handler);
        std::int64_t value = 0;
        EXPECT_EQ(read_one(session, 1, value), c.expected) << c.label;
        EXPECT_TRUE(session.is_connected()) << c.label;
    }
}

TEST(ClientSession, ReconnectsAfterTheConnectionDrops)
{
    // Any refusal of the re-activation makes a new session, whatever its status says.
    const struct {
        const char* label;
        bool serverForgetsSession;
        UaStatusCode refusal;
        std::vector<int> expected;
    } cases[] = {
        {"session survives", false, OpcUa_BadSessionIdInvalid, {1, 3, 1}},
        {"server restarted", true, OpcUa_BadSessionIdInvalid, {1, 3, 5, 1}},
        {"re-activation refused", true, OpcUa_BadApplicationSignatureInvalid, {1, 3, 5, 1}},
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.staleSessionStatus = c.refusal;
        ClientSession session([&] { return server.make_transport(); });
        UaTest::StatusRecorder log;
        ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, log.listener()), OpcUa_Good) << c.label;
        if (c.serverForgetsSession) {
            ++server.sessionsCreated; // the token the client holds is no longer accepted
        }
        server.current()->push({}, OpcUa_BadConnectionClosed);
        EXPECT_EQ(log.wait_for(c.expected.size()), c.expected) << c.label;
        std::int64_t value = 0;
        EXPECT_EQ(read_one(session, 5, value), OpcUa_Good) << c.label;
        EXPECT_EQ(value, 5) << c.label;
    }
}

TEST(ClientSession, WithoutAutomaticReconnectALostConnectionEndsTheSession)
{
    FakeServer server;
    ClientSession session([&] { return server.make_transport(); });
    UaTest::StatusRecorder log;
    SessionOptions options = test_options();
    options.automaticReconnect = false;
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good);
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_EQ(log.wait_for(3), (std::vector<int>{1, 3, 0}));
    std::int64_t value = 0;
    EXPECT_EQ(read_one(session, 5, value), OpcUa_BadServerNotConnected);
}

TEST(ClientSession, RenewsTheTokenBeforeItExpires)
{
    FakeServer server;
    server.tokenLifetime = 400; // renewal 300 ms after each token
    const auto clock = UaTest::ManualClock::make();
    ClientSession session([&] { return server.make_transport(); }, clock);
    ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, nullptr), OpcUa_Good);
    const auto opens = [&] {
        std::size_t count = 0;
        for (const auto& written : server.current()->written()) {
            count += written[0] == 'O' ? 1 : 0;
        }
        return count;
    };
    const auto eventuallyOpens = [&](std::size_t expected) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (opens() < expected && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(2ms);
        }
        return opens();
    };
    ASSERT_EQ(opens(), 1u);
    const auto issued = clock->now();
    for (std::size_t renewal = 1; renewal <= 3; ++renewal) {
        // The keep-alive thread waits for the renewal time of the newest token.
        ASSERT_TRUE(clock->wait_for_waiter(issued + static_cast<int>(renewal) * 300ms)) << "renewal " << renewal;
        clock->advance(299ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(opens(), renewal) << "renewed before 75 % of the lifetime";
        clock->advance(1ms);
        EXPECT_EQ(eventuallyOpens(renewal + 1), renewal + 1);
    }
    std::int64_t value = 0;
    EXPECT_EQ(read_one(session, 9, value), OpcUa_Good);
}

TEST(ClientSession, AFailedConnectLeavesNothingOpen)
{
    FakeServer server;
    server.on(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary,
              [](BinaryReader&) { return FakeServer::respond_fault(OpcUa_BadIdentityTokenRejected); });
    ClientSession session([&] { return server.make_transport(); });
    UaTest::StatusRecorder log;
    EXPECT_EQ(session.connect("opc.tcp://fake", test_options(), {}, log.listener()), OpcUa_BadIdentityTokenRejected);
    EXPECT_FALSE(session.is_connected());
    const auto written = server.current()->written();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(std::string(written.back().begin(), written.back().begin() + 3), "CLO");
    std::int64_t value = 0;
    EXPECT_EQ(read_one(session, 5, value), OpcUa_BadServerNotConnected);
}

TEST(ClientSession, ShutdownEndsAWaitingCallOrConnectAtOnceAndForGood)
{
    // The server holds its answer back and the session's clock stands still: nothing can end by
    // its own time-out, only by the shutdown.
    const struct {
        const char* label;
        std::uint32_t heldRequest; // answered only after the shutdown
    } cases[] = {
        {"a call waits for its answer", OpcUaId_ReadRequest_Encoding_DefaultBinary},
        {"a connect waits for CreateSession", OpcUaId_CreateSessionRequest_Encoding_DefaultBinary},
    };
    for (const auto& c : cases) {
        FakeServer server;
        const auto clock = UaTest::ManualClock::make();
        ClientSession session([&] { return server.make_transport(); }, clock);
        // Before the session's destructor, which waits for a task that waits for the held answer.
        const std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { server.release_held(); });
        UaTest::StatusRecorder log;
        SessionOptions options = test_options();
        options.connectTimeout = 600s;
        const bool connects = c.heldRequest == OpcUaId_CreateSessionRequest_Encoding_DefaultBinary;
        if (!connects) {
            ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, log.listener()), OpcUa_Good) << c.label;
        }
        server.hold(c.heldRequest);
        std::int64_t value = 0;
        auto waiting = std::async(std::launch::async, [&] {
            if (connects) {
                return session.connect("opc.tcp://fake", options, {}, log.listener());
            }
            return read_one(session, 1, value, 600s);
        });
        ASSERT_TRUE(server.wait_for_held()) << c.label;
        session.shutdown();
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << c.label;
        EXPECT_EQ(waiting.get(), OpcUa_BadShutdown) << c.label;
        EXPECT_FALSE(session.is_connected()) << c.label;
        const std::vector<int> heard = connects ? std::vector<int>{} : std::vector<int>{1, 0};
        EXPECT_EQ(log.wait_for(heard.size()), heard) << c.label;
        EXPECT_EQ(session.connect("opc.tcp://fake", options, {}, nullptr), OpcUa_BadShutdown) << c.label;
        EXPECT_EQ(read_one(session, 1, value), OpcUa_BadServerNotConnected) << c.label;

        // The held answer comes now. The session that a late CreateSession answer names is closed
        // on the server all the same; a late read answer is dropped. Either way the session's
        // CloseSession and then the channel's close go out.
        server.release_held();
        const auto isChannelClosed = [&] {
            const auto written = server.current()->written();
            return !written.empty() && std::string(written.back().begin(), written.back().begin() + 3) == "CLO";
        };
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!isChannelClosed() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(isChannelClosed()) << c.label;
        EXPECT_EQ(server.sessionsClosed.load(), 1u) << c.label;
    }
}

// A shutdown returns at once, but the session's channel stays open for the CloseSession's answer,
// on the loop: it closes when the answer comes, or kCloseAnswerWait after the CloseSession went out
// (on the session's clock, which stands still here until the test moves it).
TEST(ClientSession, AShutDownSessionsChannelClosesAtTheCloseSessionAnswerOrAtTheWaitsEnd)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the answer comes" : "no answer comes");
        FakeServer server;
        const auto clock = UaTest::ManualClock::make();
        ClientSession session([&] { return server.make_transport(); }, clock);
        ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, nullptr), OpcUa_Good);
        server.hold(OpcUaId_CloseSessionRequest_Encoding_DefaultBinary);
        const auto isChannelClosed = [&] {
            const auto written = server.current()->written();
            return !written.empty() && std::string(written.back().begin(), written.back().begin() + 3) == "CLO";
        };
        const auto waitUntilClosed = [&] {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!isChannelClosed() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(5ms);
            }
            return isChannelClosed();
        };
        session.shutdown();
        ASSERT_TRUE(server.wait_for_held());
        EXPECT_EQ(server.sessionsClosed.load(), 1u);
        // A close right behind the CloseSession (or a wait of no length) would show by now.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(isChannelClosed()) << "the channel closed before the CloseSession's answer";
        if (answered) {
            server.release_held();
        } else {
            clock->advance(ClientSession::kCloseAnswerWait - 1ms);
            std::this_thread::sleep_for(200ms);
            EXPECT_FALSE(isChannelClosed()) << "the channel closed before the wait's end";
            clock->advance(1ms);
        }
        EXPECT_TRUE(waitUntilClosed());
        server.release_held();
    }
}

// The end of the process while a stopped connect's task still waits for the ActivateSession answer
// that the server never sends (the connect's time-out is 600 s): the task's wait ends at once, the
// CloseSession of the session that CreateSession made goes out, and the process ends with exit
// code 0, well within the exit's 3 s: nothing is left holding the loop (in the sanitizer builds a
// leak report at the end would change the code).
TEST(ClientSessionDeathTest, AtTheProcessEndAStoppedConnectEndsItsSessionAndLeavesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Never destroyed: the server answers while the process ends.
            static auto* const server = new FakeServer();
            server->on(OpcUaId_CloseSessionRequest_Encoding_DefaultBinary,
                       [](BinaryReader& reader) -> std::optional<std::vector<std::uint8_t>> {
                           UaNodeId token;
                           if (decode(reader, token) && token == UaNodeId(2001, 1)) {
                               std::fputs("CloseSession of the held session\n", stderr);
                           }
                           return FakeServer::respond(CloseSessionResponse{});
                       });
            server->hold(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary);
            auto session = std::make_shared<ClientSession>([] { return server->make_transport(); });
            SessionOptions options = test_options();
            options.connectTimeout = 600s;
            session->connect_async("opc.tcp://fake", options, {}, nullptr, [](UaStatusCode) {});
            if (!server->wait_for_held()) {
                std::exit(2);
            }
            session->shutdown();
            session.reset(); // the stopped connect's task holds it now
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "CloseSession of the held session");
}

} // namespace client_session_test
