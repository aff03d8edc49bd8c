// Latency and client CPU time of one Read of 1, 100, 1,000 and 10,000 Int32 values from the
// node-opcua test peer over loopback, security None. The CPU column is the whole client
// process (caller and reader thread); the server's work is not in it. Run from the source tree
// (or with ZUVO_SOURCE_DIR set), or under tests/peer/run-with-peer.sh.
#include "uaclient/client/UaSession.h"

#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

struct Peer {
    UaTest::PeerProcess process;
    std::unique_ptr<UaClientSdk::UaSession> session;
    std::string error;

    Peer()
    {
        error = process.start();
        if (!error.empty()) {
            return;
        }
        session = std::make_unique<UaClientSdk::UaSession>();
        UaClientSdk::SessionConnectInfo info;
        info.sApplicationName = "ZuvoReadBench";
        info.nConnectTimeout = 10000;
        const UaStatus status =
            session->connect(UaString(process.url()), info, UaClientSdk::SessionSecurityInfo(), nullptr);
        if (!status.isGood()) {
            error = "connect failed";
        }
    }
};

Peer& peer()
{
    static Peer instance;
    return instance;
}

void BM_ReadInt32Values(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    UaReadValueIds ids;
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Demo.Many.Item%03d", i % 250);
        ids.emplace_back().nodeId = UaNodeId(UaString(name), 1);
    }
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 30000;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    rusage before{};
    (void)getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const UaStatus status =
            p.session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        if (!status.isGood() || values.size() != ids.size()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The process CPU split into user and kernel time (ms per read): on loopback the kernel's
    // share (copies, TCP, page faults) is most of it.
    rusage after{};
    (void)getrusage(RUSAGE_SELF, &after);
    const auto ms = [](const timeval& a, const timeval& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_usec - a.tv_usec) / 1e3;
    };
    const double reads = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["user_ms"] = ms(before.ru_utime, after.ru_utime) / reads;
    state.counters["sys_ms"] = ms(before.ru_stime, after.ru_stime) / reads;
    state.counters["minflt"] = static_cast<double>(after.ru_minflt - before.ru_minflt) / reads;
}

BENCHMARK(BM_ReadInt32Values)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
