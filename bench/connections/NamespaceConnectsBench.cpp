// Connects and threads per namespace when a configuration reload adds N namespaces whose server
// accepts and closes every connection at once (N = 10, 100, 500): the main object with its
// configuration in a test host, the notices delivered as a host delivers them (the settings
// entries, one namespace, then one notice per added namespace). Counters: connects_per_namespace
// (TCP connects the loopback listener accepted, per added namespace) and threads_per_namespace
// (the most threads the process ran beyond those before the reload, per added namespace). Both
// stay flat (connects) or fall (threads) as N grows: connects grow with N, threads not at all.
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/ConnectionTestSupport.h"
#include "tests/connections/CountingListener.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ReloadFigures {
    long connects = 0;
    long threadsAdded = 0;
    bool complete = false;
};

ReloadFigures reload_adding(int added)
{
    ZuvoTest::CountingListener listener(ZuvoTest::CountingListener::Mode::CloseAtOnce);
    ZuvoTest::TreeConfigHost host;
    host.set("connectionSettings::Con1", ZuvoTest::connection_entry(10'000));
    host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host.set("securitySettings::Sec1", ZuvoTest::security_entry());
    host.set("namespaces::First", ZuvoTest::namespace_entry(listener.url()));
    auto extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
    const ZuvoSrv::Context context;
    ReloadFigures figures;
    if (!extension->init(context).ok()) {
        return figures;
    }
    for (const char* path :
         {"namespaces::First", "connectionSettings::Con1", "securitySettings::Sec1", "advancedSettings::Adv1"}) {
        (void)extension->handle_config_changed(context, path);
    }
    const auto connections = extension->connection_set();
    const auto attempted = [&](const std::string& name) {
        return connections->configuration().connect_status(name).has_value();
    };
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         !attempted("First") && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
    }
    const long threadsBefore = ZuvoTest::thread_count(::getpid());
    const long connectsBefore = listener.accepted();

    std::atomic<bool> sampling{true};
    std::atomic<long> mostThreads{threadsBefore};
    std::thread sampler([&] {
        while (sampling) {
            mostThreads = std::max(mostThreads.load(), ZuvoTest::thread_count(::getpid()));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < added; ++i) {
        host.set("namespaces::N" + std::to_string(i), ZuvoTest::namespace_entry(listener.url()));
    }
    for (int i = 0; i < added; ++i) {
        const std::string path = "namespaces::N" + std::to_string(i);
        (void)extension->handle_config_changed(context, path.c_str());
    }
    // Every added namespace's attempts have ended, and nothing connects any more.
    figures.complete = false;
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         !figures.complete && std::chrono::steady_clock::now() < deadline;) {
        figures.complete = true;
        for (int i = 0; i < added && figures.complete; ++i) {
            const auto connection = connections->find_connection("N" + std::to_string(i));
            figures.complete = attempted("N" + std::to_string(i)) && connection && !connection->has_pending_connect();
        }
        std::this_thread::sleep_for(5ms);
    }
    sampling = false;
    sampler.join();
    figures.connects = listener.accepted() - connectsBefore;
    figures.threadsAdded = mostThreads.load() - threadsBefore;
    (void)extension->handle_shutdown(context);
    extension.reset();
    return figures;
}

void BM_ReloadAddingUnreachableNamespaces(benchmark::State& state)
{
    const int added = static_cast<int>(state.range(0));
    ReloadFigures figures;
    for (auto _ : state) {
        figures = reload_adding(added);
    }
    if (!figures.complete) {
        state.SkipWithError("the namespaces' attempts did not end");
        return;
    }
    state.counters["connects_per_namespace"] = static_cast<double>(figures.connects) / added;
    state.counters["threads_per_namespace"] = static_cast<double>(figures.threadsAdded) / added;
    state.counters["threads_added"] = static_cast<double>(figures.threadsAdded);
}
BENCHMARK(BM_ReloadAddingUnreachableNamespaces)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
