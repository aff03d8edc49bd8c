// Server restarts under load: a writer writes increasing values and reads each one back while
// the server behind the session's URL is killed and a fresh one takes its place, 10 times
// (ZUVO_FAULT_RESTARTS). No write answered Good may be lost (read back as anything but itself,
// or the fresh server's initial value) or applied twice (an older value read back). The time
// from each fresh server being ready to the first Good write and read is printed.
//
// Starting node-opcua takes seconds, so the fresh servers come from a small pool started ahead
// (each on its own port) and the proxy behind the URL switches to the next one at the moment the
// old one is killed; the killed one starts again in the background for a later round. The
// recovery time therefore counts from the moment a ready server is behind the URL.
#include "tests/uaclient/client/PeerProcess.h"
#include "tests/uaclient/fault/FaultProxy.h"
#include "tests/uaclient/fault/FaultTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>

namespace peer_restart_test {

using namespace UaFaultTest;

// Ten restarts take every slot of the pool through a kill, a fresh start on its port and back
// into use (from the fourth round on the URL leads to restarted servers), each kill at another
// point of the write/read cycle. Each round costs a node-opcua start (seconds of CPU, and over
// 20 s of wall time on a loaded sanitizer run), and more rounds only repeat the same sequence:
// soak runs set ZUVO_FAULT_RESTARTS=100.
int restart_count()
{
    const char* text = std::getenv("ZUVO_FAULT_RESTARTS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 10;
}

// The writer's record: each round writes `value`, reads it back and records the outcome.
struct WriterLog {
    std::mutex mutex;
    Clock::time_point lastGood{};    // end of the last round with a Good write and a Good read
    std::vector<std::string> faults; // lost or duplicated writes
    int goodRounds = 0;
    int resetReads = 0; // read back the fresh server's initial value
};

void write_read_loop(UaStack::ClientSession& session, std::atomic<bool>& stop, WriterLog& log)
{
    std::int32_t value = 0;
    while (!stop.load()) {
        ++value;
        if (write_int32(session, value, 1000ms) != OpcUa_Good) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        std::int32_t readBack = 0;
        if (read_int32(session, readBack, 1000ms) != OpcUa_Good) {
            continue;
        }
        std::lock_guard lock(log.mutex);
        if (readBack == value) {
            ++log.goodRounds;
            log.lastGood = Clock::now();
        } else if (readBack == kInitialInt32) {
            ++log.resetReads; // the server was replaced between the write and the read
        } else {
            log.faults.push_back("wrote " + std::to_string(value) + ", read back " + std::to_string(readBack));
        }
    }
}

TEST(PeerRestart, NoWriteLostOrDuplicatedAcrossRestarts)
{
    constexpr std::size_t kPool = 4;
    const int restarts = restart_count();
    const std::string pkiRoot = "/tmp/zuvo-fault-pki-" + std::to_string(getpid());
    std::vector<std::unique_ptr<UaTest::PeerProcess>> pool(kPool);
    std::vector<std::string> ports(kPool);
    // Each pool slot keeps its PKI folder, so a restart does not make keys again.
    const auto startSlot = [&](std::size_t slot) {
        pool[slot] = std::make_unique<UaTest::PeerProcess>();
        std::vector<std::string> args{"--pki", pkiRoot + "-" + std::to_string(slot)};
        if (!ports[slot].empty()) {
            args.insert(args.end(), {"--port", ports[slot]});
        }
        const std::string error = ports[slot].empty() ? pool[slot]->start_restartable(args) : pool[slot]->start(args);
        if (error.empty()) {
            ports[slot] = pool[slot]->port();
        }
        return error;
    };
    {
        std::vector<std::future<std::string>> starting;
        for (std::size_t slot = 0; slot < kPool; ++slot) {
            starting.push_back(std::async(std::launch::async, startSlot, slot));
        }
        for (auto& started : starting) {
            if (const std::string error = started.get(); !error.empty()) {
                GTEST_SKIP() << error;
            }
        }
    }
    FaultProxy proxy(std::stoi(ports[0]));
    auto session = make_session();
    UaStack::SessionOptions options = fault_options(3000ms);
    options.reconnectDelay = UaStack::SessionOptions{}.reconnectDelay; // as configured in use
    options.watchdogTime = UaStack::SessionOptions{}.watchdogTime;
    ASSERT_EQ(session->connect(proxy.url(), options, {}, nullptr), OpcUa_Good);

    WriterLog log;
    std::atomic<bool> stop{false};
    std::thread writer([&] { write_read_loop(*session, stop, log); });
    std::vector<double> recoveries;
    std::size_t current = 0;
    std::vector<std::future<std::string>> restarting(kPool); // per slot, while it starts again
    for (int round = 0; round < restarts; ++round) {
        HangGuard guard(180s, "restart round " + std::to_string(round));
        const std::size_t next = (current + 1) % kPool;
        if (restarting[next].valid() && !restarting[next].get().empty()) {
            ADD_FAILURE() << "a peer did not start again";
            break;
        }
        pool[current]->kill_now(); // the connection breaks as with a crashed server
        proxy.set_server_port(std::stoi(ports[next]));
        const auto ready = Clock::now();
        restarting[current] = std::async(std::launch::async, startSlot, current);
        current = next;
        // Wait for the first Good round after the switch.
        double recovery = -1.0;
        while (Clock::now() - ready < 20s) {
            {
                std::lock_guard lock(log.mutex);
                if (log.lastGood > ready) {
                    recovery = std::chrono::duration<double>(log.lastGood - ready).count();
                    break;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(recovery, 0.0) << "no Good round after restart " << round;
        recoveries.push_back(recovery);
        std::printf("[ restart  ] %2d: Good %.3f s after the server was ready\n", round + 1, recovery);
        std::this_thread::sleep_for(200ms); // some traffic on the fresh server before the next kill
    }
    stop.store(true);
    writer.join();
    for (auto& started : restarting) {
        if (started.valid()) {
            (void)started.get();
        }
    }
    (void)session->disconnect(true, 1000ms);
    pool.clear();
    for (std::size_t slot = 0; slot < kPool; ++slot) {
        std::error_code ignored;
        std::filesystem::remove_all(pkiRoot + "-" + std::to_string(slot), ignored);
    }

    ASSERT_FALSE(recoveries.empty());
    std::sort(recoveries.begin(), recoveries.end());
    const double median = recoveries[recoveries.size() / 2];
    std::printf("[ restart  ] %zu restarts: recovery median %.3f s, max %.3f s; %d Good rounds, %d reads of a fresh "
                "server's initial value\n",
                recoveries.size(), median, recoveries.back(), log.goodRounds, log.resetReads);
    EXPECT_TRUE(log.faults.empty()) << log.faults.size() << " lost or duplicated writes, first: " << log.faults.front();
    EXPECT_LE(log.resetReads, restarts);
}

} // namespace peer_restart_test
