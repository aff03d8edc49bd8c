// The session's reconnect and close paths end to end against the real node-opcua peer, through
// the fault proxy: a dropped channel is replaced and the same session taken over to it (the
// peer holds one session, the owner hears no NewSessionCreated), and a close while a connect
// waits for the peer's answer ends the connect at once and leaves no session behind.
#include "tests/uaclient/fault/FaultTestSupport.h"
#include "tests/uaclient/fault/ProxiedPeerSuite.h"
#include "tests/uaclient/client/StatusRecorder.h"

#include <gtest/gtest.h>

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

} // namespace client_session_peer_test
