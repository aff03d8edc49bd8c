// Which failed reconnect attempts end a lost session's reconnect so that its owner connects anew
// (SessionOptions::fallBackOnRefusedReconnect), and which leave the session reconnecting: a table
// of failures at each step of an attempt against a message-level fake server. A server that
// answers the OpenSecureChannel with an Error message or a close, that refuses a certificate or
// security check in a session step, or that no longer knows the session, falls back; one that is
// away, busy or silent, or refuses for another reason, does not, and the session connects once the
// server answers again. Every failed attempt is told to the owner; without the option nothing
// falls back.
#include "uaclient/session/ClientSession.h"

#include "tests/uaclient/client/StatusRecorder.h"
#include "tests/uaclient/session/FakeServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace client_session_fallback_test {

using namespace UaStack;
using UaTest::FakeServer;
using UaTest::FakeTransport;
using namespace std::chrono_literals;

// Where the reconnect attempts meet the server's refusal after the connection was lost.
enum class Fault {
    Open,        // the transport's open (socket, Hello) fails with the status
    Channel,     // the OpenSecureChannel is answered with an Error message of the status, or a close
    Silent,      // the OpenSecureChannel is not answered (the status is the time-out's)
    Reactivate,  // the server has forgotten the session and refuses its re-activation with the status
    Create,      // the re-activation is refused (BadApplicationSignatureInvalid), CreateSession with the status
    ActivateNew, // the same, and the new session's activation with the status
};

struct Row {
    const char* label;
    Fault fault;
    UaStatusCode status;
    ReconnectStep step; // where the session finds the attempt failed
    bool fallsBack;
};

// A falling-back row is told ending its reconnect; the others are told, and connect once the
// server answers again (those whose session the server forgot, with a new one). A re-activation
// refused for another reason makes a new session on the same channel at once: no failure.
const Row kRows[] = {
    {"server away", Fault::Open, OpcUa_BadConnectionRejected, ReconnectStep::Socket, false},
    {"server busy at the Hello", Fault::Open, OpcUa_BadTcpServerTooBusy, ReconnectStep::Socket, false},
    {"socket closed before the Acknowledge", Fault::Open, OpcUa_BadConnectionClosed, ReconnectStep::Socket, false},
    {"channel refused: security checks", Fault::Channel, OpcUa_BadSecurityChecksFailed, ReconnectStep::OpenChannel,
     true},
    {"channel refused: certificate", Fault::Channel, OpcUa_BadCertificateInvalid, ReconnectStep::OpenChannel, true},
    {"channel refused: server's own error", Fault::Channel, OpcUa_BadTcpInternalError, ReconnectStep::OpenChannel,
     true},
    {"channel refused: policy", Fault::Channel, OpcUa_BadSecurityPolicyRejected, ReconnectStep::OpenChannel, true},
    {"channel closed by the server", Fault::Channel, OpcUa_BadConnectionClosed, ReconnectStep::OpenChannel, true},
    {"channel busy", Fault::Channel, OpcUa_BadTcpServerTooBusy, ReconnectStep::OpenChannel, false},
    {"channel out of this process's resources", Fault::Channel, OpcUa_BadResourceUnavailable,
     ReconnectStep::OpenChannel, false},
    {"channel not answered", Fault::Silent, OpcUa_BadTimeout, ReconnectStep::OpenChannel, false},
    {"session unknown to the server", Fault::Reactivate, OpcUa_BadSessionIdInvalid, ReconnectStep::Reactivate, true},
    {"re-activation: security checks", Fault::Reactivate, OpcUa_BadSecurityChecksFailed, ReconnectStep::Reactivate,
     true},
    {"new session: certificate untrusted", Fault::Create, OpcUa_BadCertificateUntrusted, ReconnectStep::CreateSession,
     true},
    {"new session: too many sessions", Fault::Create, OpcUa_BadTooManySessions, ReconnectStep::CreateSession, false},
    {"new session's activation: certificate URI", Fault::ActivateNew, OpcUa_BadCertificateUriInvalid,
     ReconnectStep::ActivateNew, true},
    {"new session's activation: login refused", Fault::ActivateNew, OpcUa_BadIdentityTokenRejected,
     ReconnectStep::ActivateNew, false},
};

