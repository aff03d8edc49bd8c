// Sends to a server that stopped reading (the node-opcua peer stopped with SIGSTOP) of a request
// larger than the socket buffers, which block in the socket: the call ends at its own deadline, a
// call queued behind the blocked send at its own, and a shutdown returns at once instead of
// waiting for the blocked send.
#include "tests/uaclient/client/PeerSuite.h"
#include "tests/uaclient/fault/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace client_session_blocked_send_test {

using namespace UaFaultTest;

// A Write of a ByteString of `size` bytes (the peer would refuse it; it never reads it).
UaStack::WriteRequest large_write(std::size_t size)
{
    UaStack::WriteRequest request;
    UaStack::WriteValue& item = request.nodesToWrite.emplace_back();
    item.nodeId = int32_node();
    item.value.value.set_byte_string(UaByteString(std::vector<std::uint8_t>(size, 0x5a)));
    return request;
}

UaStatusCode invoke_write(UaStack::ClientSession& session, UaStack::WriteRequest& request,
                          std::chrono::milliseconds timeout)
{
    UaStack::WriteResponse response;
    UaStack::CallSettings settings;
    settings.timeout = timeout;
    return session.invoke(request, response, settings);
}

// Larger than the client's send buffer and the stopped peer's receive buffer together.
constexpr std::size_t kLargeRequest = 12 * 1024 * 1024;

class ClientSessionBlockedSend : public UaTest::PeerSuite {
protected:
    void SetUp() override
    {
        PeerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        session_ = make_session();
        UaStack::SessionOptions options = fault_options(10s);
        options.watchdogTime = 0ms;
        ASSERT_EQ(session_->connect(peer->url(), options, {}, nullptr), OpcUa_Good);
        peer->send_signal(SIGSTOP);
        // A send that never ends would hold the test: the peer resumes after a while in any case.
        resumer_ = std::async(std::launch::async, [this] {
            (void)resume_.get_future().wait_for(20s);
            peer->send_signal(SIGCONT);
        });
    }
    void TearDown() override
    {
        if (resumer_.valid()) {
            resume_.set_value();
            resumer_.get();
        }
        session_.reset();
    }

    std::unique_ptr<UaStack::ClientSession> session_;
    std::promise<void> resume_;
    std::future<void> resumer_;
};

TEST_F(ClientSessionBlockedSend, ACallWhoseSendBlocksEndsAtItsDeadline)
{
    UaStack::WriteRequest request = large_write(kLargeRequest);
    const auto start = Clock::now();
    EXPECT_EQ(invoke_write(*session_, request, 2000ms), OpcUa_BadTimeout);
    EXPECT_GE(seconds_since(start), 1.9);
    // Its own deadline, and the encoding of 12 MB before it (slow under the sanitizers); without
    // the deadline the send would wait until the peer resumes, 20 s on.
    EXPECT_LT(seconds_since(start), 10.0);
}

TEST_F(ClientSessionBlockedSend, ACallQueuedBehindABlockedSendAndAShutdownDoNotWaitForIt)
{
    UaStack::WriteRequest request = large_write(kLargeRequest);
    std::future<UaStatusCode> blocked =
        std::async(std::launch::async, [this, &request] { return invoke_write(*session_, request, 30s); });
    std::this_thread::sleep_for(1s); // the write fills the socket and waits in its send

    auto start = Clock::now();
    std::int32_t value = 0;
    EXPECT_EQ(read_int32(*session_, value, 1000ms), OpcUa_BadTimeout);
    EXPECT_GE(seconds_since(start), 0.9);
    EXPECT_LT(seconds_since(start), 5.0); // not the blocked write's 30 s

    start = Clock::now();
    session_->shutdown();
    EXPECT_LT(seconds_since(start), 3.0);
    ASSERT_EQ(blocked.wait_for(3s), std::future_status::ready);
    EXPECT_TRUE(ua_is_bad(blocked.get()));
}

} // namespace client_session_blocked_send_test
