// The symbol list's memory over a long life, end to end through the host program: zuvo-host with
// the extension against node-opcua peers of the benchmark's own, its resident memory (VmRSS) and
// CPU read from /proc. Each benchmark starts a zuvo-host of its own and runs once:
//
// - BM_ResidentAtFinished/<variables>/<namespaces>: namespaces on peers with a wide folder of
//   <variables> Int32 variables each (ten namespaces a peer), described from the Objects folder:
//   the resident memory once every namespace shows Finished (rss_finished_mb), the host's CPU until
//   then (cpu_to_finished_s), then the first "GetSchema" of a variable (first_get_schema_ms, wall
//   time through the host's request thread, and its CPU) and the memory after it
//   (rss_after_get_schema_mb).
// - BM_Renames/<variables>/<two names>/<renames>/<get schema>: one namespace renamed <renames>
//   times in the configuration file, each time to a new name (0) or between two names (1), each
//   rename waited for until the new name is Finished and, with <get schema> 1, one "GetSchema" of
//   it has answered: the resident memory after the first pass (rss_first_mb), after the last
//   rename (rss_last_mb), the most after any rename (rss_most_mb), their ratios to the first
//   (ratio, most_ratio), and the address space (VmSize) after the first pass and the last
//   (vm_first_mb, vm_last_mb).
// - BM_Passes/<variables>/<passes>: one namespace, a full pass started <passes> times by a save
//   (a spare advanced entry changes), each waited for until Finished and followed by a "GetSchema":
//   the memory after the first pass and after the last, and their ratio.
//
// Needs node and the peer's node_modules; run by hand from the source tree in a Release tree:
//   cmake --build build --target bench_symbol_list_memory_peer zuvo-host ZuvoOpcUa
//   build/bin/bench_symbol_list_memory_peer --benchmark_filter=Renames
// The programs are taken from ZUVO_BINARY_DIR, else from the tree the benchmark lies in (so another
// build's zuvo-host and extension can be measured with this benchmark). zuvo-host's log stays in
// the benchmark's folder under the temporary directory.
//
// Measured (Release, 8 cores of a virtual machine shared with other builds and test servers, load
// 15 to 35; two runs, which agree within 8 %), resident MB, at 594bc4e (every part compiled when
// published), at fb52285 (a part compiled for its first "GetSchema", nothing given back) and now:
//
//   |                                      | 594bc4e    | fb52285    | now                    |
//   |--------------------------------------|------------|------------|------------------------|
//   | Finished, 15,000 variables           | 59.2       | 31.3       | 30.2                   |
//   | Finished, 60,000 variables           | 185.9      | 82.7       | 78.1                   |
//   | Finished, 120,000 variables          |            | 144.2      | 135.0                  |
//   | Finished, 100 namespaces             | 334.0      | 180.5      | 164 to 177             |
//   | after a "GetSchema", 60,000 variables| 186.0      | 187.8      | 147 to 150             |
//   | 6 renames to new names               | 59 -> 225  | 60 -> 275  | 50 -> 57 to 60 (1.19x) |
//   | 6 renames between two names          | 59 -> 136  | 60 -> 169  | 50 -> 51 to 60 (1.20x) |
//   | 20 passes of 60,000 variables        | 186 -> 373 | 188 -> 408 | 149 -> 165 to 205      |
//
// 20 renames of 15,000 variables between two names (BM_Renames/15000/1/20/0 and .../20/1), under
// a load of 15 to 30, resident MB after the first pass -> the most after a rename (last):
//
//   |                         | before the fixed trim threshold               | now                       |
//   |-------------------------|-----------------------------------------------|---------------------------|
//   | without "GetSchema"     | 30 -> 46 to 52 (1.5x to 1.7x) in 4 of 6 runs, | 30.3 -> 31.5 and 35.6     |
//   |                         | 1.1x in 2; after the last rename 31 to 48     | (1.04x, 1.17x; last 31.5) |
//   | with a "GetSchema" each | 1.66x (a user's run, not repeated here)       | 49.3 -> 50.7 (1.03x)      |
//
// 20 renames to new names without "GetSchema" (.../15000/0/20/0), now: 30.3 -> 31.2 after the last
// (1.03x); two of the twenty samples caught a pass's memory on its way (41 MB).
//
// The objects alive stayed the same over the renames before too (heaptrack: 16.7 MB after each
// rename without "GetSchema", 32.1 MB with one): what grew was free memory that stayed resident at
// the top of a worker's arena (glibc's trim threshold, raised by large frees; malloc_trim gives
// back no thread arena's top), one worker's arena after another. The address space (VmSize) grows
// by an arena or three in the first renames (730 -> 920 MB) and then stays.
//
// A third run, with a "$ref" read without copies, under a load of 9 to 18: the renames 1.15x and
// 1.20x, the 20 passes 1.11x (at most 171 MB), the first "GetSchema" of 60,000 variables 0.63 to
// 0.95 s of wall time (most of it the first touch of the 70 MB the compiled part holds: a page
// fault costs this virtual machine about ten times what it costs on bare metal).
// The first "GetSchema" of 60,000 variables takes 0.48 to 0.88 s of host CPU now (5.0 to 5.5 s at
// fb52285, whose compiler grew with the square of a folder); the host's CPU until Finished is
// 1.4 s (1.6 to 1.8 s at fb52285). The part's cut and compile alone (FirstGetSchemaBench,
// BM_PublishPartOneFolder/60000, the first in its process, three runs beside each other) took
// 0.92 to 1.08 s of CPU with 594bc4e's compiler and 0.64 to 0.73 s now, on this machine, where a
// page fault costs about ten times what it costs on bare metal.
#include "bench/extension/HostProgramChild.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ZuvoBench::binary_dir;
using ZuvoBench::ChildProcess;