// A failed attempt as the owner is told of it.
struct Told {
    UaStatusCode status;
    ReconnectStep step;
    bool endsReconnect;
};

// The failures the owner is told of, and a wait for them.
class FailureLog {
public:
    std::function<void(UaStatusCode, ReconnectStep, bool)> listener()
    {
        return [this](UaStatusCode status, ReconnectStep step, bool endsReconnect) {
            std::lock_guard lock(mutex_);
            failures_.push_back({status, step, endsReconnect});
            changed_.notify_all();
        };
    }
    std::vector<Told> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return failures_.size() >= count; });
        return failures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Told> failures_;
};

bool is_open_channel(const std::vector<std::uint8_t>& bytes)
{
    MessageHeader header;
    return decode_message_header(bytes, header) == OpcUa_Good && header.type == MessageType::OpenChannel;
}

// The authentication token of an ActivateSessionRequest (the request header's first field).
UaNodeId token_of(BinaryReader reader)
{
    UaNodeId token;
    (void)decode(reader, token);
    return token;
}

// The session connects, the connection drops, and every reconnect attempt meets the row's fault
// until it is lifted.
void run_row(const Row& row, bool fallBack)
{
    SCOPED_TRACE(std::string(row.label) + (fallBack ? "" : " (no fallback)"));
    const bool endsReconnect = row.fallsBack && fallBack;
    FakeServer server;
    std::atomic<bool> faulty{false};
    // The server's answers while the fault is on; the rest as usual.
    if (row.fault == Fault::Create) {
        server.on(OpcUaId_CreateSessionRequest_Encoding_DefaultBinary,
                  [&, usual = server.handler(OpcUaId_CreateSessionRequest_Encoding_DefaultBinary)](BinaryReader& r) {
                      return faulty.load() ? FakeServer::respond_fault(row.status) : usual(r);
                  });
    } else if (row.fault == Fault::ActivateNew) {
        server.on(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary,
                  [&, usual = server.handler(OpcUaId_ActivateSessionRequest_Encoding_DefaultBinary)](BinaryReader& r) {
                      const bool isNewSession = token_of(r) == UaNodeId(2000 + server.sessionsCreated.load(), 1);
                      return faulty.load() && isNewSession ? FakeServer::respond_fault(row.status) : usual(r);
                  });
    }
    if (row.fault == Fault::Reactivate) {
        server.staleSessionStatus = row.status;
    } else if (row.fault == Fault::Create || row.fault == Fault::ActivateNew) {
        server.staleSessionStatus = OpcUa_BadApplicationSignatureInvalid;
    }
    // Made on the session's task before each channel opens.
    auto factory = [&]() -> std::unique_ptr<Transport> {
        std::unique_ptr<Transport> transport = server.make_transport();
        FakeTransport* raw = server.current();
        if (faulty.load() && row.fault == Fault::Open) {
            raw->openStatus = row.status;
        } else if (faulty.load() && (row.fault == Fault::Channel || row.fault == Fault::Silent)) {
            raw->responder = [&faulty, raw, row, usual = raw->responder](std::vector<std::uint8_t> bytes) {
                if (!faulty.load() || !is_open_channel(bytes)) {
                    usual(std::move(bytes));
                } else if (row.fault == Fault::Channel) {
                    raw->push({}, row.status); // as the transport reads the Error message, or the close
                }
            };
        }
        return transport;
    };
    ClientSession session(factory);
    UaTest::StatusRecorder statuses;
    FailureLog failures;
    SessionOptions options;
    options.applicationName = "test";
    options.connectTimeout = 1000ms; // what a silent OpenSecureChannel waits
    options.watchdogTime = 0ms;
    options.reconnectDelay = 50ms;
    options.fallBackOnRefusedReconnect = fallBack;
    options.reconnectFailed = failures.listener();
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, statuses.listener()), OpcUa_Good);
    if (row.fault == Fault::Reactivate || row.fault == Fault::Create || row.fault == Fault::ActivateNew) {
        ++server.sessionsCreated; // the server restarted: the token the client holds is no longer known
    }
    faulty = true;
    server.current()->push({}, OpcUa_BadConnectionClosed);

    const auto told = failures.wait_for(1);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().status, row.status) << status_code_name(told.front().status);
    EXPECT_EQ(told.front().step, row.step);
    EXPECT_EQ(told.front().endsReconnect, endsReconnect);
    if (endsReconnect) {
        EXPECT_EQ(statuses.wait_for(3), (std::vector<int>{1, 3, 0}));
        EXPECT_FALSE(session.is_connected());
        EXPECT_EQ(failures.wait_for(2, 300ms).size(), 1u) << "an attempt after the reconnect ended";
        return;
    }
    // The reconnect goes on, and connects once the server answers again.
    faulty = false;
    const bool forgotten = row.fault != Fault::Open && row.fault != Fault::Channel && row.fault != Fault::Silent;
    const std::vector<int> connected = forgotten ? std::vector<int>{1, 3, 5, 1} : std::vector<int>{1, 3, 1};
    EXPECT_EQ(statuses.wait_for(connected.size()), connected);
    EXPECT_TRUE(session.is_connected());
}

