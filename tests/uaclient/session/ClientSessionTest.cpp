// The session layer against a message-level fake server: lost answers, service faults, a
// connection that drops (with the server keeping or forgetting the session), and the statuses
// the owner hears on the way.
#include "uaclient/session/ClientSession.h"

#include "tests/uaclient/client/StatusRecorder.h"
#include "tests/uaclient/session/FakeServer.h"

#include <gtest/gtest.h>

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
    ClientSession session([&] { return server.make_transport(); });
    UaTest::StatusRecorder log;
    ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, log.listener()), OpcUa_Good);
    EXPECT_EQ(log.wait_for(1), std::vector<int>{1});

    std::int64_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_one(session, 666, value, 200ms), OpcUa_BadTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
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
    const struct {
        const char* label;
        bool serverForgetsSession;
        std::vector<int> expected;
    } cases[] = {
        {"session survives", false, {1, 3, 1}},
        {"server restarted", true, {1, 3, 5, 1}},
    };
    for (const auto& c : cases) {
        FakeServer server;
        ClientSession session([&] { return server.make_transport(); });
        UaTest::StatusRecorder log;
        ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, log.listener()), OpcUa_Good) << c.label;
        if (c.serverForgetsSession) {
            ++server.sessionsCreated; // the token the client holds is no longer known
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
    server.tokenLifetime = 400; // renewal every 300 ms
    ClientSession session([&] { return server.make_transport(); });
    ASSERT_EQ(session.connect("opc.tcp://fake", test_options(), {}, nullptr), OpcUa_Good);
    std::this_thread::sleep_for(1400ms);
    std::size_t opens = 0;
    for (const auto& written : server.current()->written()) {
        opens += written[0] == 'O' ? 1 : 0;
    }
    EXPECT_GE(opens, 3u);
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

} // namespace client_session_test
