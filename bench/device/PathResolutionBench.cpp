// Resolution of a deep user path (members, array elements, a matrix element, a pointer, a
// reference and an alias of an array: ten steps) per call: through the runtime's cache once
// the path is known (goal: under 1 us), and walked anew each time.
#include "device/symbols/provider/OxaSymbolProvider.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ZuvoOxa;

constexpr const char* kDeepPath = "MAIN.top.a.arr[2].p.m[1,2].r.alias[0].v";
constexpr const char* kDevicePath = "MAIN.top.a.arr[3].p^.m[1,2].r`.alias[1].v";

DatatypeEntry entry(const std::string& name, const std::string& typeText, OxaValueKind kind)
{
    DatatypeEntry e;
    e.name = name;
    e.typeText = typeText;
    e.kind = kind;
    e.size = 8;
    return e;
}

DatatypeEntry structure(const std::string& name, const std::string& member, const std::string& type)
{
    DatatypeEntry e = entry(name, name, ValueKind::Struct);
    e.id = 65;
    SubItem item;
    item.name = member;
    item.typeName = type;
    e.subItems.push_back(item);
    return e;
}

DatatypeEntry array(const std::string& name, const std::string& base, std::vector<ArrayDimension> dimensions)
{
    DatatypeEntry e = entry(name, name, ValueKind::Vector);
    e.array.dimensions = std::move(dimensions);
    e.array.baseType = base;
    e.array.compute_element_count();
    return e;
}

DatatypeEntry indirection(const std::string& name, const std::string& target, std::uint32_t flag)
{
    DatatypeEntry e = entry(name, target, ValueKind::Int64);
    e.entryFlags |= flag;
    return e;
}

struct DeepRuntime {
    DeepRuntime()
    {
        const DatatypeEntry entries[] = {
            entry("INT", "INT", ValueKind::Int),
            structure("L0", "a", "L1"),
            structure("L1", "arr", "ARRAY [1..4] OF L2"),
            array("ARRAY [1..4] OF L2", "L2", {{1, 4}}),
            structure("L2", "p", "POINTER TO L3"),
            indirection("POINTER TO L3", "L3", EntryFlag::Pointer),
            structure("L3", "m", "ARRAY [0..2,0..2] OF L4"),
            array("ARRAY [0..2,0..2] OF L4", "L4", {{0, 3}, {0, 3}}),
            structure("L4", "r", "REFERENCE TO L5"),
            indirection("REFERENCE TO L5", "L5", EntryFlag::Reference),
            structure("L5", "alias", "AL6"),
            entry("AL6", "ARRAY [1..3] OF L6", 0),
            array("ARRAY [1..3] OF L6", "L6", {{1, 3}}),
            structure("L6", "v", "INT"),
        };
        for (const DatatypeEntry& e : entries)
            provider.insert_or_assign_datatype(runtime, e, true);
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

} // namespace
