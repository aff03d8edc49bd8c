// What a long life of connects and disconnects leaves in zuvo-host's memory: the host program with
// the extension, against the node-opcua peer, its configuration file saved again and again, and
// its resident memory (/proc/<pid>/status) read once each round's saves have settled.
//
//   BM_NamespaceOffAndOn: one namespace on the peer; a round is two saves, one without the
//     namespace (it is gone from "Diagnostics": its session withdrawn) and one with it again (it
//     is Good and its symbol list Finished: connected anew and described).
//   BM_SavesReconnectingTwoNamespaces: two namespaces on the peer sharing one connection entry; a
//     round is one save that changes that entry (its connect time-out, 5 s or 6 s): both sessions
//     are withdrawn and both namespaces connect again (Good and Finished once more).
//   BM_EndpointAwayAndBack: one namespace; a round is a save that points it at a port where
//     nothing listens (its connect fails and a retry is armed), then one that points it back
//     (Good and Finished).
// The argument says what each connect's symbol-list pass describes: 0 the small object the
// advanced entry's start point names (Demo.Motor, five nodes: what is measured is the connect), 1
// the whole server (no start point: the pass that each connect causes walks and compiles the
// peer's address space, as a configuration without a start point does).
//
// Counters (MB): rss_first (after round 1), rss_50, rss_last, growth_after_50 (rss_last -
// rss_50), anon_50 and anon_growth_after_50 (the anonymous part of the RSS: the heap, the
// threads' stacks; the rest are pages of the libraries' files). The goal: flat after the first 50
// rounds. The series (every 25 rounds, with the threads) goes to standard error. Run by hand (it
// starts a peer and the host program; 400 rounds take about 100 s each):
//   build/bin/bench_ConnectMemoryBench_peer
// Environment: ZUVO_CONNECT_ROUNDS (400); ZUVO_CONNECT_SECURED=1 (SignAndEncrypt, Basic256Sha256,
// each save carrying the client certificate pair the extension wrote back) or =new (the pair left
// out of each save: a new one is made and written back at every reconnect);
// ZUVO_CONNECT_NEW_NAMES (BM_NamespaceOffAndOn adds the namespace under a new name each round);
// ZUVO_CONNECT_STORM_MS (BM_SavesReconnectingTwoNamespaces saves again that many ms after the
// notice, without waiting for the connects; every 50th round settles); ZUVO_CONNECT_ADVANCED (the
// advanced entry, a JSON object, in place of the argument's). The host program inherits
// the environment (MALLOC_ARENA_MAX=1 shows what one malloc arena changes). ZUVO_HOST_WRAPPER runs
// it under a tool (words split at spaces; a program's full path first); ZUVO_HOST_PAUSE=<s> waits
// that long after the last round (to attach gdb, say); ZUVO_HOST_KILL ends it with SIGKILL then,
// so that a tool's report of what was never freed is what it held. For heaptrack with the host's
// own pid: ZUVO_HOST_WRAPPER="/usr/bin/env LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so
// DUMP_HEAPTRACK_OUTPUT=/tmp/h.raw", then /usr/lib/heaptrack/libexec/heaptrack_interpret <
// /tmp/h.raw | gzip > /tmp/h.gz; heaptrack_print -f /tmp/h.gz.
//
// Measured (Release, 400 rounds, on a machine shared with other builds; MB after round 50 ->
// after round 400, the anonymous part in brackets):
//   describing Demo.Motor, each round waited to Finished: off and on 13.5 (2.3) -> 13.6 (2.4);
//     two namespaces 13.9 (2.7) -> 14.3 (3.0); away and back 13.6 (2.3) -> 13.7 (2.4); off and on
//     under a new name each round (ZUVO_CONNECT_NEW_NAMES) 14.0 (2.7) -> 19.0 (7.8), 15 kB a
//     name: the definitions each name's compiled part registers with the schema engine, never
//     taken out (with the compile at publish left out, 13.3 (2.2) -> 13.5 (2.4)). Describing
//     one variable, each round waited to Good: off and on 13.1 (2.1) -> 13.1 (2.1); two
//     namespaces 13.5 (2.4) -> 13.8 (2.7); away and back 13.1 (2.1) -> 13.3 (2.2); two namespaces
//     saved every 40 ms 13.5 (2.5) -> 14.0 (3.0). Secured: off and on 14.6 (2.7) -> 15.2 (3.3), two namespaces 15.1 (3.3)
//     -> 16.1 (4.3), 16.5 (4.7) at round 1,000; with a new pair each save 15.8 (3.9) -> 17.1
//     (5.2). The heap the connects hold is the same at round 50 and at round 400 (heaptrack, the
//     host killed after the last round: 886 / 890 kB secured, 896 / 897 kB with a new pair each
//     save); what rises is what the C library's allocator keeps aside for the process's threads
//     (an arena each, with its spare space; 13 to 16 threads), more slowly the longer it runs.
//     fb52285 measured the same (secured: 14.6 -> 15.1 and 15.3 -> 16.1).
//   describing the whole server, each round waited to Finished: off and on 27.0 (15.7) -> 29.9
//     (18.6); two namespaces 38.6 (27.3) -> 55.2 (43.8). With the compile of each namespace's part
//     at publish left out (an experiment, not a build), 17.7 (6.5) -> 17.6 (6.5) and 24.6 (13.4)
//     -> 27.3 (16.1), the step at round 200 when a 15th thread came: the growth is that compile's.
//     Heaptrack (off and on, the host killed after round 50 and after round 200): the heap held is
//     4.38 and 4.54 MB, while the resident memory rises by 1.1 MB; malloc_info then shows the
//     workers' arenas holding free chunks of 1 to 2 kB between live blocks (malloc_trim gives
//     back 1 to 6 MB, and a trim after each pass left the rise as it was). With MALLOC_ARENA_MAX=1
//     19.1 -> 20.3 at round 250. Before the node-attribute cache held only the last description:
//     26.1 -> 27.7 to 32.7 and 27.1 -> 40.2, 33.5 -> 44.2, 41.0 -> 46.7 (rounds waited to Good);
//     fb52285: 17.6 -> 19.0 and 22.0 -> 25.4.
//   With a namespace's part compiled for its first "GetSchema" and its definitions going with it
//   (quiet machine): the whole server off and on 15.8 (4.5) -> 16.2 (4.9), two namespaces 19.7
//   (8.4) -> 21.3 (10.1), between 20.6 and 21.3 from round 100 on; Demo.Motor under a new name
//   each round 13.1 (1.9) -> 13.2 (2.0).
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ZuvoSrv::testing::RunningProcess;

