// Connects and threads per namespace when a configuration reload adds N namespaces whose server
// accepts and closes every connection at once (N = 10, 100, 500): the main object with its
// configuration in a test host, the notices delivered as a host delivers them (the settings
// entries, one namespace, then one notice per added namespace). Counters: connects_per_namespace
// (TCP connects the loopback listener accepted, per added namespace) and threads_per_namespace
// (the most threads the process ran beyond those before the reload, per added namespace). Both
// stay flat (connects) or fall (threads) as N grows: connects grow with N, threads not at all.
//
// Silent servers beside a reachable one (S = 1, 12, 100): S namespaces on a listener that accepts
// and never answers (a connect time-out of 60 s) and one on a listener that accepts and closes at
// once, all in the configuration from the start and connected by the first notices; the reachable
// one comes last in the file's order and in the names' order. Counters:
// ms_until_reachable_answered (from the first notice until the reachable namespace's connect has
// an outcome; it has no server, so its outcome is a failure, but the time is the time a worker
// took to try it), threads (the most the process ran meanwhile), silent_connects (TCP connects the
// silent listener accepted until then) and reachable_answered (0 when the outcome did not come
// within kReachableWait). No silent server should delay the reachable one: the time stays flat in S.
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
struct SilentFigures {
    double msUntilReachable = 0;
    long threads = 0;
    long silentConnects = 0;
    bool reachableAnswered = false;
};

constexpr auto kReachableWait = 90s;

SilentFigures silent_beside_reachable(int silentCount)
{
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    ZuvoTest::CountingListener reachable(ZuvoTest::CountingListener::Mode::CloseAtOnce);
    ZuvoTest::TreeConfigHost host;
    host.set("connectionSettings::Con1", ZuvoTest::connection_entry(10'000));
    host.set("connectionSettings::Silent", ZuvoTest::connection_entry(60'000));
    host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry());
    host.set("securitySettings::Sec1", ZuvoTest::security_entry());
    for (int i = 0; i < silentCount; ++i) {
        host.set("namespaces::S" + std::to_string(i), ZuvoTest::namespace_entry(silent.url(), "Silent"));
    }
    host.set("namespaces::Z_Reachable", ZuvoTest::namespace_entry(reachable.url()));
    auto extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
    const ZuvoSrv::Context context;
    SilentFigures figures;
    if (!extension->init(context).ok()) {
        return figures;
    }
    const auto connections = extension->connection_set();
    std::atomic<bool> sampling{true};
    std::atomic<long> mostThreads{ZuvoTest::thread_count(::getpid())};
    std::thread sampler([&] {
        while (sampling) {
            mostThreads = std::max(mostThreads.load(), ZuvoTest::thread_count(::getpid()));
            std::this_thread::sleep_for(1ms);
        }
    });
    // The host's order: the namespaces, then the entries (the last one loaded connects them all).
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < silentCount; ++i) {
        const std::string path = "namespaces::S" + std::to_string(i);
        (void)extension->handle_config_changed(context, path.c_str());
    }
    for (const char* path : {"namespaces::Z_Reachable", "connectionSettings::Con1", "connectionSettings::Silent",
                             "securitySettings::Sec1", "advancedSettings::Adv1"}) {
        (void)extension->handle_config_changed(context, path);
    }
    while (!connections->configuration().connect_status("Z_Reachable").has_value() &&
           std::chrono::steady_clock::now() < begin + kReachableWait) {
        std::this_thread::sleep_for(1ms);
    }
    const auto end = std::chrono::steady_clock::now();
    figures.reachableAnswered = connections->configuration().connect_status("Z_Reachable").has_value();
    figures.msUntilReachable = std::chrono::duration<double, std::milli>(end - begin).count();
    figures.silentConnects = silent.accepted();
    sampling = false;
    sampler.join();
    figures.threads = mostThreads.load();
    (void)extension->handle_shutdown(context);
    extension.reset();
    return figures;
}

void BM_SilentNamespacesBesideAReachableOne(benchmark::State& state)
{
    const int silentCount = static_cast<int>(state.range(0));
    SilentFigures figures;
    for (auto _ : state) {
        figures = silent_beside_reachable(silentCount);
    }
    state.counters["ms_until_reachable_answered"] = figures.msUntilReachable;
    state.counters["reachable_answered"] = figures.reachableAnswered ? 1 : 0;
    state.counters["threads"] = static_cast<double>(figures.threads);
    state.counters["silent_connects"] = static_cast<double>(figures.silentConnects);
}
BENCHMARK(BM_SilentNamespacesBesideAReachableOne)
    ->Arg(1)
    ->Arg(12)
    ->Arg(100)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReloadAddingUnreachableNamespaces)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
