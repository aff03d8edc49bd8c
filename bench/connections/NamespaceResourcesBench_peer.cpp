// What waiting and connected sessions hold at the client: threads (/proc/self/task), open
// descriptors (/proc/self/fd) and process CPU (getrusage) over a quiet second, for N sessions of
// the uaclient level (ClientSession) whose connects wait on silent servers (N = 1, 100, 500;
// loopback listeners that never accept, so the kernel completes each TCP connect and nothing
// answers the Hello; a connect time-out of 60 s), and for N sessions connected to node-opcua
// peers (N = 100; the peer allows 10 sessions, so the sessions spread over peers of 9 each).
//
// The silent connects are asynchronous (connect_async): none holds a thread while it waits.
// Counters: threads_added (threads the process runs beyond those before the first session: the
// network loop's two, when it was not running yet), descriptors_per_session (beyond those before),
// cpu_percent (of one core over the quiet second, whole process) and sessions.
// Goals: threads that do not grow with N, one descriptor per waiting connect, under 2 % of a
// core for 500 silent servers. Run by hand (it starts peers):
//   build/bin/bench_NamespaceResourcesBench_peer
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/TcpTransport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Use {
    long threads = 0;
    long descriptors = 0;
    double cpuSeconds = 0;
};

long entries(const char* folder)
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

Use process_use()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {entries("/proc/self/task"), entries("/proc/self/fd"),
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6};
}

// As many open files as the hard limit allows: 500 waiting connects need more than 1,024.
void raise_file_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A loopback listener that never accepts (its backlog holds the connects).
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4096) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            url_ = "opc.tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        }
    }
    ~SilentListener()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

UaStack::SessionOptions bench_options(std::chrono::milliseconds connectTimeout)
{
    UaStack::SessionOptions options;
    options.applicationName = "zuvo-resources-bench";
    options.connectTimeout = connectTimeout;
    return options;
}

std::shared_ptr<UaStack::ClientSession> new_session()
{
    return std::make_shared<UaStack::ClientSession>([] { return std::make_unique<UaStack::TcpTransport>(); });
}

void report(benchmark::State& state, const Use& before, const Use& waiting, const Use& quiet, long sessions,
            double quietSeconds)
{
    state.counters["threads_added"] = static_cast<double>(waiting.threads - before.threads);
    state.counters["descriptors_per_session"] =
        sessions > 0 ? static_cast<double>(waiting.descriptors - before.descriptors) / static_cast<double>(sessions)
                     : 0.0;
    state.counters["cpu_percent"] = 100.0 * (quiet.cpuSeconds - waiting.cpuSeconds) / quietSeconds;
    state.counters["sessions"] = static_cast<double>(sessions);
}

// N sessions each with a connect waiting on a silent server.
void BM_SilentConnectsWaiting(benchmark::State& state)
{
    raise_file_limit();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<SilentListener>> listeners;
        for (int i = 0; i < 10; ++i) {
            listeners.push_back(std::make_unique<SilentListener>());
        }
        std::vector<std::shared_ptr<UaStack::ClientSession>> sessions;
        for (int i = 0; i < count; ++i) {
            sessions.push_back(new_session());
        }
        std::this_thread::sleep_for(100ms);
        const Use before = process_use();
        std::atomic<int> ended{0};
        for (int i = 0; i < count; ++i) {
            sessions[i]->connect_async(listeners[i % listeners.size()]->url(), bench_options(60s), {}, nullptr,
                                       [&ended](UaStatusCode) { ++ended; });
        }
        std::this_thread::sleep_for(1s); // every connect has its socket and has sent its Hello
        const Use waiting = process_use();
        std::this_thread::sleep_for(1s);
        const Use quiet = process_use();
        report(state, before, waiting, quiet, count, 1.0);
        if (ended.load() != 0) {
            state.SkipWithError("a connect ended while its server was silent");
        }
        for (auto& session : sessions) {
            session->shutdown();
        }
    }
}
BENCHMARK(BM_SilentConnectsWaiting)->Arg(1)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

// N sessions connected to peers (9 on each: the peer allows 10).
void BM_ConnectedSessions(benchmark::State& state)
{
    raise_file_limit();
    const int count = static_cast<int>(state.range(0));
    constexpr int kPerPeer = 9;
    std::vector<std::unique_ptr<UaTest::PeerProcess>> peers;
    for (int i = 0; i < (count + kPerPeer - 1) / kPerPeer; ++i) {
        peers.push_back(std::make_unique<UaTest::PeerProcess>());
        if (const std::string error = peers.back()->start_own(); !error.empty()) {
            state.SkipWithError(("no peer: " + error).c_str());
            return;
        }
    }
    for (auto _ : state) {
        const Use before = process_use();
        std::vector<std::shared_ptr<UaStack::ClientSession>> sessions;
        long connected = 0;
        for (int i = 0; i < count; ++i) {
            sessions.push_back(new_session());
            connected +=
                sessions.back()->connect(peers[i / kPerPeer]->url(), bench_options(10s), {}, nullptr) == OpcUa_Good;
        }
        std::this_thread::sleep_for(500ms);
        const Use waiting = process_use();
        std::this_thread::sleep_for(1s);
        const Use quiet = process_use();
        report(state, before, waiting, quiet, connected, 1.0);
        for (auto& session : sessions) {
            session->shutdown();
        }
    }
}
BENCHMARK(BM_ConnectedSessions)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