// The peer allows ten sessions.
constexpr int kNamespacesPerPeer = 10;
constexpr auto kAnswerLimit = std::chrono::seconds(120);
constexpr auto kPassLimit = std::chrono::minutes(5);

struct Namespace {
    std::string name;
    std::string url;
};

std::string variable_path(const std::string& name, int variable)
{
    char text[48];
    std::snprintf(text, sizeof text, "::Demo::Wide::Var%05d", variable);
    return "Root::" + name + text;
}

// zuvo-host with the extension on a configuration file of the benchmark's own.
class Host {
public:
    explicit Host(const std::string& benchmark)
        : folder_(std::filesystem::temp_directory_path() /
                  ("zuvo-symbol-memory-" + std::to_string(::getpid()) + "-" + benchmark)),
          config_(folder_ + "/config.json")
    {
        std::filesystem::create_directories(folder_);
    }

    // The configuration file, written aside and renamed over the file as an editor saves it.
    // `spare` is the content of an advanced entry no namespace uses: a new value starts a pass.
    void write_config(const std::vector<Namespace>& namespaces, int spare) const
    {
        std::string text = R"({"namespaces": {)";
        for (std::size_t i = 0; i < namespaces.size(); ++i) {
            text += (i == 0 ? "" : ",") + std::string("\"") + namespaces[i].name + R"(": {"endpoint": ")" +
                    namespaces[i].url + R"(", "connection": "C1", "security": "S1", "advanced": "A1"})";
        }
        text += R"(},
          "connectionSettings": {"C1": {"connectionTimeout": "PT10S", "readTimeout": "PT60S"}},
          "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
          "advancedSettings": {"A1": {}, "Spare": {"doublePointReplacement": "_)" +
                std::to_string(spare) + R"("}}})";
        const std::string aside = config_ + ".new";
        std::ofstream(aside) << text;
        std::filesystem::rename(aside, config_);
    }

    bool start()
    {
        // ZUVO_BENCH_HOST_WRAPPER (words split at spaces, e.g. "heaptrack -o /tmp/host") runs zuvo-host
        // under a profiler; the memory read is then the wrapper's.
        std::vector<std::string> argv;
        if (const char* wrapper = std::getenv("ZUVO_BENCH_HOST_WRAPPER"); wrapper != nullptr) {
            std::istringstream words(wrapper);
            for (std::string word; words >> word;) {
                argv.push_back(word);
            }
        }
        for (std::string arg : {binary_dir() + "/bin/zuvo-host", std::string("--extension"),
                                binary_dir() + "/lib/libZuvoOpcUa.so", std::string("--config"), config_}) {
            argv.push_back(std::move(arg));
        }
        child_ = std::make_unique<ChildProcess>(argv, folder_ + "/zuvo-host.log");
        return child_->started();
    }

    // One group of one command; its answer line, or empty.
    std::string ask(const std::string& command)
    {
        std::string answer;
        if (!child_->send(R"({"commands":[)" + command + "]}\n") || !child_->read_lines(1, kAnswerLimit, answer)) {
            return {};
        }
        return answer;
    }

    std::string diagnostics() { return ask(R"({"mapping":"Diagnostics"})"); }

    // Until each of `names` shows Finished and none of `gone` is listed; false at the limit.
    bool wait_finished(const std::vector<std::string>& names, const std::vector<std::string>& gone = {})
    {
        const auto deadline = Clock::now() + kPassLimit;
        while (Clock::now() < deadline) {
            const std::string answer = diagnostics();
            bool done = !answer.empty();
            for (const std::string& name : names) {
                done = done &&
                       answer.find("\"name\":\"" + name + R"(","list_symbols_state":"Finished")") != std::string::npos;
            }
            for (const std::string& name : gone) {
                done = done && answer.find("\"name\":\"" + name + "\"") == std::string::npos;
            }
            if (done) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Until the namespace shows another state than Finished (a pass has taken it up); false when
    // none is seen within the limit.
    bool wait_taken_up(const std::string& name, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const std::string answer = diagnostics();
            if (!answer.empty() &&
                answer.find("\"name\":\"" + name + R"(","list_symbols_state":"Finished")") == std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // "GetSchema" of the symbol: its wall time in ms, or a negative number when it failed.
    double get_schema_ms(const std::string& symbol)
    {
        const auto start = Clock::now();
        const std::string answer = ask(R"({"mapping":"GetSchema","writeValue":")" + symbol + "\"}");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (answer.find(R"("extensionResult":0,)") == std::string::npos) {
            std::fprintf(stderr, "GetSchema of %s failed: %s\n", symbol.c_str(), answer.substr(0, 300).c_str());
            return -1;
        }
        return ms;
    }

    // The resident memory once it has settled (the pass's end and its frees): sampled every half
    // second until two samples are within 0.5 MB, at most for 5 s.
    double settled_resident_mb()
    {
        double last = child_->resident_mb();
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(500ms);
            const double now = child_->resident_mb();
            if (now - last < 0.5 && last - now < 0.5) {
                return now;
            }
            last = now;
        }
        return last;
    }

    double virtual_mb() const { return child_->virtual_mb(); }

    double cpu_s() const { return child_->counters().cpuS; }

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string config_;
    std::unique_ptr<ChildProcess> child_;
};

// Peers enough for `namespaces`, each with a wide folder of `variables` variables.
struct Peers {
    std::vector<std::unique_ptr<UaTest::PeerProcess>> processes;
    std::string error;

    Peers(int namespaces, int variables)
    {
        for (int i = 0; error.empty() && i * kNamespacesPerPeer < namespaces; ++i) {
            processes.push_back(std::make_unique<UaTest::PeerProcess>());
            error = variables > 0 ? processes.back()->start_own({"--wide", std::to_string(variables)})
                                  : processes.back()->start_own();
        }
    }

    std::vector<Namespace> namespaces(int count, const std::string& prefix) const
    {
        std::vector<Namespace> result;
        for (int i = 0; i < count; ++i) {
            result.push_back({count == 1 ? prefix : prefix + std::to_string(i),
                              processes[static_cast<std::size_t>(i / kNamespacesPerPeer)]->url()});
        }
        return result;
    }
};

std::vector<std::string> names_of(const std::vector<Namespace>& namespaces)
{
    std::vector<std::string> names;
    for (const Namespace& n : namespaces) {
        names.push_back(n.name);
    }
    return names;
}

void BM_ResidentAtFinished(benchmark::State& state)
{
    const int variables = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    Peers peers(count, variables);
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    Host host("finished-" + std::to_string(variables) + "-" + std::to_string(count));
    const std::vector<Namespace> namespaces = peers.namespaces(count, "N");
    host.write_config(namespaces, 0);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!host.start() || !host.wait_finished(names_of(namespaces))) {
            state.SkipWithError(("the namespaces did not finish; see " + host.folder()).c_str());
            return;
        }
        const double finishedS = std::chrono::duration<double>(Clock::now() - start).count();
        const double rssFinished = host.settled_resident_mb();
        const double cpuFinished = host.cpu_s();
        const double getSchemaMs = host.get_schema_ms(variables > 0 ? variable_path(namespaces[0].name, variables / 2)
                                                                    : "Root::" + namespaces[0].name);
        const double getSchemaCpuMs = (host.cpu_s() - cpuFinished) * 1000;
        const double rssAfter = host.settled_resident_mb();
        std::fprintf(stderr,
                     "%d namespaces of %d variables: Finished after %.1f s (host CPU %.2f s), resident %.1f MB; "
                     "first GetSchema %.0f ms (host CPU %.0f ms), then resident %.1f MB\n",
                     count, variables, finishedS, cpuFinished, rssFinished, getSchemaMs, getSchemaCpuMs, rssAfter);
        state.counters["finished_s"] = finishedS;
        state.counters["cpu_to_finished_s"] = cpuFinished;
        state.counters["rss_finished_mb"] = rssFinished;
        state.counters["first_get_schema_ms"] = getSchemaMs;
        state.counters["first_get_schema_cpu_ms"] = getSchemaCpuMs;
        state.counters["rss_after_get_schema_mb"] = rssAfter;
    }
}

