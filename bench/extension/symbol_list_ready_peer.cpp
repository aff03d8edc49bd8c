// How soon the symbol list holds every namespace once they are connected: ten namespaces on the
// node-opcua peer (each described from its SchemaTest folder) brought up through a new main object
// each round, as the host's notices bring them up. Counters: the time from the notices until every
// namespace is Good, and from then until "ListSymbols" answers a list that holds all ten. The
// first pass runs while the connects are under way; what follows it decides the second figure.
// Needs node and the peer's node_modules; run by hand (not a quick CTest benchmark);
// ZUVO_SYMBOL_LIST_ROUNDS sets the rounds (5).
//
// Measured (RelWithDebInfo, 5 rounds, a machine under a load of about 22 on 8 cores), median and
// largest time from every namespace Good to the list holding all ten: 4,767 ms and 5,128 ms while
// the pass after the first came only as the 5 s retry; 218-363 ms and 296-781 ms once the end of
// the connects runs it.
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The peer allows ten sessions: one per namespace, and no observer.
constexpr int kNamespaces = 10;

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

struct Round {
    double connectedMs = 0;
    double listedAfterConnectedMs = 0;
    std::string error;
};

bool holds_every_namespace(ZuvoOpcUa::ZuvoOpcUa& extension)
{
    ZuvoSrv::CommandGroup group;
    ZuvoSrv::Command& command = group.add();
    command.set_mapping("ListSymbols");
    extension.handle_request(ZuvoSrv::Context(), group);
    if (command.extension_result() != 0) {
        return false;
    }
    const ZuvoSrv::Value* namespaces = (*command.read_value())["properties"]["Root"].find("properties");
    return namespaces != nullptr && namespaces->size() == static_cast<std::size_t>(kNamespaces);
}

Round one_round(const std::string& url)
{
    Round round;
    ZuvoTest::TreeConfigHost host;
    std::vector<std::string> paths;
    for (int i = 0; i < kNamespaces; ++i) {
        paths.push_back("namespaces::N" + std::to_string(i));
        host.set(paths.back(), ZuvoTest::namespace_entry(url));
    }
    host.set("connectionSettings::Con1", ZuvoTest::connection_entry(5000));
    host.set("advancedSettings::Adv1", ZuvoTest::advanced_entry_from("SchemaTest"));
    host.set("securitySettings::Sec1", ZuvoTest::security_entry());
    paths.insert(paths.end(), {"connectionSettings::Con1", "securitySettings::Sec1", "advancedSettings::Adv1"});
    auto extension = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host);
    extension->init(ZuvoSrv::Context());
    const auto start = Clock::now();
    for (const std::string& path : paths) {
        extension->handle_config_changed(ZuvoSrv::Context(), path.c_str());
    }
    const auto allConnected = [&] {
        const auto set = extension->connection_set();
        for (int i = 0; i < kNamespaces; ++i) {
            const auto connection = set->find_connection("N" + std::to_string(i));
            if (!connection || !connection->is_connected()) {
                return false;
            }
        }
        return true;
    };
    const auto poll = [](const auto& condition, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };
    if (!poll(allConnected, 60s)) {
        round.error = "not every namespace connected";
    }
    const auto connected = Clock::now();
    if (round.error.empty() && !poll([&] { return holds_every_namespace(*extension); }, 60s)) {
        round.error = "the list never held every namespace";
    }
    const auto listed = Clock::now();
    round.connectedMs = std::chrono::duration<double, std::milli>(connected - start).count();
    round.listedAfterConnectedMs = std::chrono::duration<double, std::milli>(listed - connected).count();
    extension->handle_shutdown(ZuvoSrv::Context());
    extension.reset();
    return round;
}

void TenNamespacesListedAfterConnecting(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    std::vector<double> connected;
    std::vector<double> listed;
    for (auto _ : state) {
        const Round round = one_round(p.process.url());
        if (!round.error.empty()) {
            state.SkipWithError(round.error.c_str());
            return;
        }
        connected.push_back(round.connectedMs);
        listed.push_back(round.listedAfterConnectedMs);
        state.PauseTiming();
        std::this_thread::sleep_for(1s); // the closed sessions leave the peer's count
        state.ResumeTiming();
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["connectedMs"] = median(connected);
    state.counters["listedAfterConnectedMs"] = median(listed);
    state.counters["listedAfterConnectedMaxMs"] =
        listed.empty() ? 0.0 : *std::max_element(listed.begin(), listed.end());
}

int rounds()
{
    const char* text = std::getenv("ZUVO_SYMBOL_LIST_ROUNDS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 5;
}

BENCHMARK(TenNamespacesListedAfterConnecting)->Iterations(rounds())->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
