// The client against the real node-opcua peer through the fault proxy: damaged, dropped,
// duplicated and misdirected chunks, a stalled and a paused server, a cut connection. Every call
// answers within its time-out plus a small margin; once the traffic is clean the session is Good
// again by itself. Also: memory stays flat over many command-sized exchanges.
#include "tests/uaclient/fault/FaultTestSupport.h"
#include "tests/uaclient/fault/ProxiedPeerSuite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace proxied_peer_test {

using namespace UaFaultTest;

constexpr auto kCallTimeout = 500ms;
constexpr double kMarginSeconds = 0.8; // a loaded machine
const double kCallLimit = std::chrono::duration<double>(kCallTimeout).count() + kMarginSeconds;

class ProxiedPeer : public ProxiedPeerSuite {
protected:
    // A session through the proxy; watchdog as given (0: none).
    std::unique_ptr<UaStack::ClientSession> connect(std::chrono::milliseconds watchdog)
    {
        auto session = make_session();
        UaStack::SessionOptions options = fault_options(3000ms);
        options.watchdogTime = watchdog;
        EXPECT_EQ(session->connect(proxy_->url(), options, {}, nullptr), OpcUa_Good);
        return session;
    }
};

// The resident set size of this process, in bytes.
std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ProxiedPeer, CallsEndInTimeAndTheSessionRecoversOnceTrafficIsClean)
{
    const struct {
        const char* label;
        FaultPlan plan;
        bool cut;
    } cases[] = {
        {"7 flipped bits towards the server", {.direction = Direction::ToServer, .flipBits = 7}, false},
        {"7 flipped bits towards the client", {.direction = Direction::ToClient, .flipBits = 7}, false},
        {"6 chunks to the server dropped", {.direction = Direction::ToServer, .dropChunks = 6}, false},
        {"6 chunks to the client dropped", {.direction = Direction::ToClient, .dropChunks = 6}, false},
        {"3 chunks duplicated", {.direction = Direction::ToClient, .duplicateChunks = 3}, false},
        {"3 answers under ids never sent", {.direction = Direction::ToClient, .strayIds = 3}, false},
        {"40 answers under ids never sent", {.direction = Direction::ToClient, .strayIds = 40}, false},
        {"connection cut", {}, true},
    };
    for (const auto& c : cases) {
        auto session = connect(500ms);
        ASSERT_TRUE(session->is_connected()) << c.label;
        proxy_->inject(c.plan);
        if (c.cut) {
            proxy_->cut();
        }
        {
            HangGuard guard(30s, c.label);
            for (int i = 0; i < 8; ++i) {
                const auto start = Clock::now();
                std::int32_t value = 0;
                (void)read_int32(*session, value, kCallTimeout);
                EXPECT_LT(seconds_since(start), kCallLimit) << c.label << ", call " << i;
            }
            proxy_->heal();
            const double recovery = seconds_until_good_read(*session, 8s);
            EXPECT_GE(recovery, 0.0) << c.label << ": no Good read once the traffic was clean";
            std::printf("[ fault    ] %-40s Good again after %.2f s\n", c.label, recovery);
        }
    }
}

TEST_F(ProxiedPeer, StalledTrafficAndAPausedServerKeepEveryTimeOut)
{
    auto session = connect(0ms); // no watchdog: the channel itself must come through
    ASSERT_TRUE(session->is_connected());
    std::int32_t value = 0;
    ASSERT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
    const struct {
        const char* label;
        std::function<void(bool)> pause; // true: pause, false: resume
    } cases[] = {
        {"stalled proxy", [this](bool on) { proxy_->stall(on); }},
        {"stopped server (SIGSTOP)", [](bool on) { peer_->send_signal(on ? SIGSTOP : SIGCONT); }},
    };
    for (const auto& c : cases) {
        HangGuard guard(30s, c.label);
        c.pause(true);
        // A group: reads and a write, one after the other, each with its own time-out.
        const auto groupStart = Clock::now();
        for (int i = 0; i < 4; ++i) {
            const auto start = Clock::now();
            const UaStatusCode status =
                i == 3 ? write_int32(*session, 42, kCallTimeout) : read_int32(*session, value, kCallTimeout);
            EXPECT_EQ(status, OpcUa_BadTimeout) << c.label << ", call " << i;
            EXPECT_LT(seconds_since(start), kCallLimit) << c.label << ", call " << i;
        }
        EXPECT_LT(seconds_since(groupStart), 4 * kCallLimit) << c.label;
        c.pause(false);
        // The late answers are dropped; the first read after the resume is Good.
        EXPECT_EQ(read_int32(*session, value, 5s), OpcUa_Good) << c.label;
    }
}

TEST_F(ProxiedPeer, MemoryStaysFlatOverAThousandGroups)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own bookkeeping grows the resident set";
#endif
    auto session = connect(0ms);
    ASSERT_TRUE(session->is_connected());
    const auto group = [&](int i) {
        std::int32_t value = 0;
        ASSERT_EQ(write_int32(*session, i, 3s), OpcUa_Good);
        ASSERT_EQ(read_int32(*session, value, 3s), OpcUa_Good);
        ASSERT_EQ(value, i);
    };
    for (int i = 0; i < 200; ++i) {
        group(i);
    }
    const std::size_t warm = resident_bytes();
    for (int i = 0; i < 1000; ++i) {
        group(i);
    }
    const std::size_t after = resident_bytes();
    std::printf("[ memory   ] resident set %.1f MiB after warm-up, %.1f MiB after 1000 groups\n", warm / 1048576.0,
                after / 1048576.0);
    EXPECT_LT(static_cast<double>(after), 1.10 * static_cast<double>(warm));
}

} // namespace proxied_peer_test
