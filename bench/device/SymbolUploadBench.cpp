// Upload and refresh of a simulated device with 100,000 symbols over TCP (the device served on
// loopback in this process): device round trips against the fewest the sum limits allow (500
// sub-requests per exchange, two per symbol, plus the second pass for the entries longer than
// the first read), wall time, the library's CPU share of it (the calling thread's CPU time:
// request building, answer walking, type parsing, refresh walk and the link's client side), and
// the process's peak memory (the simulated device's tables included).
#include "device/oxa/KavOxaDll.h"
#include "device/sim/DevsimServer.h"
#include "device/sim/SimulatedDevice.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/requests/OxaConnection.h"

#include "bench/device/DeviceBenchSupport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace ZuvoOxa;

constexpr uint32_t kSymbols = 100000;
constexpr uint32_t kLongEntryEvery = 100; // these carry a comment that does not fit 255 bytes

using bench::thread_cpu_seconds;

DatatypeEntry structure()
{
    DatatypeEntry e;
    e.name = e.typeText = "ST_Point";
    e.kind = ValueKind::Struct;
    e.id = 65;
    e.size = 8;
    SubItem x;
    x.name = "x";
    x.typeName = "REAL";
    SubItem y = x;
    y.name = "y";
    y.attributes.add("ZuvoSymbol.ReadOnly", "");
    e.subItems = {x, y};
    return e;
}

std::shared_ptr<SimulatedDevice> make_device(std::vector<UniqueOxaPath>& paths)
{
    auto device = std::make_shared<SimulatedDevice>();
    for (uint32_t i = 0; i < kSymbols; ++i) {
        SimSymbol s;
        s.name = "MAIN.station" + std::to_string(i / 100) + ".value" + std::to_string(i);
        switch (i % 4) {
        case 0: s.typeName = "INT", s.size = 2, s.dataType = 2; break;
        case 1: s.typeName = "LREAL", s.size = 8, s.dataType = 5; break;
        case 2: s.typeName = "STRING(80)", s.size = 81, s.dataType = 30; break;
        default: s.typeName = "ST_Point", s.size = 8, s.dataType = 65; break;
        }
        s.indexOffset = 8 * i;
        if (i % 10 == 0) {
            s.attributes = {{"ZuvoSymbol.ReadOnly", ""}};
        }
        if (i % kLongEntryEvery == 0) {
            s.comment.assign(300, 'c');
        }
        paths.emplace_back(s.name);
        device->add_symbol(std::move(s));
    }
    return device;
}

void BM_UploadAndRefresh100k(benchmark::State& state)
{
    std::vector<UniqueOxaPath> paths;
    const std::shared_ptr<SimulatedDevice> device = make_device(paths);
    bench::ServedDevice served(device);
    if (!served.ok()) {
        state.SkipWithError(served.error().c_str());
        return;
    }
    const int32_t port = served.port();

    double cpu = 0;
    double cpuUpload = 0;
    double cpuRefresh = 0;
    double wall = 0;
    uint64_t roundTrips = 0;
    bool failed = false;
    for (auto _ : state) {
        OxaSymbolProvider provider;
        const RuntimeConfigPtr runtime = provider.get_runtime("BENCH", false);
        RuntimeSettings settings = runtime->settings();
        settings.target.port = 851;
        runtime->set_settings(settings);
        provider.insert_or_assign_datatype(*runtime, structure(), true);
        const uint64_t callsBefore = port_call_count(port);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = thread_cpu_seconds();

        failed = failed || provider.update_symbols(runtime, paths, port).failed();
        const double cpuUploaded = thread_cpu_seconds();
        failed = failed || provider.finish_refresh(*runtime).failed();
        failed = failed || provider.refresh(*runtime).failed();
        cpuUpload += cpuUploaded - cpuStart;
        cpuRefresh += thread_cpu_seconds() - cpuUploaded;

        cpu += thread_cpu_seconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        roundTrips += port_call_count(port) - callsBefore;
        failed = failed || runtime->handle_list().size() != kSymbols ||
                 !runtime->is_read_only(UniqueOxaPath("MAIN.station0.value3.y"));
    }
    if (failed) {
        state.SkipWithError("the upload or refresh failed");
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double perExchange = static_cast<double>(kSumMaxCount);
    const double minimum =
        std::ceil(2.0 * kSymbols / perExchange) + std::ceil(2.0 * (kSymbols / kLongEntryEvery) / perExchange);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["round_trips"] = static_cast<double>(roundTrips) / iterations;
    state.counters["round_trips_minimum"] = minimum;
    state.counters["round_trips_over_minimum_pct"] = (static_cast<double>(roundTrips) / iterations / minimum - 1) * 100;
    state.counters["seconds"] = wall / iterations;
    state.counters["library_cpu_pct"] = cpu / wall * 100;
    state.counters["upload_cpu_seconds"] = cpuUpload / iterations;
    state.counters["refresh_cpu_seconds"] = cpuRefresh / iterations;
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

BENCHMARK(BM_UploadAndRefresh100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