BENCHMARK(BM_ResidentAtFinished)
    ->Args({15'000, 1})
    ->Args({60'000, 1})
    ->Args({120'000, 1})
    ->Args({0, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_Renames(benchmark::State& state)
{
    const int variables = static_cast<int>(state.range(0));
    const bool twoNames = state.range(1) != 0;
    const int renames = static_cast<int>(state.range(2));
    const bool getSchema = state.range(3) != 0;
    Peers peers(1, variables);
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    Host host(std::string("renames-") + (twoNames ? "two-" : "new-") + std::to_string(renames) +
              (getSchema ? "-schema" : ""));
    const std::string url = peers.processes[0]->url();
    host.write_config({{"N0", url}}, 0);
    for (auto _ : state) {
        if (!host.start() || !host.wait_finished({"N0"}) ||
            (getSchema && host.get_schema_ms(variable_path("N0", 1)) < 0)) {
            state.SkipWithError(("the namespace did not finish; see " + host.folder()).c_str());
            return;
        }
        const double first = host.settled_resident_mb();
        const double firstVirtual = host.virtual_mb();
        std::fprintf(stderr, "after the first pass: %.1f MB (address space %.1f MB)\n", first, firstVirtual);
        std::string name = "N0";
        double last = first;
        double most = first;
        for (int rename = 1; rename <= renames; ++rename) {
            const std::string next = twoNames ? (rename % 2 == 1 ? "N1" : "N0") : "N" + std::to_string(rename);
            host.write_config({{next, url}}, 0);
            if (!host.wait_finished({next}, {name}) ||
                (getSchema && host.get_schema_ms(variable_path(next, rename)) < 0)) {
                state.SkipWithError(("a rename did not finish; see " + host.folder()).c_str());
                return;
            }
            name = next;
            last = host.settled_resident_mb();
            most = std::max(most, last);
            std::fprintf(stderr, "after rename %d (to %s): %.1f MB (address space %.1f MB)\n", rename, name.c_str(),
                         last, host.virtual_mb());
        }
        state.counters["rss_first_mb"] = first;
        state.counters["rss_last_mb"] = last;
        state.counters["rss_most_mb"] = most;
        state.counters["vm_first_mb"] = firstVirtual;
        state.counters["vm_last_mb"] = host.virtual_mb();
        state.counters["ratio"] = last / first;
        state.counters["most_ratio"] = most / first;
    }
}

// <variables>/<two names>/<renames>/<a "GetSchema" after each>
BENCHMARK(BM_Renames)
    ->Args({15'000, 0, 6, 1})
    ->Args({15'000, 1, 6, 1})
    ->Args({15'000, 0, 20, 0})
    ->Args({15'000, 1, 20, 0})
    ->Args({15'000, 1, 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_Passes(benchmark::State& state)
{
    const int variables = static_cast<int>(state.range(0));
    const int passes = static_cast<int>(state.range(1));
    Peers peers(1, variables);
    if (!peers.error.empty()) {
        state.SkipWithError(peers.error.c_str());
        return;
    }
    Host host("passes-" + std::to_string(variables));
    const std::vector<Namespace> namespaces{{"N0", peers.processes[0]->url()}};
    host.write_config(namespaces, 0);
    for (auto _ : state) {
        if (!host.start() || !host.wait_finished({"N0"}) || host.get_schema_ms(variable_path("N0", 1)) < 0) {
            state.SkipWithError(("the namespace did not finish; see " + host.folder()).c_str());
            return;
        }
        const double first = host.settled_resident_mb();
        std::fprintf(stderr, "after pass 1: %.1f MB\n", first);
        double last = first;
        for (int pass = 2; pass <= passes; ++pass) {
            host.write_config(namespaces, pass);
            if (!host.wait_taken_up("N0", 30s) || !host.wait_finished({"N0"}) ||
                host.get_schema_ms(variable_path("N0", pass)) < 0) {
                state.SkipWithError(("a pass did not finish; see " + host.folder()).c_str());
                return;
            }
            last = host.settled_resident_mb();
            std::fprintf(stderr, "after pass %d: %.1f MB\n", pass, last);
        }
        state.counters["rss_first_mb"] = first;
        state.counters["rss_last_mb"] = last;
        state.counters["ratio"] = last / first;
    }
}

BENCHMARK(BM_Passes)->Args({60'000, 20})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
