// The session's connect as a task on the network loop: connects that wait on silent servers hold
// no thread, a stop ends them at once, and a connect's completion never runs inside its call.
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/TcpTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace UaStack;
using namespace std::chrono_literals;

namespace {

long thread_count()
{
    long threads = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// A loopback listener that never accepts: the kernel completes the connects into its backlog and
// nothing ever answers their Hello.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
            return;
        }
        url_ = "opc.tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    [[nodiscard]] const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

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
    SilentServer server;
    const auto loop = NetworkLoop::acquire(); // its threads are counted before
    const long before = thread_count();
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
    EXPECT_LE(thread_count(), before) << "a waiting connect holds a thread";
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
    SilentServer server;
    ClientSession refused([] { return std::make_unique<TcpTransport>(); });
    refused.shutdown();
    std::atomic<bool> returned{false};
    std::atomic<int> calls{0};
    std::promise<bool> insideCall;
    refused.connect_async(server.url(), long_connect(), {}, nullptr, [&](UaStatusCode status) {
        EXPECT_EQ(status, OpcUa_BadShutdown);
        if (calls.fetch_add(1) == 0) {
            insideCall.set_value(!returned.load());
        }
    });
    returned = true;
    auto outcome = insideCall.get_future();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(outcome.get()) << "the completion ran inside connect_async";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
}