TEST(ClientSessionFallback, RefusalsEndTheReconnectOthersLeaveItReconnecting)
{
    for (const Row& row : kRows) {
        run_row(row, true);
    }
}

TEST(ClientSessionFallback, WithoutTheOptionEveryFailureLeavesItReconnecting)
{
    for (const Row& row : kRows) {
        if (row.fallsBack && row.fault != Fault::Reactivate) {
            run_row(row, false);
        }
    }
}

// A re-activation refused for a reason of its own (the server's nonce the client holds is not the
// server's any more) makes a new session on the same channel, as before: no failure, no fallback.
TEST(ClientSessionFallback, AReactivationRefusedOtherwiseMakesANewSessionAtOnce)
{
    FakeServer server;
    server.staleSessionStatus = OpcUa_BadApplicationSignatureInvalid;
    ClientSession session([&] { return server.make_transport(); });
    UaTest::StatusRecorder statuses;
    FailureLog failures;
    SessionOptions options;
    options.applicationName = "test";
    options.watchdogTime = 0ms;
    options.reconnectDelay = 50ms;
    options.fallBackOnRefusedReconnect = true;
    options.reconnectFailed = failures.listener();
    ASSERT_EQ(session.connect("opc.tcp://fake", options, {}, statuses.listener()), OpcUa_Good);
    ++server.sessionsCreated;
    server.current()->push({}, OpcUa_BadConnectionClosed);
    EXPECT_EQ(statuses.wait_for(4), (std::vector<int>{1, 3, 5, 1}));
    EXPECT_TRUE(failures.wait_for(1, 100ms).empty());
}

TEST(ClientSessionFallback, TheStatusesInfoBitsAndSteps)
{
    // Info bits do not change the decision; a Good or uncertain status is no refusal.
    EXPECT_TRUE(reconnect_falls_back(ReconnectStep::CreateSession, OpcUa_BadCertificateRevoked | 0x0400u));
    EXPECT_FALSE(reconnect_falls_back(ReconnectStep::OpenChannel, OpcUa_Good));
    EXPECT_FALSE(reconnect_falls_back(ReconnectStep::OpenChannel, 0x40000000u));
    // A server that no longer knows a session refuses only its re-activation so.
    EXPECT_FALSE(reconnect_falls_back(ReconnectStep::ActivateNew, OpcUa_BadSessionIdInvalid));
}

} // namespace client_session_fallback_test