constexpr const char* kDiagnostics = R"({"commands": [{"mapping": "Diagnostics"}]})";
constexpr auto kSettleWait = 60s;
constexpr int kFlatFrom = 50;

// The advanced entries of the benchmarks' argument.
constexpr const char* kDescribeSmallObject =
    R"({"startPoint": {"namespaceIndex": 1, "identifierType": 1, "stringIdentifier": "Demo.Motor"}})";
constexpr const char* kDescribeWholeServer = "{}";

enum class Secured { No, KeepingPair, NewPairEachSave };

struct Options {
    int rounds = 400;
    Secured secured = Secured::No;
    bool newNames = false;
    int stormMs = 0;
    std::string advanced;
    std::vector<std::string> wrapper;
    int pauseSeconds = 0;
    bool kill = false;
};

const Options& options()
{
    static const Options read = [] {
        Options o;
        const auto number = [](const char* name) {
            const char* text = std::getenv(name);
            return text != nullptr ? std::atoi(text) : 0;
        };
        if (const int rounds = number("ZUVO_CONNECT_ROUNDS"); rounds > 0) {
            o.rounds = rounds;
        }
        if (const char* secured = std::getenv("ZUVO_CONNECT_SECURED"); secured != nullptr) {
            o.secured = std::string(secured) == "new" ? Secured::NewPairEachSave : Secured::KeepingPair;
        }
        o.newNames = std::getenv("ZUVO_CONNECT_NEW_NAMES") != nullptr;
        o.stormMs = number("ZUVO_CONNECT_STORM_MS");
        if (const char* advanced = std::getenv("ZUVO_CONNECT_ADVANCED"); advanced != nullptr) {
            o.advanced = advanced;
        }
        if (const char* wrapper = std::getenv("ZUVO_HOST_WRAPPER"); wrapper != nullptr) {
            std::istringstream words(wrapper);
            for (std::string word; words >> word;) {
                o.wrapper.push_back(word);
            }
        }
        o.pauseSeconds = number("ZUVO_HOST_PAUSE");
        o.kill = std::getenv("ZUVO_HOST_KILL") != nullptr;
        return o;
    }();
    return read;
}

std::string binary_dir()
{
    if (const char* dir = std::getenv("ZUVO_BINARY_DIR"); dir != nullptr) {
        return fs::absolute(dir).string();
    }
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string(); // <build>/bin/bench_X
}

// A field of /proc/<pid>/status ("VmRSS", "RssAnon"), given in kB, as MB; 0 when unread.
double status_mb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
        }
    }
    return 0;
}

long thread_count(pid_t pid)
{
    long threads = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error)) {
        ++threads;
    }
    return threads;
}

struct Peer {
    UaTest::PeerProcess process;
    std::string error;

    Peer() { error = process.start(); }
};

Peer& peer()
{
    static Peer instance;
    return instance;
}

