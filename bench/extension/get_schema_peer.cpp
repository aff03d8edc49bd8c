// "GetSchema" on the symbol list of the node-opcua peer's tree of --scale variables
// (ZUVO_BENCH_SCALE, default 10000): the list is generated once, then each iteration answers
// 1,000 symbol paths, once compiling the list per answer and once from the list compiled once
// (as the extension answers between two rebuilds).
// Needs node and the peer's node_modules; run by hand (not a quick CTest benchmark).
#include "extension/symbols/SchemaQueries.h"
#include "extension/symbols/SymbolListShape.h"
#include "mapping/schema/UaSchemaGenerator.h"
#include "tests/connections/PeerTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Holds the peer, the symbol list generated from it once and the 1,000 query paths; a non-empty
// error means a step failed and the fields after it were left unfilled.
struct Fixture {
    UaTest::PeerProcess process;
    std::string error;
    ZuvoSrv::Value symbolList{ZuvoSrv::ValueType::Struct};
    std::vector<std::string> paths;

    Fixture()
    {
        const char* scaleText = std::getenv("ZUVO_BENCH_SCALE");
        const int scale = scaleText != nullptr ? std::atoi(scaleText) : 10000;
        error = process.start({"--scale", std::to_string(scale)});
        if (!error.empty()) {
            return;
        }
        const auto session = ZuvoTest::observer_session(process.url());
        if (!session) {
            error = "no session";
            return;
        }
        ZuvoOpcUa::UaSchemaGenerator generator;
        ZuvoOpcUa::SchemaScope scope;
        scope.session = session;
        scope.namespaceName = "A";
        scope.advanced = std::make_shared<ZuvoOpcUa::AdvancedSettings>();
        // The generation starts at the string node "Demo.Scale" in namespace index 1.
        const UaNodeId start(UaString("Demo.Scale"), 1);
        // "definitions" must exist before scope.definitions points at it, and the Root::A property
        // names the definition produced for the start node.
        symbolList.insert("definitions", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        const std::string startName = generator.definition_name_for_node(scope, start);
        ZuvoOpcUa::ensure_property_object("Root", symbolList)
            .insert_or_update("A", ZuvoOpcUa::namespace_property(startName));
        scope.definitions = symbolList.find("definitions");
        if (generator.generate_node_schema(scope, start, UaNodeId(), "", {}) != ZuvoOpcUa::SchemaResult::Ok) {
            error = "generation failed";
            return;
        }
        for (int i = 0; i < 1000; ++i) {
            // 7919 is prime and shares no factor with 10000, so at the default scale the 1,000
            // indices are distinct and scattered: i = 1 gives "Root::A::Group0079::Var007919".
            const int variable = (i * 7919) % scale;
            char path[96];
            std::snprintf(path, sizeof path, "Root::A::Group%04d::Var%06d", variable / 100, variable);
            paths.emplace_back(path);
        }
    }
};

// Static, so both benchmarks share one peer and one generation.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void GetSchemaThousandPaths(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const std::string& path : f.paths) {
            ZuvoSrv::Value answer;
            // Counts answers that are not Success, over all iterations together.
            failures +=
                ZuvoOpcUa::build_symbol_schema(f.symbolList, path, answer) != ZuvoOpcUa::ExtensionResult::Success ? 1
                                                                                                                  : 0;
            benchmark::DoNotOptimize(answer);
        }
    }
    state.counters["failures"] = static_cast<double>(failures);
    // kIsRate divides the answer count by the time, and kInvert turns that into seconds per
    // answer.
    state.counters["perAnswer"] = benchmark::Counter(static_cast<double>(state.iterations() * f.paths.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(GetSchemaThousandPaths)->Unit(benchmark::kMillisecond)->UseRealTime();

void GetSchemaThousandPathsCompiledOnce(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Compiled once outside the timed loop; a null result means the list does not compile and the
    // benchmark is skipped.
    const auto compiled = ZuvoOpcUa::compile_symbol_list(f.symbolList);
    if (!compiled) {
        state.SkipWithError("the list does not compile");
        return;
    }
    std::size_t failures = 0;
    for (auto _ : state) {
        for (const std::string& path : f.paths) {
            ZuvoSrv::Value answer;
            // This overload takes the compiled form beside the raw list, so no answer compiles the
            // list again.
            failures += ZuvoOpcUa::build_symbol_schema(*compiled, f.symbolList, path, answer) !=
                                ZuvoOpcUa::ExtensionResult::Success
                            ? 1
                            : 0;
            benchmark::DoNotOptimize(answer);
        }
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["perAnswer"] = benchmark::Counter(static_cast<double>(state.iterations() * f.paths.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(GetSchemaThousandPathsCompiledOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
