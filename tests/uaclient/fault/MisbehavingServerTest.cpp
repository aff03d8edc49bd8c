// Scripted servers that misbehave while the client connects: answers under the wrong request
// id, silence after Acknowledge, a first service request never answered, a flood of chunks for
// requests never sent. Every connect must end within its time-out (plus a small margin) without
// spinning a core, and disconnect from another thread must end a connect at once.
#include "tests/uaclient/fault/FaultTestSupport.h"
#include "tests/uaclient/fault/ScriptedUaServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace misbehaving_server_test {

using namespace UaFaultTest;
using UaTest::ScriptedTcpServer;

constexpr auto kConnectTimeout = 600ms;
// Room for a loaded machine (several builds run beside the tests).
constexpr double kMarginSeconds = 0.8;

using Script = std::function<void(ScriptedUaSide&)>;

// Opens the channel, then hands each further request to `onRequest` until the client leaves.
Script after_open(std::function<void(ScriptedUaSide&, const ClientMessage&)> onRequest)
{
    return [onRequest](ScriptedUaSide& side) {
        const ClientMessage open = side.read();
        side.answer_open(open.requestId);
        for (int i = 0; i < 16; ++i) {
            const ClientMessage request = side.read();
            if (request.bytes.empty()) {
                return;
            }
            onRequest(side, request);
        }
    };
}

void silent(ScriptedUaSide&, const ClientMessage&) {}

TEST(MisbehavingServer, ConnectEndsAtItsDeadlineWithoutSpinning)
{
    std::vector<std::uint8_t> strayBody(4000, 0x55);
    const struct {
        const char* label;
        Script script;
        UaStatusCode expected;
    } cases[] = {
        {"silence after Acknowledge", [](ScriptedUaSide&) {}, OpcUa_BadTimeout},
        {"open answered under another request id",
         [](ScriptedUaSide& side) {
             const ClientMessage open = side.read();
             side.answer_open(open.requestId + 1000);
         },
         OpcUa_BadTimeout},
        {"CreateSession never answered", after_open(silent), OpcUa_BadTimeout},
        {"ActivateSession never answered", after_open([](ScriptedUaSide& side, const ClientMessage& request) {
             if (request.typeId == UaStack::OpcUaId_CreateSessionRequest_Encoding_DefaultBinary) {
                 side.answer_session(request);
             }
         }),
         OpcUa_BadTimeout},
        {"CreateSession answered under another request id",
         after_open([](ScriptedUaSide& side, const ClientMessage& request) {
             UaStack::CreateSessionResponse response;
             side.answer(request.requestId + 1, response);
         }),
         OpcUa_BadTimeout},
        // Intermediate chunks of a message nobody asked for: dropped, and a stream of them
        // ends the channel instead of being held.
        {"flood of chunks for requests never sent",
         after_open([&strayBody](ScriptedUaSide& side, const ClientMessage& request) {
             for (std::uint32_t i = 0; i < 2000; ++i) {
                 side.write_chunk('C', request.requestId + 5000, strayBody);
             }
         }),
         OpcUa_BadUnknownResponse},
    };
    // Each case's server and session stay to the end, the sessions going first: a connect that
    // its deadline cut off during a session step leaves its channel open for the answer (up to
    // the step's own time-out), and the session's destructor waits for that; so the cases' waits
    // run side by side.
    std::vector<std::unique_ptr<ScriptedTcpServer>> servers;
    std::vector<std::unique_ptr<UaStack::ClientSession>> sessions;
    for (const auto& c : cases) {
        const ScriptedTcpServer& server =
            *servers.emplace_back(std::make_unique<ScriptedTcpServer>([&c](boost::asio::ip::tcp::socket& socket) {
                if (!ScriptedTcpServer::acknowledge(socket)) {
                    return;
                }
                ScriptedUaSide side(socket);
                c.script(side);
                ScriptedTcpServer::drain(socket);
            }));
        const auto& session = sessions.emplace_back(make_session());
        const double cpuBefore = cpu_seconds();
        const auto start = Clock::now();
        UaStatusCode status = OpcUa_Good;
        {
            HangGuard guard(10s, c.label);
            status = session->connect(server.url(), fault_options(kConnectTimeout), {}, nullptr);
        }
        const double elapsed = seconds_since(start);
        const double cpu = cpu_seconds() - cpuBefore;
        EXPECT_EQ(status, c.expected) << c.label;
        EXPECT_LT(elapsed, std::chrono::duration<double>(kConnectTimeout).count() + kMarginSeconds) << c.label;
        // Waiting, not spinning: well under one core for the time the connect took.
        EXPECT_LT(cpu, 0.5 * elapsed + 0.2) << c.label << ": " << cpu << " s CPU in " << elapsed << " s";
        EXPECT_FALSE(session->is_connected()) << c.label;
    }
}

TEST(MisbehavingServer, DisconnectOrReleaseEndsAPendingConnectAtOnce)
{
    for (const bool release : {false, true}) {
        const char* label = release ? "release" : "disconnect";
        ScriptedTcpServer server([](boost::asio::ip::tcp::socket& socket) {
            if (ScriptedTcpServer::acknowledge(socket)) {
                ScriptedTcpServer::drain(socket); // never answers OpenSecureChannel
            }
        });
        auto session = make_session();
        HangGuard guard(15s, label);
        UaStatusCode status = OpcUa_Good;
        // The connecting thread holds the session itself, not the owner's pointer, which the release
        // below resets; the destructor waits for the connect it aborts.
        auto* connectingSession = session.get();
        std::thread connecting([&, connectingSession] {
            status = connectingSession->connect(server.url(), fault_options(10s), {}, nullptr);
        });
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        if (release) {
            session.reset(); // as at shutdown: the owner lets the session go
        } else {
            (void)session->disconnect(true, 1000ms);
        }
        const double ended = seconds_since(start);
        connecting.join();
        EXPECT_LT(ended, 1.0) << label;
        EXPECT_TRUE(ua_is_bad(status)) << label;
    }
}

// A connect whose OpenSecureChannel is not answered in time closes the channel without a
// CloseSecureChannel: the server has given no channel, and a CLO before the OPN's answer is a
// message it cannot read (node-opcua answers it as an "invalid securityPolicy").
TEST(MisbehavingServer, AChannelNeverOpenedIsClosedWithoutACloseSecureChannel)
{
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    {
        ScriptedTcpServer server([&](boost::asio::ip::tcp::socket& socket) {
            if (!ScriptedTcpServer::acknowledge(socket)) {
                return;
            }
            for (;;) { // never answers OpenSecureChannel; counts what comes until the end
                const std::vector<std::uint8_t> chunk = ScriptedTcpServer::read_message(socket);
                if (chunk.size() < 3) {
                    return;
                }
                const std::string type(chunk.begin(), chunk.begin() + 3);
                opens += type == "OPN" ? 1 : 0;
                closes += type == "CLO" ? 1 : 0;
            }
        });
        auto session = make_session();
        HangGuard guard(15s, "a connect whose OpenSecureChannel is never answered");
        EXPECT_TRUE(ua_is_bad(session->connect(server.url(), fault_options(1s), {}, nullptr)));
        session.reset();
    } // the server has read up to the end of the connection
    EXPECT_EQ(opens.load(), 1);
    EXPECT_EQ(closes.load(), 0);
}

} // namespace misbehaving_server_test