std::string ns(const std::string& name, const std::string& endpoint = {})
{
    return "\"" + name + "\": {\"endpoint\": \"" + (endpoint.empty() ? peer().process.url() : endpoint) +
           R"(", "connection": "C", "security": "S", "advanced": "A"})";
}

// "Diagnostics" shows the namespace connected and described by the pass its connect started.
std::string good(const std::string& name)
{
    return "\"" + name + "\":{\"state\":\"Good\",\"name\":\"" + name + "\",\"list_symbols_state\":\"Finished\"";
}

// The host program on a configuration file in a work folder of its own.
class HostRun {
public:
    HostRun(const std::string& name, const benchmark::State& state)
        : work_(fs::temp_directory_path() / ("zuvo-connect-memory-" + std::to_string(::getpid()) + "-" + name)),
          advanced_(!options().advanced.empty() ? options().advanced
                    : state.range(0) == 0       ? kDescribeSmallObject
                                                : kDescribeWholeServer)
    {
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    ~HostRun()
    {
        if (host_) {
            if (options().pauseSeconds > 0) {
                std::fprintf(stderr, "host %d pauses for %d s\n", static_cast<int>(host_->pid()),
                             options().pauseSeconds);
                std::this_thread::sleep_for(std::chrono::seconds(options().pauseSeconds));
            }
            if (options().kill) {
                host_->signal(SIGKILL); // a tool's report then shows what the host held
            }
            (void)host_->finish(30s);
        }
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    // Saves as many editors do: a new file renamed over the old one.
    void save(const std::string& namespaces, const std::string& connectionTimeout) const
    {
        const std::string security = security_entry();
        const fs::path next = work_ / "config.json.new";
        std::ofstream(next) << R"({"namespaces": {)" << namespaces << R"(},
          "connectionSettings": {"C": {"connectionTimeout": ")"
                            << connectionTimeout << R"(", "readTimeout": "PT10S"}},
          "securitySettings": {"S": )"
                            << security << R"(},
          "advancedSettings": {"A": )"
                            << advanced_ << "}}";
        fs::rename(next, work_ / "config.json");
    }
    bool start()
    {
        std::vector<std::string> args = options().wrapper;
        const std::string dir = binary_dir();
        args.insert(args.end(), {dir + "/bin/zuvo-host", "--extension", dir + "/lib/libZuvoOpcUa.so", "--config",
                                 (work_ / "config.json").string()});
        host_ = std::make_unique<RunningProcess>(args, work_.string());
        return host_->started();
    }
    // Saves, and waits until the host has posted the save's notice `line` ("changed
    // connectionSettings::C"): a group sent after that waits for the notice to be delivered.
    bool save_and_wait(const std::string& namespaces, const std::string& connectionTimeout, const std::string& line)
    {
        const std::size_t from = host_->err().size();
        save(namespaces, connectionTimeout);
        if (!host_->wait_for_err("zuvo-host: configuration file: " + line + "\n", kSettleWait, from)) {
            return false;
        }
        std::this_thread::sleep_for(10ms); // the notice is posted right after its line
        return true;
    }
    // Asks "Diagnostics" until done holds for its answer; false at the time-out.
    bool diagnostics_until(const std::function<bool(const std::string&)>& done) const
    {
        bool ok = false;
        host_->ask_until(
            kDiagnostics, 1, [&](const RunningProcess::Lines& answer) { return done(answer[0]); }, kSettleWait, ok);
        return ok;
    }
    bool shows_good(const std::string& name) const
    {
        return diagnostics_until([&](const std::string& a) { return a.find(good(name)) != a.npos; });
    }
    [[nodiscard]] pid_t pid() const { return host_->pid(); }

private:
    // None; or SignAndEncrypt with Basic256Sha256, with the client certificate pair that the
    // extension wrote back into the file (an editor keeps what the file holds) unless a new pair
    // is asked for each save.
    std::string security_entry() const
    {
        if (options().secured == Secured::No) {
            return R"({"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
        }
        std::string pair;
        if (options().secured == Secured::KeepingPair) {
            std::ifstream in(work_ / "config.json");
            std::stringstream read;
            read << in.rdbuf();
            const std::string text = read.str();
            for (const std::string member : {"clientCertificate", "clientPrivatekey"}) {
                std::smatch value;
                if (std::regex_search(text, value, std::regex("\"" + member + R"re("\s*:\s*"([^"]*)")re"))) {
                    pair += ", \"" + member + "\": \"" + std::string(value[1]) + "\"";
                }
            }
        }
        return R"({"securityMode": 3, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", )"
               R"("acceptAllServerCertificates": true)" +
               pair + "}";
    }

    fs::path work_;
    std::string advanced_;
    std::unique_ptr<RunningProcess> host_;
};

