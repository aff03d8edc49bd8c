// First contact with a large folder: the first command group of 1,000 distinct symbol paths
// under one folder of 10,000 variables, nothing cached yet (a new main object each round),
// beside node-opcua's own client reading the 10,000 values in one Read
// (bench/extension/wide_read_node.js), in alternating rounds. Counts the Browse and BrowseNext
// requests the group sends (the peer's own counter). Run from the source tree (or with
// ZUVO_SOURCE_DIR set); ZUVO_FIRST_CONTACT_ROUNDS sets the rounds (3).
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// The stride kFolderSize / kPaths is 10, so path i names variable i * 10 and the 1,000 paths
// spread over the whole folder (Var00000 up to Var09990).
constexpr int kFolderSize = 10'000;
constexpr int kPaths = 1'000;

// Used only to find wide_read_node.js; without ZUVO_SOURCE_DIR the path is relative, so the
// benchmark must start in the source tree.
std::string source_dir()
{
    const char* dir = std::getenv("ZUVO_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The peer is started with --wide 10000, and the observer session is kept to read the peer's
// Browse counter; error stays empty only when both steps succeed.
struct Peer {
    UaTest::PeerProcess process;
    std::shared_ptr<UaClientSdk::UaSession> observer;
    std::string error;

    Peer()
    {
        error = process.start({"--wide", std::to_string(kFolderSize)});
        if (error.empty()) {
            observer = ZuvoTest::observer_session(process.url());
            if (!observer) {
                error = "observer session did not connect";
            }
        }
    }

    // Dereferences the observer, so it may be called only when error is empty, which
    // BM_FirstContactGroup checks before any round.
    std::int64_t browse_requests() { return ZuvoTest::browse_request_count(*observer); }
};

// A function-local static, so the peer starts once, on the first call, and every round of every
// benchmark shares it.
Peer& peer()
{
    static Peer instance;
    return instance;
}

// CPU of this whole process, user plus system, including the extension's own threads; the caller
// takes the difference around handle_request. For example, 1 s and 250,000 µs give 1.25.
double process_cpu_s()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// node-opcua's first and median Read of the whole folder, in ms; false when the script failed.
bool node_opcua_read(const std::string& url, double& firstMs, double& medianMs)
{
    // The URL and the script path go inside single quotes for the shell, and the script's standard
    // error is thrown away.
    const std::string command = "ZUVO_PEER_URL='" + url + "' node '" + source_dir() +
                                "/bench/extension/wide_read_node.js' " + std::to_string(kFolderSize) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[256] = {};
    bool parsed = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int count = 0;
        // Once a line has matched, the || stops further sscanf calls, so the first matching line's
        // figures stand even if later lines match too.
        parsed = parsed || std::sscanf(line, "node-opcua wide read %d: first %lf ms, median %lf ms", &count, &firstMs,
                                       &medianMs) == 3;
    }
    // A nonzero exit status of the script counts as failure even when its line was parsed.
    return pclose(pipe) == 0 && parsed;
}

// browses stays -1 until the group has been measured; a non-empty error makes the round unusable.
struct GroupRun {
    double wallS = 0;
    double cpuS = 0;
    std::int64_t browses = -1;
    double passWaitS = 0;
    std::string error;
};

// One first group through a new main object.
GroupRun first_group(Peer& p)
{
    GroupRun run;
    ZuvoTest::TreeConfigHost host;
    // The four settings are put in the host before the extension is built; init and the four
    // handle_config_changed calls then hand them to it.
    host.set("namespaces::A", ZuvoTest::namespace_entry(p.process.url()));
    host.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000, 60000));
    host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host.set("securitySettings::Sec1", ZuvoTest::security_entry());
    auto extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
    extension->init(ZuvoSrv::Context());
    for (const char* path :
         {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
        extension->handle_config_changed(ZuvoSrv::Context(), path);
    }
    // A lambda, so the connection is looked up again on each poll rather than held.
    const auto connection = [&] { return extension->connection_set()->find_connection("A"); };
    if (!ZuvoTest::eventually([&] { return connection()->is_connected(); }, 20s)) {
        run.error = "extension did not connect";
    }
    // The symbol-list pass that the notices start browses the server too: it is not the group's.
    const auto waitStart = std::chrono::steady_clock::now();
    if (run.error.empty() &&
        !ZuvoTest::eventually(
            [&] { return connection()->list_symbols_state() == ZuvoOpcUa::ListSymbolsState::Finished; }, 600s)) {
        run.error = "symbol-list pass did not finish";
    }
    // Measured even when connecting or the pass failed, so it covers the time actually spent
    // waiting.
    run.passWaitS = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    if (run.error.empty()) {
        ZuvoSrv::CommandGroup group;
        for (int i = 0; i < kPaths; ++i) {
            char path[40];
            // For i = 999 this gives "Demo::Wide::Var09990"; 40 bytes hold every such path.
            std::snprintf(path, sizeof path, "Demo::Wide::Var%05d", i * (kFolderSize / kPaths));
            ZuvoSrv::Command& command = group.add();
            command.set_mapping("Root::A");
            command.set_path(path);
        }
        // The counter, CPU and clock bracket only handle_request, so the symbol-list pass, already
        // Finished, does not count toward the group.
        const std::int64_t before = p.browse_requests();
        const double cpuStart = process_cpu_s();
        const auto start = std::chrono::steady_clock::now();
        extension->handle_request(ZuvoSrv::Context(), group);
        run.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpuS = process_cpu_s() - cpuStart;
        run.browses = p.browse_requests() - before;
        int index = 0;
        for (auto it = group.begin_vector(); it != group.end_vector(); ++it, ++index) {
            // Each command must succeed and return its variable number, i * 10; the first failure
            // marks the whole round failed.
            if (it->extension_result() != 0 || *it->read_value() != ZuvoSrv::Value(index * (kFolderSize / kPaths))) {
                run.error = "a symbol read failed";
                break;
            }
        }
    }
    // Runs on every path, error or not, before the extension object is destroyed.
    extension->handle_shutdown(ZuvoSrv::Context());
    return run;
}

