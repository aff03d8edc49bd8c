// Symbol-list generation for the node-opcua peer's tree of --scale variables (ZUVO_BENCH_SCALE,
// default 10000), beside a bare crawl of the same tree with the same client: a recursive browse
// of every node and one batched read of DataType, ValueRank and ArrayDimensions per page of
// variables. Counters: service calls per iteration and the process's peak resident memory.
// Needs node and the peer's node_modules; run by hand (not a quick CTest benchmark).
#include "mapping/schema/UaSchemaGenerator.h"
#include "tests/connections/PeerTestSupport.h"
#include "uaclient/codec/services/ReadService.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Shared by both benchmarks: the peer process, the text of any start failure (empty when the start
// worked), and the observer session, which stays null unless the start gave no error.
struct Peer {
    UaTest::PeerProcess process;
    std::string error;
    ZuvoOpcUa::UaSessionPtr session;

    Peer()
    {
        // When ZUVO_BENCH_SCALE is unset the peer gets "10000"; a set value is passed on unchecked
        // as the --scale argument.
        const char* scale = std::getenv("ZUVO_BENCH_SCALE");
        error = process.start({"--scale", scale != nullptr ? scale : "10000"});
        if (error.empty()) {
            session = ZuvoTest::observer_session(process.url());
        }
    }
};

Peer& peer()
{
    // The function-local static starts the peer once, on the first benchmark that asks for it, and
    // keeps it and its session for the rest of the run.
    static Peer instance;
    return instance;
}

const UaNodeId kScale(UaString("Demo.Scale"), 1);

double peak_memory_mb()
{
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. The value is the
    // process-wide peak so far, so a benchmark that runs later reports at least the peak of the
    // ones before it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void GenerateSymbolList(benchmark::State& state)
{
    if (!peer().error.empty() || !peer().session) {
        // The start error is shown when there is one; "no session" covers a start that worked but
        // gave no session.
        state.SkipWithError(peer().error.empty() ? "no session" : peer().error.c_str());
        return;
    }
    // These are overwritten on every iteration, so the counters show the service calls of the last
    // generation pass only.
    std::uint64_t browse = 0, browseNext = 0, reads = 0, definitionCount = 0;
    for (auto _ : state) {
        ZuvoOpcUa::UaSchemaGenerator generator; // fresh caches: a first pass
        // The generator writes its definitions into this struct through scope.definitions, so it
        // must live until generate_node_schema returns; its size becomes the "definitions"
        // counter.
        ZuvoSrv::Value definitions(ZuvoSrv::ValueType::Struct);
        ZuvoOpcUa::SchemaScope scope;
        scope.session = peer().session;
        scope.namespaceName = "PLC1";
        scope.advanced = std::make_shared<ZuvoOpcUa::AdvancedSettings>();
        scope.definitions = &definitions;
        // Generation starts at Demo.Scale in namespace 1, with an empty parent node, an empty name
        // and no further options.
        const ZuvoOpcUa::SchemaResult result = generator.generate_node_schema(scope, kScale, UaNodeId(), "", {});
        if (result != ZuvoOpcUa::SchemaResult::Ok) {
            state.SkipWithError(("generation failed: " + std::to_string(ZuvoOpcUa::result_number(result))).c_str());
            return;
        }
        // The calls are read from this iteration's generator, which the loop builds anew each
        // time.
        browse = generator.service_counts().browse;
        browseNext = generator.service_counts().browseNext;
        reads = generator.service_counts().read;
        definitionCount = definitions.size();
        // Keeps the compiler from dropping the generated definitions as unused.
        benchmark::DoNotOptimize(definitions);
    }
    state.counters["Browse"] = static_cast<double>(browse);
    state.counters["BrowseNext"] = static_cast<double>(browseNext);
    state.counters["Read"] = static_cast<double>(reads);
    state.counters["definitions"] = static_cast<double>(definitionCount);
    state.counters["peakMB"] = peak_memory_mb();
}

// The same tree crawled bare: one Browse per node, BrowseNext while a continuation point comes,
// and one Read of the three attributes of each page's variables.
void crawl(const ZuvoOpcUa::UaServiceHelper& services, const ZuvoOpcUa::UaSessionPtr& session, const UaNodeId& node,
           std::uint64_t& browse, std::uint64_t& browseNext, std::uint64_t& reads, std::uint64_t& nodes, int depth)
{
    // Holds one page of references; browse_node and browse_next fill it, and a non-empty
    // continuation point means more pages follow.
    UaReferenceDescriptions page;
    UaByteString continuationPoint;
    // Counted before the call, so a Browse that fails still shows in the counter.
    ++browse;
    if (!services.browse_node(session, node, page, continuationPoint).isGood()) {
        return;
    }
    for (;;) {
        UaReadValueIds ids;
        for (const auto& reference : page) {
            ++nodes;
            // Every reference counts as a node, whatever its class. Objects deeper than 64 levels
            // are counted but not descended into.
            if (reference.nodeClass == UaStack::NodeClass::Object && depth < 64) {
                crawl(services, session, reference.nodeId.node_id(), browse, browseNext, reads, nodes, depth + 1);
            } else if (reference.nodeClass == UaStack::NodeClass::Variable) {
                // These are the OPC UA attribute ids for DataType, ValueRank and ArrayDimensions.
                // Each variable adds three ids, so a page of 100 variables gives one Read of 300
                // ids.
                for (const std::uint32_t attribute : {14u, 15u, 16u}) {
                    UaStack::ReadValueId id;
                    id.nodeId = reference.nodeId.node_id();
                    id.attributeId = attribute;
                    ids.push_back(std::move(id));
                }
            }
        }
        // A page with no variables sends no Read.
        if (!ids.empty()) {
            UaClientSdk::ServiceSettings settings;
            settings.callTimeout = 20000;
            UaDataValues values;
            UaDiagnosticInfos diagnostics;
            // The Read is counted and its status ignored, so a failed Read does not end the crawl.
            ++reads;
            (void)session->read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        }
        // An empty continuation point marks the last page of this node.
        if (continuationPoint.is_empty()) {
            return;
        }
        // The next page replaces this one rather than being appended to it.
        page.clear();
        ++browseNext;
        // A failed BrowseNext ends only this node's pages; the parent's loop continues with its
        // remaining references.
        if (!services.browse_next(session, node, page, continuationPoint).isGood()) {
            return;
        }
    }
}

void BareCrawl(benchmark::State& state)
{
    if (!peer().error.empty() || !peer().session) {
        state.SkipWithError(peer().error.empty() ? "no session" : peer().error.c_str());
        return;
    }
    ZuvoOpcUa::UaServiceHelper services;
    std::uint64_t browse = 0, browseNext = 0, reads = 0, nodes = 0;
    for (auto _ : state) {
        // Reset per iteration, so the counters describe one full crawl rather than the sum over
        // all iterations.
        browse = browseNext = reads = nodes = 0;
        crawl(services, peer().session, kScale, browse, browseNext, reads, nodes, 0);
    }
    state.counters["Browse"] = static_cast<double>(browse);
    state.counters["BrowseNext"] = static_cast<double>(browseNext);
    state.counters["Read"] = static_cast<double>(reads);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["peakMB"] = peak_memory_mb();
}

// Wall time is the measure, because most of a crawl is spent waiting on the peer's replies, which
// thread CPU time would miss.
BENCHMARK(BareCrawl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GenerateSymbolList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
