// One command group of N symbol reads (paths already cached) through the extension's main
// object against the node-opcua test peer, beside one raw Read of the same N nodes with the
// client's own session. BM_ExtensionVsRaw gives the ratios of the two in one process: rounds
// that alternate group and raw Read, process CPU (getrusage: every thread of the client, none
// of the peer) and wall time per read, and the median, lowest and highest ratio of the rounds.
// BM_AllocationsPerRead counts the heap allocations per read of both and the page faults per call
// (fresh memory from the kernel). Measuring starts once the startup symbol-list pass has
// finished. Run from the source tree (or with ZUVO_SOURCE_DIR set), in a Release tree, pinned
// to cores of its own:
//   cmake --build build --target bench_symbol_read_latency
//   taskset -c 6,7 build/bin/bench_symbol_read_latency --benchmark_filter='BM_ExtensionVsRaw|BM_Alloc'
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Allocations counted while `countingAllocations` is set (BM_AllocationsPerRead); otherwise
// operator new costs one relaxed load more than the library's.
std::atomic<bool> countingAllocations{false};
std::atomic<std::uint64_t> allocationCount{0};

} // namespace

// Not inlined: the compiler would otherwise pair the malloc inside with the library's delete.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed)) {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// (The library's operator delete frees with std::free.)

namespace {

struct Fixture {
    UaTest::PeerProcess process;
    ZuvoTest::TreeConfigHost host;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension;
    std::shared_ptr<UaClientSdk::UaSession> raw;
    std::string error;

    Fixture()
    {
        error = process.start();
        if (!error.empty()) {
            return;
        }
        host.set("namespaces::A", ZuvoTest::namespace_entry(process.url()));
        host.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000, 30000));
        host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
        host.set("securitySettings::Sec1", ZuvoTest::security_entry());
        extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
        extension->init(ZuvoSrv::Context());
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            extension->handle_config_changed(ZuvoSrv::Context(), path);
        }
        if (!ZuvoTest::eventually([&] { return extension->connection_set()->find_connection("A")->is_connected(); },
                                  20s)) {
            error = "extension did not connect";
            return;
        }
        raw = ZuvoTest::observer_session(process.url());
        if (!raw || !raw->isConnected()) {
            error = "raw session did not connect";
            return;
        }
        // The symbol-list passes that the notices start (and their retries, 5 s apart, until the
        // namespace is Finished) browse the whole server on worker threads of this process: their
        // CPU would land in whichever round runs beside them.
        if (!ZuvoTest::eventually(
                [&] {
                    return extension->connection_set()->find_connection("A")->list_symbols_state() ==
                           ZuvoOpcUa::ListSymbolsState::Finished;
                },
                60s)) {
            error = "the symbol list did not finish";
        }
    }
    ~Fixture()
    {
        if (extension) {
            extension->handle_shutdown(ZuvoSrv::Context());
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The fixture, or null when it could not be set up (the benchmark is then skipped).
Fixture* ready_fixture(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return nullptr;
    }
    return &f;
}

std::string item_name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "Item%03d", i % 250);
    return name;
}

// N symbol reads of the Many folder's items (250 distinct paths, repeated).
ZuvoSrv::CommandGroup item_group(int count)
{
    ZuvoSrv::CommandGroup group;
    for (int i = 0; i < count; ++i) {
        ZuvoSrv::Command& command = group.add();
        command.set_mapping("Root::A");
        command.set_path(("Demo::Many::" + item_name(i)).c_str());
    }
    return group;
}

// The same nodes for the raw Read.
UaReadValueIds item_ids(int count)
{
    UaReadValueIds ids;
    for (int i = 0; i < count; ++i) {
        ids.emplace_back().nodeId = UaNodeId(UaString("Demo.Many." + item_name(i)), 1);
    }
    return ids;
}