// Sorts a copy and takes the upper middle for an even count: {1, 2, 3, 4} gives 3; an empty list
// gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_FirstContactGroup(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const char* roundsText = std::getenv("ZUVO_FIRST_CONTACT_ROUNDS");
    // At least one round: an unset variable gives 3, and a non-numeric or negative value gives 1.
    const int rounds = std::max(1, roundsText != nullptr ? std::atoi(roundsText) : 3);
    std::vector<double> groupS;
    std::vector<double> nodeFirstMs;
    std::vector<double> ratios;
    std::int64_t browses = -1;
    // Iterations(1) makes this body run once; the rounds are the repetitions.
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double firstMs = 0;
            double medianMs = 0;
            // node-opcua's Read comes first in each round, then the group, so the two alternate on
            // the same peer.
            if (!node_opcua_read(p.process.url(), firstMs, medianMs)) {
                state.SkipWithError("node-opcua read failed");
                return;
            }
            const GroupRun run = first_group(p);
            if (!run.error.empty()) {
                state.SkipWithError(run.error.c_str());
                return;
            }
            groupS.push_back(run.wallS);
            nodeFirstMs.push_back(firstMs);
            // Group wall time in ms over node-opcua's first Read: 2.5 s against 50 ms gives 50.
            ratios.push_back(run.wallS * 1000 / firstMs);
            // Only the last round's count is kept, since every round starts with nothing cached.
            browses = run.browses;
            std::fprintf(stderr,
                         "round %d: first group of %d paths under %d variables: %.3f s wall, %.3f s client CPU, "
                         "%lld Browse/BrowseNext requests (symbol-list pass waited for: %.1f s); node-opcua one "
                         "Read of %d values: first %.1f ms, median %.1f ms; ratio to the first %.2f\n",
                         round, kPaths, kFolderSize, run.wallS, run.cpuS, static_cast<long long>(run.browses),
                         run.passWaitS, kFolderSize, firstMs, medianMs, ratios.back());
        }
    }
    // Reached only when every round succeeded; a skip returns before the counters are set.
    state.counters["group_s"] = median(groupS);
    state.counters["node_first_ms"] = median(nodeFirstMs);
    state.counters["ratio"] = median(ratios);
    state.counters["browses"] = static_cast<double>(browses);
}

BENCHMARK(BM_FirstContactGroup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
