// The session's connect as a task on the network loop: connects that wait on silent servers hold
// no thread, a stop ends them at once, and a connect's completion never runs inside its call.
#include "tests/support/system/ProcessCounts.h"
#include "tests/uaclient/transport/NeverAcceptingListener.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/TcpTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace UaStack;
using namespace std::chrono_literals;

namespace {

SessionOptions long_connect()
{
    SessionOptions options;
    options.applicationName = "loop test";
    options.connectTimeout = 60s;
    options.watchdogTime = 0ms;
    return options;
}

} // namespace

TEST(ClientSessionLoop, ConnectsWaitingOnSilentServersHoldNoThreadAndAStopEndsThemAtOnce)
{
    UaTest::NeverAcceptingListener server;
    const auto loop = NetworkLoop::acquire(); // its threads are counted before
    const long before = ZuvoTest::thread_count();
    constexpr int kSessions = 40;
    std::vector<std::shared_ptr<ClientSession>> sessions;
    std::vector<std::promise<UaStatusCode>> outcomes(kSessions);
    std::vector<std::future<UaStatusCode>> ended;
    for (int i = 0; i < kSessions; ++i) {
        sessions.push_back(std::make_shared<ClientSession>([] { return std::make_unique<TcpTransport>(); }));
        ended.push_back(outcomes[static_cast<std::size_t>(i)].get_future());
        sessions.back()->connect_async(
            server.url(), long_connect(), {}, nullptr,
            [&outcome = outcomes[static_cast<std::size_t>(i)]](UaStatusCode status) { outcome.set_value(status); });
    }
    std::this_thread::sleep_for(300ms); // every connect is on its way and waits for the Acknowledge
    EXPECT_LE(ZuvoTest::thread_count(), before) << "a waiting connect holds a thread";
    for (const auto& future : ended) {
        EXPECT_EQ(future.wait_for(0s), std::future_status::timeout) << "a connect ended without an answer";
    }
    const auto stopAt = std::chrono::steady_clock::now();
    for (const auto& session : sessions) {
        session->shutdown();
    }
    for (auto& future : ended) {
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(future.get(), OpcUa_BadShutdown);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
}

TEST(ClientSessionLoop, ACompletionNeverRunsInsideItsCallAndComesOnce)
{
    UaTest::NeverAcceptingListener server;
    ClientSession refused([] { return std::make_unique<TcpTransport>(); });
    refused.shutdown();
    const auto loop = NetworkLoop::acquire();
    std::atomic<int> calls{0};
    std::promise<bool> onTheLoop; // a completion run inside the call would run on this thread
    refused.connect_async(server.url(), long_connect(), {}, nullptr, [&](UaStatusCode status) {
        EXPECT_EQ(status, OpcUa_BadShutdown);
        if (calls.fetch_add(1) == 0) {
            onTheLoop.set_value(loop->runs_here());
        }
    });
    auto outcome = onTheLoop.get_future();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(outcome.get()) << "the completion ran inside connect_async";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
}
