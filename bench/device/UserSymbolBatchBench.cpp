// Batches of user-symbol commands (half of them writes) over TCP to the simulated device of
// zuvo-devsim, served on loopback in this process: device calls per batch (one sum write and
// one sum read, each split only at the 500-sub-request limit) and the library's CPU time per
// command on the calling thread (writer, reader, batching, requests; the device runs apart).
#include "bench/device/DeviceBenchSupport.h"
#include "device/sim/SimulatedDevice.h"
#include "device/values/UserSymbolManager.h"
#include "host/api/Command.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace {

using namespace ZuvoOxa;
using ZuvoOxa::bench::thread_cpu_seconds;

void BM_UserSymbolBatch(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    bench::ServedDevice served(std::make_shared<SimulatedDevice>());
    if (!served.ok()) {
        state.SkipWithError(served.error().c_str());
        return;
    }
    const int32_t port = served.port();

    auto runtime = std::make_shared<RuntimeConfig>("bench");
    RuntimeSettings settings = runtime->settings();
    settings.target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
    settings.target.port = 851;
    runtime->set_settings(settings);
    UserSymbolManager manager;
    std::deque<ZuvoSrv::Command> commands;
    UserSymbolManager::Commands batch;
    for (int i = 0; i < count; ++i) {
        const std::string name = "V" + std::to_string(i);
        const bool real = i % 4 == 3;
        manager.add(UnqualifiedOxaPath(name), real ? "LREAL" : "DINT", 0x4040, 8 * i);
        ZuvoSrv::Command& c = commands.emplace_back();
        if (i % 2 == 1) {
            c.set_write_value(real ? ZuvoSrv::Value(i * 0.5) : ZuvoSrv::Value(i));
        }
        batch.emplace(&c, UnqualifiedOxaPath(name));
    }

    const uint64_t callsBefore = port_call_count(port);
    double cpu = 0;
    bool failed = false;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        const OxaError result = manager.process_commands(batch, runtime, port);
        cpu += thread_cpu_seconds() - start;
        failed = failed || result.failed();
        state.PauseTiming();
        for (ZuvoSrv::Command& c : commands) {
            failed = failed || c.extension_result() != 0 || !c.read_value()->isset();
            *c.read_value() = ZuvoSrv::Value();
        }
        state.ResumeTiming();
    }
    if (failed) {
        state.SkipWithError("a command failed");
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["device_calls_per_batch"] = static_cast<double>(port_call_count(port) - callsBefore) / iterations;
    state.counters["library_cpu_ns_per_command"] = cpu * 1e9 / (iterations * count);
}

// 1,000 commands: 1,000 reads (the written symbols read back) split at the 500 limit.
BENCHMARK(BM_UserSymbolBatch)->Arg(1000)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
