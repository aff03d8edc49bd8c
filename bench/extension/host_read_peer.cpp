// End to end through the host program: one command group of N symbol reads (paths already
// cached) sent to zuvo-host on its standard input, timed until its N answer lines have arrived
// on its standard output, beside node-opcua's own client reading the same N values in one Read
// (bench/extension/wide_read_node.js, kept running and asked for one Read at a time), in
// alternating pairs. Reports the median group time, the median node-opcua Read, the ratio of
// each pair (median, lowest and highest) and the host program's CPU and page faults per group
// (its /proc counters: every thread of zuvo-host and the extension). Measuring starts once the
// namespace's symbol-list pass has finished. Run from the source tree (or with ZUVO_SOURCE_DIR
// set) in a Release tree, pinned to cores of its own:
//   cmake --build build --target bench_host_read_peer zuvo-host ZuvoOpcUa
//   taskset -c 4-7 build/bin/bench_host_read_peer
// ZUVO_HOST_READ_PAIRS sets the pairs (30), ZUVO_HOST_READ_COUNT the reads per group (10,000);
// ZUVO_HOST_READ_RAW=0 leaves node-opcua out (its server refuses a Read of more than its limit of
// nodes, which zuvo-host splits), for the host program's figures alone (node-opcua's then read 1 ms);
// the programs are taken from ZUVO_BINARY_DIR, else from the tree the benchmark lies in. The
// host program's pid is logged, for a profile of it alone (perf record -g -p <pid>).
#include "bench/extension/HostProgramChild.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ZuvoBench::binary_dir;
using ZuvoBench::ChildProcess;
using ZuvoBench::source_dir;

int setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// One Read of wide_read_node.js: the time its "read <ms> ms" line gives (the lines before it,
// node-opcua's own warnings, are passed over).
std::optional<double> node_read_ms(ChildProcess& node, std::chrono::milliseconds timeout)
{
    if (!node.send("read\n")) {
        return std::nullopt;
    }
    std::string output = "\n";
    std::string more;
    while (node.read_lines(1, timeout, more)) {
        output += more;
        double ms = 0;
        if (const size_t at = output.find("\nread ");
            at != std::string::npos && std::sscanf(output.c_str() + at + 1, "read %lf ms", &ms) == 1) {
            return ms;
        }
    }
    return std::nullopt;
}

void BM_HostProgramVsRaw(benchmark::State& state)
{
    const int count = setting("ZUVO_HOST_READ_COUNT", 10'000);
    const int pairs = setting("ZUVO_HOST_READ_PAIRS", 30);
    const char* rawSetting = std::getenv("ZUVO_HOST_READ_RAW");
    const bool raw = rawSetting == nullptr || std::string(rawSetting) != "0";
    UaTest::PeerProcess peer;
    if (const std::string error = peer.start_own({"--wide", std::to_string(count)}); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string folder = std::filesystem::temp_directory_path() / "zuvo-host-read-bench";
    std::filesystem::create_directories(folder);
    const std::string config = folder + "/config.json";
    std::ofstream(config) << R"({"namespaces": {"A": {"endpoint": ")" << peer.url()
                          << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
      "connectionSettings": {"C1": {"connectionTimeout": "PT5S", "readTimeout": "PT60S"}},
      "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
      "advancedSettings": {"A1": {}}})";
    ChildProcess host({binary_dir() + "/bin/zuvo-host", "--extension", binary_dir() + "/lib/libZuvoOpcUa.so",
                       "--config", config, "--wait-connected", "30"},
                      folder + "/zuvo-host.log");
    setenv("ZUVO_PEER_URL", peer.url().c_str(), 1);
    ChildProcess node(raw ? std::vector<std::string>{"node", source_dir() + "/bench/extension/wide_read_node.js",
                                                     std::to_string(count), "--on-request"}
                          : std::vector<std::string>{"true"},
                      folder + "/node.log");
    if (!host.started() || (raw && !node.started())) {
        state.SkipWithError("zuvo-host or node did not start");
        return;
    }
    std::string group = R"({"commands":[)";
    for (int i = 0; i < count; ++i) {
        char command[80];
        std::snprintf(command, sizeof command, R"(%s{"mapping":"Root::A","path":"Demo::Wide::Var%05d"})",
                      i == 0 ? "" : ",", i);
        group += command;
    }
    group += "]}\n";
    const auto timeout = std::chrono::seconds(120);
    std::string answers;
    // The first group resolves and caches the paths; then wait for the symbol-list pass, whose
    // browsing would land in whichever group runs beside it.
    const std::string diagnostics = R"({"commands":[{"mapping":"Diagnostics"}]})"
                                    "\n";
    bool settled = host.send(group) && host.read_lines(static_cast<size_t>(count), timeout, answers);
    const auto settleDeadline = Clock::now() + std::chrono::minutes(10);
    while (settled && answers.find(R"("list_symbols_state":"Finished")") == std::string::npos) {
        settled = Clock::now() < settleDeadline && host.send(diagnostics) && host.read_lines(1, timeout, answers);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!settled) {
        const std::string error = "zuvo-host did not answer or its symbol list did not finish; see " + folder;
        state.SkipWithError(error.c_str());
        return;
    }
    std::fprintf(stderr, "zuvo-host is process %d; measuring\n", static_cast<int>(host.pid()));
    std::vector<double> groupMs;
    std::vector<double> nodeMs;
    std::vector<double> ratios;
    double hostCpuS = 0;
    double hostPageFaults = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            const std::optional<double> rawMs = raw ? node_read_ms(node, timeout) : std::optional<double>(1.0);
            if (!rawMs) {
                const std::string error = "node-opcua read failed; see " + folder + "/node.log";
                state.SkipWithError(error.c_str());
                return;
            }
            const ChildProcess::Counters before = host.counters();
            const auto start = Clock::now();
            if (!host.send(group) || !host.read_lines(static_cast<size_t>(count), timeout, answers)) {
                state.SkipWithError("zuvo-host did not answer the group");
                return;
            }
            groupMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            const ChildProcess::Counters after = host.counters();
            if (count_of(answers, R"("extensionResult":0,)") != static_cast<size_t>(count)) {
                state.SkipWithError("a symbol read failed");
                return;
            }
            hostCpuS += after.cpuS - before.cpuS;
            hostPageFaults += after.pageFaults - before.pageFaults;
            nodeMs.push_back(*rawMs);
            ratios.push_back(groupMs.back() / *rawMs);
        }
    }
    std::fprintf(stderr,
                 "%d pairs: group of %d reads through zuvo-host median %.1f ms, node-opcua one Read median %.1f "
                 "ms; ratio median %.2f (%.2f to %.2f); zuvo-host CPU %.1f ms and %.0f page faults per group\n",
                 pairs, count, median(groupMs), median(nodeMs), median(ratios),
                 *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                 hostCpuS * 1000 / pairs, hostPageFaults / pairs);
    state.counters["group_ms"] = median(groupMs);
    state.counters["node_read_ms"] = median(nodeMs);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["host_cpu_ms_per_group"] = hostCpuS * 1000 / pairs;
    state.counters["host_faults_per_group"] = hostPageFaults / pairs;
}

BENCHMARK(BM_HostProgramVsRaw)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