void BM_ExtensionGroupRead(benchmark::State& state)
{
    Fixture* const f = ready_fixture(state);
    if (f == nullptr) {
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    ZuvoSrv::CommandGroup group = item_group(count);
    f->extension->handle_request(ZuvoSrv::Context(), group); // resolves and caches the paths
    for (auto _ : state) {
        f->extension->handle_request(ZuvoSrv::Context(), group);
    }
    if (group.begin_vector()->extension_result() != 0) {
        state.SkipWithError("symbol read failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RawRead(benchmark::State& state)
{
    Fixture* const f = ready_fixture(state);
    if (f == nullptr) {
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    const UaReadValueIds ids = item_ids(count);
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 30000;
    for (auto _ : state) {
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        f->raw->read(settings, 0, UaStack::TimestampsToReturn::Both, ids, values, diagnostics);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

double process_cpu_us()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

struct Cost {
    double cpuUs = 0;
    double wallUs = 0;
};

// CPU and wall time per call of `work`, over `repetitions` calls.
template <class Work>
Cost cost_of(int repetitions, Work&& work)
{
    const double cpuStart = process_cpu_us();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) {
        work();
    }
    const std::chrono::duration<double, std::micro> wall = std::chrono::steady_clock::now() - wallStart;
    return Cost{(process_cpu_us() - cpuStart) / repetitions, wall.count() / repetitions};
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spread_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return Spread{values[values.size() / 2], values.front(), values.back()};
}

// A group of N symbol reads and the raw Read of the same nodes, side by side.
struct ReadPair {
    ReadPair(Fixture& fixture, int count) : f(fixture), group(item_group(count)), ids(item_ids(count))
    {
        settings.callTimeout = 30000;
    }
    void group_read() { f.extension->handle_request(ZuvoSrv::Context(), group); }
    // The extension's batch asks for no timestamps: neither does the raw Read.
    void raw_read()
    {
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        f.raw->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        benchmark::DoNotOptimize(values);
    }

    Fixture& f;
    ZuvoSrv::CommandGroup group;
    UaReadValueIds ids;
    UaClientSdk::ServiceSettings settings;
};

void BM_ExtensionVsRaw(benchmark::State& state)
{
    Fixture* const f = ready_fixture(state);
    if (f == nullptr) {
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    ReadPair reads(*f, count);
    ZuvoSrv::CommandGroup& group = reads.group;
    const auto rawRead = [&] { reads.raw_read(); };
    const auto groupRead = [&] { reads.group_read(); };
    groupRead(); // resolves and caches the paths
    groupRead();
    rawRead();
    // Rounds of at least five groups: with two per round the ratio at N=10,000 spread from 0.8 to 3.
    const int repetitions = std::max(5, 6000 / count);
    constexpr int kRounds = 9;
    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    std::vector<double> groupCpu;
    std::vector<double> rawCpu;
    std::vector<double> groupWall;
    std::vector<double> rawWall;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            Cost ext;
            Cost raw;
            if (round % 2 == 0) {
                ext = cost_of(repetitions, groupRead);
                raw = cost_of(repetitions, rawRead);
            } else {
                raw = cost_of(repetitions, rawRead);
                ext = cost_of(repetitions, groupRead);
            }
            cpuRatios.push_back(ext.cpuUs / raw.cpuUs);
            wallRatios.push_back(ext.wallUs / raw.wallUs);
            groupCpu.push_back(ext.cpuUs);
            rawCpu.push_back(raw.cpuUs);
            groupWall.push_back(ext.wallUs);
            rawWall.push_back(raw.wallUs);
        }
    }
    for (auto it = group.begin_vector(); it != group.end_vector(); ++it) {
        if (it->extension_result() != 0) {
            state.SkipWithError("symbol read failed");
            return;
        }
    }
    const Spread cpu = spread_of(cpuRatios);
    const Spread wall = spread_of(wallRatios);
    state.counters["cpu_ratio"] = cpu.median;
    state.counters["wall_ratio"] = wall.median;
    state.counters["group_cpu_us"] = spread_of(groupCpu).median;
    state.counters["raw_cpu_us"] = spread_of(rawCpu).median;
    state.counters["group_wall_us"] = spread_of(groupWall).median;
    state.counters["raw_wall_us"] = spread_of(rawWall).median;
    std::fprintf(stderr,
                 "extension vs raw Read, N=%d, %d rounds of %d: CPU ratio %.2f (%.2f-%.2f), wall ratio %.2f "
                 "(%.2f-%.2f); per group CPU %.0f us, wall %.0f us; per raw Read CPU %.0f us, wall %.0f us\n",
                 count, kRounds, repetitions, cpu.median, cpu.low, cpu.high, wall.median, wall.low, wall.high,
                 spread_of(groupCpu).median, spread_of(groupWall).median, spread_of(rawCpu).median,
                 spread_of(rawWall).median);
}

// Heap allocations of the whole process (every thread) per read: a group of N symbol reads
// per command, the raw Read per node.
void BM_AllocationsPerRead(benchmark::State& state)
{
    Fixture* const f = ready_fixture(state);
    if (f == nullptr) {
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    ReadPair reads(*f, count);
    // Allocations per read, and page faults (fresh pages the kernel had to hand out) per call.
    const auto allocationsOf = [&](auto&& work, double& faults) {
        work(); // warm: paths cached, reused lists grown
        work();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        allocationCount = 0;
        countingAllocations = true;
        constexpr int kCalls = 4;
        for (int i = 0; i < kCalls; ++i) {
            work();
        }
        countingAllocations = false;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        faults = static_cast<double>(after.ru_minflt - before.ru_minflt) / kCalls;
        return static_cast<double>(allocationCount.load()) / count / kCalls;
    };
    double groupAllocations = 0;
    double raw = 0;
    double groupFaults = 0;
    double rawFaults = 0;
    for (auto _ : state) {
        groupAllocations = allocationsOf([&] { reads.group_read(); }, groupFaults);
        raw = allocationsOf([&] { reads.raw_read(); }, rawFaults);
    }
    state.counters["group_allocs_per_read"] = groupAllocations;
    state.counters["raw_allocs_per_read"] = raw;
    state.counters["group_page_faults"] = groupFaults;
    state.counters["raw_page_faults"] = rawFaults;
}

BENCHMARK(BM_ExtensionVsRaw)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AllocationsPerRead)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
// ZUVO_GROUP_ROUNDS sets a fixed number of groups per size, for instruction counts (under
// callgrind, the difference of two counts gives the cost of a group without the setup).
void fixed_rounds(benchmark::internal::Benchmark* benchmark)
{
    if (const char* rounds = std::getenv("ZUVO_GROUP_ROUNDS"); rounds != nullptr && std::atoi(rounds) > 0) {
        benchmark->Iterations(std::atoi(rounds));
    }
}

BENCHMARK(BM_ExtensionGroupRead)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Apply(fixed_rounds)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_RawRead)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
