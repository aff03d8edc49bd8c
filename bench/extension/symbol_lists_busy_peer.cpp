// Symbol-list passes over many namespaces on a busy machine: N namespaces on node-opcua peers (ten
// per peer, each described from its SchemaTest folder) brought up through a new main object each
// round, as the host's notices bring them up, while spinning threads keep the other cores busy.
// Counters: the time from the notices until every namespace's list-symbols state is Finished, the
// passes started, superseded (their result dropped for a newer request), cancelled (told to give
// up by a change of an entry) and asked for by the end of a connect, the namespaces described,
// the Browse requests sent and the process's resident memory once all are Finished, each the
// median of the rounds. Arguments: the namespaces, and the spinning threads (the cores but one when -1).
// Needs node and the peer's node_modules; run by hand (not a quick CTest benchmark);
// ZUVO_SYMBOL_LIST_ROUNDS sets the rounds (3).
//
// Measured (Release, 2 rounds, 8 cores shared with other work at a load of about 13, 7 spinning
// threads / none): no pass was superseded or cancelled; 3 passes, 2 of them asked for by the end
// of a connect. While those re-described every namespace: 190 descriptions and 1,520 Browse
// requests for 100 namespaces, all Finished after 21.2 s / 8.6 s. Once they describe only the
// namespaces not Finished: 100 descriptions, 800 Browse requests, 14.2 s / 6.9 s (10.3 s / 3.7 s
// later on a quieter machine, with 36 MB / 59 MB resident once all were Finished).
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The peer allows ten sessions: one per namespace.
constexpr int kNamespacesPerPeer = 10;

struct Peers {
    std::vector<std::unique_ptr<UaTest::PeerProcess>> processes;
    std::string error;

    // Peers enough for `namespaces`, started once and kept for every round.
    void grow_for(int namespaces)
    {
        while (error.empty() && static_cast<int>(processes.size()) * kNamespacesPerPeer < namespaces) {
            auto process = std::make_unique<UaTest::PeerProcess>();
            error = process->start();
            processes.push_back(std::move(process));
        }
    }
};

Peers& peers()
{
    static Peers instance;
    return instance;
}

// Threads that spin until the object goes.
class Spinners {
public:
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t turns = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    benchmark::DoNotOptimize(++turns);
                }
            });
        }
    }
    ~Spinners()
    {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The process's resident memory in MB (/proc/self/statm), 0 where it cannot be read.
double resident_mb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Round {
    double finishedMs = 0;
    double residentMb = 0;
    ZuvoOpcUa::SymbolListService::PassCounts counts;
    std::string error;
};

Round one_round(int namespaces, int spinners)
{
    Round round;
    ZuvoTest::TreeConfigHost host;
    std::vector<std::string> paths;
    for (int i = 0; i < namespaces; ++i) {
        paths.push_back("namespaces::N" + std::to_string(i));
        host.set(paths.back(), ZuvoTest::namespace_entry(peers().processes[i / kNamespacesPerPeer]->url()));
    }
    host.set("connectionSettings::Con1", ZuvoTest::connection_entry(10000));
    host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry_from("SchemaTest"));
    host.set("securitySettings::Sec1", ZuvoTest::security_entry());
    paths.insert(paths.end(), {"connectionSettings::Con1", "securitySettings::Sec1", "advancedSettings::Adv1"});
    auto extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
    const Spinners busy(spinners);
    extension->init(ZuvoSrv::Context());
    const auto start = Clock::now();
    for (const std::string& path : paths) {
        extension->handle_config_changed(ZuvoSrv::Context(), path.c_str());
    }
    const auto allFinished = [&] {
        const auto set = extension->connection_set();
        for (int i = 0; i < namespaces; ++i) {
            const auto connection = set->find_connection("N" + std::to_string(i));
            if (!connection || connection->list_symbols_state() != ZuvoOpcUa::ListSymbolsState::Finished) {
                return false;
            }
        }
        return true;
    };
    const auto deadline = Clock::now() + 180s;
    while (!allFinished()) {
        if (Clock::now() > deadline) {
            round.error = "not every namespace was described";
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    round.finishedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The passes that are still to come (a follow-up asked for meanwhile) are counted too.
    while (extension->is_symbol_pass_running()) {
        std::this_thread::sleep_for(5ms);
    }
    round.counts = extension->symbol_pass_counts();
    round.residentMb = resident_mb();
    extension->handle_shutdown(ZuvoSrv::Context());
    extension.reset();
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void NamespacesFinishedOnABusyMachine(benchmark::State& state)
{
    const int namespaces = static_cast<int>(state.range(0));
    int spinners = static_cast<int>(state.range(1));
    if (spinners < 0) {
        spinners = std::max(0, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    }
    Peers& p = peers();
    p.grow_for(namespaces);
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    std::vector<double> finished;
    std::vector<double> started;
    std::vector<double> superseded;
    std::vector<double> cancelled;
    std::vector<double> followUps;
    std::vector<double> described;
    std::vector<double> browses;
    std::vector<double> resident;
    for (auto _ : state) {
        const Round round = one_round(namespaces, spinners);
        if (!round.error.empty()) {
            state.SkipWithError(round.error.c_str());
            return;
        }
        finished.push_back(round.finishedMs);
        started.push_back(static_cast<double>(round.counts.started));
        superseded.push_back(static_cast<double>(round.counts.superseded));
        cancelled.push_back(static_cast<double>(round.counts.cancelled));
        followUps.push_back(static_cast<double>(round.counts.followUps));
        described.push_back(static_cast<double>(round.counts.described));
        browses.push_back(static_cast<double>(round.counts.browses));
        resident.push_back(round.residentMb);
        state.PauseTiming();
        std::this_thread::sleep_for(2s); // the closed sessions leave the peers' counts
        state.ResumeTiming();
    }
    state.counters["finishedMs"] = median(finished);
    state.counters["passes"] = median(started);
    state.counters["superseded"] = median(superseded);
    state.counters["cancelled"] = median(cancelled);
    state.counters["followUps"] = median(followUps);
    state.counters["described"] = median(described);
    state.counters["browses"] = median(browses);
    state.counters["residentMB"] = median(resident);
    state.counters["spinners"] = spinners;
}

int rounds()
{
    const char* text = std::getenv("ZUVO_SYMBOL_LIST_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 3;
}

BENCHMARK(NamespacesFinishedOnABusyMachine)
    ->Args({100, -1})
    ->Args({100, 0})
    ->ArgNames({"namespaces", "spinners"})
    ->Iterations(rounds())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
