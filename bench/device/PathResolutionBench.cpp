// Resolution of a deep user path (members, array elements, a matrix element, a pointer, a
// reference and an alias of an array: ten steps) per call: through the runtime's cache once
// the path is known (goal: under 1 us), and walked anew each time. Long user paths up to the
// length limit, and beyond it (answered at once).
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/symbols/DatatypeBuilders.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ZuvoOxa;
using namespace ZuvoOxa::testing;

constexpr const char* kDeepPath = "MAIN.top.a.arr[2].p.m[1,2].r.alias[0].v";
constexpr const char* kDevicePath = "MAIN.top.a.arr[3].p^.m[1,2].r`.alias[1].v";

struct DeepRuntime {
    DeepRuntime()
    {
        const DatatypeEntry entries[] = {
            plain_entry("INT", ValueKind::Int, DatatypeIdValue::Int16, 2),
            struct_entry("L0", {{"a", "L1"}}),
            struct_entry("L1", {{"arr", "ARRAY [1..4] OF L2"}}),
            array_entry("ARRAY [1..4] OF L2", "L2", {{1, 4}}),
            struct_entry("L2", {{"p", "POINTER TO L3"}}),
            indirection_entry("POINTER TO L3", "L3", EntryFlag::Pointer),
            struct_entry("L3", {{"m", "ARRAY [0..2,0..2] OF L4"}}),
            array_entry("ARRAY [0..2,0..2] OF L4", "L4", {{0, 3}, {0, 3}}),
            struct_entry("L4", {{"r", "REFERENCE TO L5"}}),
            indirection_entry("REFERENCE TO L5", "L5", EntryFlag::Reference),
            struct_entry("L5", {{"alias", "AL6"}}),
            alias_entry("AL6", "ARRAY [1..3] OF L6"),
            array_entry("ARRAY [1..3] OF L6", "L6", {{1, 3}}),
            struct_entry("L6", {{"v", "INT"}}),
        };
        for (const DatatypeEntry& e : entries) {
            provider.insert_or_assign_datatype(runtime, e, true);
        }
        runtime.mark_alias_datatypes();
        SymbolInfo top;
        top.typeName = "L0";
        top.status = SymbolStatusValid;
        top.handle = 1;
        runtime.symbols.insert_or_assign(UniqueOxaPath("MAIN.top"), std::make_shared<SymbolInfo>(top), true);
        runtime.mark_established_symbols();
    }

    OxaSymbolProvider provider;
    RuntimeConfigPtr runtimePtr = provider.get_runtime("PLC1", false);
    RuntimeConfig& runtime = *runtimePtr;
};

void BM_ResolveDeepPathCached(benchmark::State& state)
{
    DeepRuntime deep;
    const UnqualifiedOxaPath path(kDeepPath);
    std::vector<UniqueOxaPath> toUpload;
    const PathResolution first = deep.provider.resolve_paths(deep.runtime, path, toUpload);
    if (first.error.failed() || first.path.str() != kDevicePath) {
        state.SkipWithError((first.error.message + " " + first.path.str()).c_str());
        return;
    }
    // As after the upload of the resolved path: it has a valid handle.
    SymbolInfo uploaded;
    uploaded.status = SymbolStatusValid;
    uploaded.handle = 2;
    deep.runtime.symbols.insert_or_assign(first.path, std::make_shared<SymbolInfo>(uploaded), true);
    for (auto _ : state) {
        toUpload.clear();
        PathResolution r = deep.provider.resolve_paths(deep.runtime, path, toUpload);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ResolveDeepPathCached);

void BM_ResolveDeepPathUncached(benchmark::State& state)
{
    DeepRuntime deep;
    const UnqualifiedOxaPath path(kDeepPath);
    std::vector<UniqueOxaPath> toUpload;
    for (auto _ : state) {
        toUpload.clear();
        PathResolution r = deep.provider.resolve_path(deep.runtime, path, toUpload);
        if (r.error.failed()) {
            state.SkipWithError(r.error.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ResolveDeepPathUncached);

// Long user paths, resolved anew each time (argument: the path's length in bytes), up to the
// limit of kMaxUserPathLength and beyond it (refused at once). "Members": a valid walk through
// a structure that points to itself (MAIN.lp.p^.p^ ... .v); "unknown": a path that does not
// start at a known symbol (x.x.x ...), searched from its end. The runtime's hidden and read-only
// sets are not empty, so every dereferenced step looks into them.
struct LoopRuntime {
    LoopRuntime()
    {
        provider.insert_or_assign_datatype(runtime, plain_entry("INT", ValueKind::Int, DatatypeIdValue::Int16, 2),
                                           true);
        provider.insert_or_assign_datatype(runtime, struct_entry("LP", {{"p", "POINTER TO LP"}, {"v", "INT"}}), true);
        provider.insert_or_assign_datatype(runtime, indirection_entry("POINTER TO LP", "LP", EntryFlag::Pointer), true);
        runtime.mark_alias_datatypes();
        SymbolInfo top;
        top.typeName = "LP";
        top.status = SymbolStatusValid;
        top.handle = 1;
        runtime.symbols.insert_or_assign(UniqueOxaPath("MAIN.lp"), std::make_shared<SymbolInfo>(top), true);
        runtime.mark_established_symbols();
        // As after an upload with hidden and read-only symbols: the path sets are looked into.
        runtime.hidden.insert(SanitizedUniqueOxaPath(UniqueOxaPath("MAIN.secret")));
        runtime.readOnly.insert(SanitizedUniqueOxaPath(UniqueOxaPath("MAIN.fixed")));
    }

    OxaSymbolProvider provider;
    RuntimeConfigPtr runtimePtr = provider.get_runtime("PLC1", false);
    RuntimeConfig& runtime = *runtimePtr;
};

std::string long_path(const std::string& start, const std::string& step, const std::string& end, std::size_t bytes)
{
    std::string path = start;
    while (path.size() + step.size() + end.size() <= bytes) {
        path += step;
    }
    return path + end;
}

void resolve_long_path(benchmark::State& state, const std::string& text)
{
    LoopRuntime loop;
    const UnqualifiedOxaPath path(text);
    std::vector<UniqueOxaPath> toUpload;
    for (auto _ : state) {
        toUpload.clear();
        PathResolution r = loop.provider.resolve_path(loop.runtime, path, toUpload);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_ResolveLongPathMembers(benchmark::State& state)
{
    resolve_long_path(state, long_path("MAIN.lp", ".p^", ".v", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ResolveLongPathMembers)
    ->Arg(1 << 10)
    ->Arg(kMaxUserPathLength)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_ResolveLongPathUnknown(benchmark::State& state)
{
    resolve_long_path(state, long_path("x", ".x", "", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ResolveLongPathUnknown)
    ->Arg(1 << 10)
    ->Arg(kMaxUserPathLength)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

} // namespace
