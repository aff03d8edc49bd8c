// The host's address space at rest, end to end: zuvo-host with the extension and <namespaces>
// namespaces on node-opcua peers of the benchmark's own (ten namespaces a peer), each connected and
// described (its symbol list Finished), then left for the workers of the start to end (they end
// after 2 s without work). Reported once it has settled: the resident memory (rss_mb, VmRSS), the
// address space (vm_size_mb, VmSize: what a limit of the address space, ulimit -v, counts) and the
// threads; beside them the wall time until every namespace was described (ready_s) and the host's
// CPU until then (cpu_s). Each benchmark starts a zuvo-host of its own and runs once.
//
// Needs node and the peer's node_modules; run by hand from the source tree in a Release tree:
//   cmake --build build --target bench_host_address_space_peer zuvo-host ZuvoOpcUa
//   build/bin/bench_host_address_space_peer
// The programs are taken from ZUVO_BINARY_DIR, else from the tree the benchmark lies in (so that
// another build's zuvo-host and extension can be measured). zuvo-host's log stays in the
// benchmark's folder under the temporary directory.
//
// Measured (Release, 8 cores of a virtual machine shared with other builds and tests, load 25 to
// 35; two or three runs each), MB at rest, before (each thread with the C library's 8 MB stack, and
// an allocator arena of 64 MB for each thread that found the others busy) and after (stacks sized
// to the threads' work, two arenas); the host's CPU until every namespace was described:
//
//   | namespaces | VmSize before  | VmSize after | VmRSS before | VmRSS after | CPU s before | CPU s after |
//   |------------|----------------|--------------|--------------|-------------|--------------|-------------|
//   | 1          | 787            | 129          | 14.0         | 14.2        |              |             |
//   | 5          | 859 to 1,075   | 132 to 145   | 19.5 to 20.7 | 19.6 to 20.9| 0.19 to 0.24 | 0.20 to 0.23|
//   | 20         | 998 to 1,374   | 142 to 158   | 40.4 to 46.0 | 43.7 to 43.8| 1.22 to 1.23 | 0.97 to 1.07|
//
// 10 or 11 threads at rest each time (the main, request, wait, notice and file-watch threads, the
// network loop's two, the timer service's two, the worker group's supervisor).
#include "bench/extension/HostProgramChild.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ZuvoBench::binary_dir;
using ZuvoBench::ChildProcess;

// The peer allows ten sessions.
constexpr int kNamespacesPerPeer = 10;
constexpr auto kAnswerLimit = std::chrono::seconds(60);
constexpr auto kReadyLimit = std::chrono::minutes(3);

// A field of /proc/<pid>/status in MB (the kB figure of "VmSize:", "VmRSS:"), or the count of
// "Threads:"; 0 when it cannot be read.
double status_field(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            const double value = std::atof(line.c_str() + field.size());
            return field == "Threads:" ? value : value / 1024.0;
        }
    }
    return 0;
}

void BM_AddressSpaceAtRest(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<UaTest::PeerProcess>> peers;
    for (int i = 0; i * kNamespacesPerPeer < count; ++i) {
        peers.push_back(std::make_unique<UaTest::PeerProcess>());
        if (const std::string error = peers.back()->start_own(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("zuvo-address-space-" + std::to_string(::getpid()) + "-" + std::to_string(count)))
                                   .string();
    std::filesystem::create_directories(folder);
    std::string namespaces;
    std::vector<std::string> described;
    for (int i = 0; i < count; ++i) {
        const std::string name = "N" + std::to_string(i);
        namespaces += (i == 0 ? "\"" : ", \"") + name + R"(": {"endpoint": ")" +
                      peers[static_cast<std::size_t>(i / kNamespacesPerPeer)]->url() +
                      R"(", "connection": "C", "security": "S", "advanced": "A"})";
        described.push_back("\"" + name + R"(":{"state":"Good","name":")" + name +
                            R"(","list_symbols_state":"Finished")");
    }
    std::ofstream(folder + "/config.json") << R"({"namespaces": {)" << namespaces << R"(},
      "connectionSettings": {"C": {"connectionTimeout": "PT10S", "readTimeout": "PT60S"}},
      "securitySettings": {"S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
      "advancedSettings": {"A": {}}})";
    for (auto _ : state) {
        ChildProcess host({binary_dir() + "/bin/zuvo-host", "--extension", binary_dir() + "/lib/libZuvoOpcUa.so",
                           "--config", folder + "/config.json"},
                          folder + "/zuvo-host.log");
        bool ready = false;
        const auto start = Clock::now();
        const auto deadline = start + kReadyLimit;
        while (!ready && Clock::now() < deadline) {
            std::string answer;
            if (!host.send(R"({"commands":[{"mapping":"Diagnostics"}]})"
                           "\n") ||
                !host.read_lines(1, kAnswerLimit, answer)) {
                break;
            }
            ready = true;
            for (const std::string& part : described) {
                ready = ready && answer.find(part) != std::string::npos;
            }
            if (!ready) {
                std::this_thread::sleep_for(200ms);
            }
        }
        if (!ready) {
            state.SkipWithError(("the namespaces were not described; see " + folder).c_str());
            return;
        }
        const double readyS = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuS = host.counters().cpuS;
        // The workers of the start end after 2 s without work; then the figures settle.
        std::this_thread::sleep_for(5s);
        const double vmSize = status_field(host.pid(), "VmSize:");
        const double rss = status_field(host.pid(), "VmRSS:");
        const double threads = status_field(host.pid(), "Threads:");
        std::fprintf(stderr,
                     "%d namespaces described after %.1f s (host CPU %.2f s); at rest: VmSize %.1f MB, "
                     "VmRSS %.1f MB, %.0f threads\n",
                     count, readyS, cpuS, vmSize, rss, threads);
        state.counters["vm_size_mb"] = vmSize;
        state.counters["rss_mb"] = rss;
        state.counters["threads"] = threads;
        state.counters["ready_s"] = readyS;
        state.counters["cpu_s"] = cpuS;
    }
}

BENCHMARK(BM_AddressSpaceAtRest)->Arg(1)->Arg(5)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