// Runs the rounds (each false when its saves did not settle) and reports the host's memory.
void run_rounds(benchmark::State& state, const char* name, HostRun& run, const std::function<bool(int)>& round)
{
    struct Memory {
        double rss = 0;
        double anon = 0;
    } first, flatFrom, last;
    const int rounds = options().rounds;
    for (int i = 1; i <= rounds; ++i) {
        if (!round(i)) {
            state.SkipWithError(("round " + std::to_string(i) + " did not settle").c_str());
            return;
        }
        last = {status_mb(run.pid(), "VmRSS"), status_mb(run.pid(), "RssAnon")};
        if (i == 1) {
            first = last;
        }
        if (i == kFlatFrom) {
            flatFrom = last;
        }
        if (i == 1 || i % 25 == 0) {
            std::fprintf(stderr, "%s/%ld round %d: %.1f MB (anonymous %.1f MB), %ld threads\n", name,
                         static_cast<long>(state.range(0)), i, last.rss, last.anon, thread_count(run.pid()));
        }
    }
    const bool longEnough = rounds >= kFlatFrom;
    state.counters["rss_first"] = first.rss;
    state.counters["rss_50"] = flatFrom.rss;
    state.counters["rss_last"] = last.rss;
    state.counters["growth_after_50"] = longEnough ? last.rss - flatFrom.rss : 0;
    state.counters["anon_50"] = flatFrom.anon;
    state.counters["anon_growth_after_50"] = longEnough ? last.anon - flatFrom.anon : 0;
}

bool peer_ready(benchmark::State& state)
{
    if (!peer().error.empty()) {
        state.SkipWithError(("no peer: " + peer().error).c_str());
        return false;
    }
    return true;
}

void BM_NamespaceOffAndOn(benchmark::State& state)
{
    if (!peer_ready(state)) {
        return;
    }
    for (auto _ : state) {
        HostRun run("off-on", state);
        run.save(ns("P"), "PT5S");
        if (!run.start() || !run.shows_good("P")) {
            state.SkipWithError("the namespace did not connect at the start");
            return;
        }
        run_rounds(state, "off and on", run, [&run](int i) {
            const bool renamed = options().newNames;
            const std::string old = renamed && i > 1 ? "P" + std::to_string(i - 1) : "P";
            const std::string name = renamed ? "P" + std::to_string(i) : "P";
            return run.save_and_wait("", "PT5S", "removed namespaces::" + old) &&
                   run.diagnostics_until([&](const std::string& a) { return a.find("\"" + old + "\":{") == a.npos; }) &&
                   run.save_and_wait(ns(name), "PT5S", "added namespaces::" + name) && run.shows_good(name);
        });
    }
}
BENCHMARK(BM_NamespaceOffAndOn)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SavesReconnectingTwoNamespaces(benchmark::State& state)
{
    if (!peer_ready(state)) {
        return;
    }
    for (auto _ : state) {
        HostRun run("two", state);
        const std::string both = ns("P1") + ", " + ns("P2");
        const auto bothGood = [](const std::string& a) {
            return a.find(good("P1")) != a.npos && a.find(good("P2")) != a.npos;
        };
        run.save(both, "PT5S");
        if (!run.start() || !run.diagnostics_until(bothGood)) {
            state.SkipWithError("the namespaces did not connect at the start");
            return;
        }
        run_rounds(state, "two namespaces", run, [&](int i) {
            // The notice withdraws both sessions (a group sent after it waits for it), then both
            // connect again.
            if (!run.save_and_wait(both, i % 2 == 0 ? "PT5S" : "PT6S", "changed connectionSettings::C")) {
                return false;
            }
            if (options().stormMs > 0 && i % kFlatFrom != 0 && i != options().rounds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(options().stormMs));
                return true;
            }
            return run.diagnostics_until(bothGood);
        });
    }
}
BENCHMARK(BM_SavesReconnectingTwoNamespaces)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EndpointAwayAndBack(benchmark::State& state)
{
    if (!peer_ready(state)) {
        return;
    }
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(UaTest::quiet_port());
    for (auto _ : state) {
        HostRun run("away", state);
        run.save(ns("P"), "PT5S");
        if (!run.start() || !run.shows_good("P")) {
            state.SkipWithError("the namespace did not connect at the start");
            return;
        }
        run_rounds(state, "away and back", run, [&](int) {
            const auto failed = [](const std::string& a) {
                return a.find(R"("P":{"state":"Bad)") != a.npos && a.find("NotConnected") == a.npos;
            };
            return run.save_and_wait(ns("P", nowhere), "PT5S", "changed namespaces::P") &&
                   run.diagnostics_until(failed) && run.save_and_wait(ns("P"), "PT5S", "changed namespaces::P") &&
                   run.shows_good("P");
        });
    }
}
BENCHMARK(BM_EndpointAwayAndBack)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
