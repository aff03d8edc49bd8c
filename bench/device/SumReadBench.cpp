// Sum reads of 10,000 sub-requests of 4 bytes over TCP to a simulated device served on
// loopback in this process: device round trips per sum read (the 500-sub-request limit allows
// no fewer than 20) and the client's CPU time per sub-request.
#include "device/oxa/KavOxaDll.h"
#include "device/sim/DevsimServer.h"
#include "device/sim/SimulatedDevice.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/symbols/requests/SumLayout.h"

#include "bench/device/DeviceBenchSupport.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

using namespace ZuvoOxa;

// Each of the 10,000 sub-requests asks for 4 bytes, so one sum read covers 40,000 bytes of device
// memory.
constexpr uint32_t kSubRequests = 10000;

using bench::thread_cpu_seconds;

void BM_SumReadOverTcp(benchmark::State& state)
{
    auto device = std::make_shared<SimulatedDevice>();
    // Fills 4 * 10,000 = 40,000 bytes from offset 0 of 0x4040, exactly the span the sub-requests
    // cover.
    device->write_memory(0x4040, 0, std::vector<uint8_t>(4 * kSubRequests, 0x5A));
    bench::ServedDevice served(device);
    if (!served.ok()) {
        state.SkipWithError(served.error().c_str());
        return;
    }
    const int32_t port = served.port();

    std::vector<uint8_t> headers;
    // Sub-request i reads 4 bytes at offset 4 * i; the headers are built once, outside the timed
    // loop.
    for (uint32_t i = 0; i < kSubRequests; ++i) {
        SumLayout::append_sub_request(headers, SubRequest{0x4040, 4 * i, 4});
    }
    QirAddr target{};
    target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
    target.port = 851;
    auto runtime = std::make_shared<RuntimeConfig>("bench");

    // Drops calls made before timing, so calls() holds only the timed iterations' round trips.
    device->clear_calls();
    double cpu = 0;
    bool failed = false;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        // A new connection each round, so its setup counts in both wall and CPU time.
        OxaConnection connection(port, target, runtime);
        const OxaResponse answer = connection.sum_read(kSubRequests, headers, 8 * kSubRequests);
        cpu += thread_cpu_seconds() - start;
        // Failures accumulate instead of breaking the loop; 8 * 10,000 = 80,000 answer bytes are
        // expected.
        failed = failed || answer.code != 0 || answer.data.size() != 8 * kSubRequests;
        benchmark::DoNotOptimize(answer.data.data());
    }
    if (failed) {
        state.SkipWithError("a sum read failed");
    }
    const auto iterations = static_cast<double>(state.iterations());
    // Calls accumulate over all rounds: 60 calls over 3 iterations gives 20 per sum read.
    state.counters["round_trips"] = static_cast<double>(device->calls().size()) / iterations;
    // For example, 0.002 s of CPU per round gives 0.002 * 1e9 / 10,000 = 200 ns per sub-request.
    state.counters["client_cpu_ns_per_sub_request"] = cpu * 1e9 / (iterations * kSubRequests);
}

BENCHMARK(BM_SumReadOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
