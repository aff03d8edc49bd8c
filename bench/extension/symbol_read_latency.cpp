// One command group of N symbol reads (paths already cached) through the extension's main
// object against the node-opcua test peer, beside one raw Read of the same N nodes with the
// client's own session. Run from the source tree (or with ZUVO_SOURCE_DIR set).
#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/connections/TreeConfigHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;

struct Fixture {
    UaTest::PeerProcess process;
    ZuvoTest::TreeConfigHost host;
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension;
    std::shared_ptr<UaClientSdk::UaSession> raw;
    std::string error;

    Fixture() {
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
        for (const char* path : {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1",
                                 "securitySettings::Sec1"}) {
            extension->handle_config_changed(ZuvoSrv::Context(), path);
        }
        if (!ZuvoTest::eventually(
                [&] { return extension->connection_set()->find_connection("A")->is_connected(); }, 20s)) {
            error = "extension did not connect";
            return;
        }
        raw = ZuvoTest::observer_session(process.url());
        if (!raw || !raw->isConnected()) {
            error = "raw session did not connect";
        }
    }
    ~Fixture() {
        if (extension) {
            extension->handle_shutdown(ZuvoSrv::Context());
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

std::string item_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Item%03d", i % 250);
    return name;
}

void BM_ExtensionGroupRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    ZuvoSrv::CommandGroup group;
    for (int i = 0; i < count; ++i) {
        ZuvoSrv::Command& command = group.add();
        command.set_mapping("Root::A");
        command.set_path(("Demo::Many::" + item_name(i)).c_str());
    }
    f.extension->handle_request(ZuvoSrv::Context(), group);   // resolves and caches the paths
    for (auto _ : state) {
        f.extension->handle_request(ZuvoSrv::Context(), group);
    }
    if (group.begin_vector()->extension_result() != 0) {
        state.SkipWithError("symbol read failed");
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RawRead(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const auto count = static_cast<int>(state.range(0));
    UaReadValueIds ids;
    for (int i = 0; i < count; ++i) {
        ids.emplace_back().nodeId = UaNodeId(UaString("Demo.Many." + item_name(i)), 1);
    }
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 30000;
    for (auto _ : state) {
        UaDataValues values;
        UaDiagnosticInfos diagnostics;
        f.raw->read(settings, 0, UaStack::TimestampsToReturn::Both, ids, values, diagnostics);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ExtensionGroupRead)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
