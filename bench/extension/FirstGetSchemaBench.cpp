// The first "GetSchema" of a symbol of a large namespace. A namespace of N variables is described
// in two shapes, as the generator describes the node-opcua peer's trees: one folder of N variables
// side by side (its wide folder), and folders of 100 variables below one start folder (its scale
// tree). BM_PublishPart: what a pass does on its worker when it publishes the namespace's part
// (the part cut out of the pass's list) and the compile that the first "GetSchema" of the
// namespace then has run on a worker, nothing registered before, as after a start.
// BM_FirstGetSchema: what an answer on the host request thread costs once the part is compiled,
// each round the first "GetSchema" of another variable. Sizes 15,000, 30,000, 60,000 and 120,000 variables; the quick
// CTest run (a short min time) runs each size once.
//
// Measured (Release, 8 cores under a load of about 10 from other builds), 15k / 30k / 60k / 120k
// variables: while the schema engine looked every member of a map up again by name, the part's
// cut and compile (the compile then the first answer's cost, on the request thread) took
// 858 / 2,256 / 7,351 / 21,933 ms for one folder, 37 / 61 / 142 / 965 ms for folders of 100.
// Now the cut and the compile take 41 / 124 / 284 / 732 ms and 30 / 73 / 154 / 302 ms on workers,
// and a "GetSchema" of a compiled part answers in 3 to 11 us at every size. The compile's instructions
// (callgrind, one folder) are 169 / 341 / 687 million at 15k / 30k / 60k: linear; the time grows
// a little faster with the allocator's and the caches' work on the larger heap.
#include "extension/symbols/SchemaQueries.h"
#include "extension/symbols/SymbolListPart.h"
#include "extension/symbols/SymbolListShape.h"
#include "jsonschema/schema/references/SchemaRegistry.h"
#include "mapping/schema/SchemaFragments.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

ZuvoSrv::Value reference_to(const std::string& definition)
{
    ZuvoSrv::Value reference(ZuvoSrv::ValueType::Struct);
    reference.insert("$ref", ZuvoSrv::Value("#/definitions/" + definition));
    return reference;
}

ZuvoSrv::Value object_definition(ZuvoSrv::Value properties)
{
    ZuvoSrv::Value definition(ZuvoSrv::ValueType::Struct);
    definition.insert("properties", std::move(properties));
    definition.insert("type", ZuvoSrv::Value("object"));
    return definition;
}

std::string folder_name(int folder)
{
    char text[32];
    std::snprintf(text, sizeof text, "Group%04d", folder);
    return text;
}

std::string variable_name(int variable)
{
    char text[32];
    std::snprintf(text, sizeof text, "Var%06d", variable);
    return text;
}

// A pass's list with one namespace "A" of `variables` Double variables in folders of `perFolder`.
ZuvoSrv::Value pass_list(int variables, int perFolder)
{
    ZuvoSrv::Value list(ZuvoSrv::ValueType::Struct);
    ZuvoSrv::Value& definitions = list.insert("definitions", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    ZuvoOpcUa::insert_server_type_definitions(definitions);
    ZuvoSrv::Value doubleType(ZuvoSrv::ValueType::Struct);
    {
        ZuvoSrv::Value anyOf(ZuvoSrv::ValueType::Vector);
        ZuvoSrv::Value general(ZuvoSrv::ValueType::Struct);
        general.insert("$ref", ZuvoSrv::Value("zuvo:general#/definitions/DOUBLE"));
        anyOf << std::move(general);
        ZuvoSrv::Value names(ZuvoSrv::ValueType::Vector);
        names << ZuvoSrv::Value("NaN") << ZuvoSrv::Value("Infinity") << ZuvoSrv::Value("-Infinity");
        ZuvoSrv::Value special(ZuvoSrv::ValueType::Struct);
        special.insert("enum", std::move(names));
        anyOf << std::move(special);
        doubleType.insert("anyOf", std::move(anyOf));
    }
    definitions.insert("UA.Name.A.Double", std::move(doubleType));
    ZuvoSrv::Value folders(ZuvoSrv::ValueType::Struct);
    const int folderCount = (variables + perFolder - 1) / perFolder;
    for (int folder = 0; folder < folderCount; ++folder) {
        ZuvoSrv::Value members(ZuvoSrv::ValueType::Struct);
        for (int v = folder * perFolder; v < variables && v < (folder + 1) * perFolder; ++v) {
            members.insert(variable_name(v), reference_to("UA.Name.A.Double"));
        }
        const std::string definition = "UA.ID.A.Demo.Scale." + folder_name(folder) + ".ZUVO_GENERIC_TYP";
        definitions.insert(definition, object_definition(std::move(members)));
        folders.insert(folder_name(folder), reference_to(definition));
    }
    definitions.insert("UA.ID.A.Demo.Scale.ZUVO_GENERIC_TYP", object_definition(std::move(folders)));
    ZuvoOpcUa::ensure_property_object("Root", list)
        .insert_or_update("A", ZuvoOpcUa::namespace_property("UA.ID.A.Demo.Scale.ZUVO_GENERIC_TYP"));
    return list;
}

// The namespace's part as a pass publishes it (cut out of the pass's list), then compiled as the
// first "GetSchema" of it has it compiled.
std::shared_ptr<ZuvoOpcUa::SymbolListPart> publish(const ZuvoSrv::Value& passList)
{
    auto part = std::make_shared<ZuvoOpcUa::SymbolListPart>(
        std::make_shared<const ZuvoSrv::Value>(ZuvoOpcUa::namespace_part(passList, "A")));
    if (part->claim_compile()) {
        part->compile();
    }
    return part;
}

void publish_part(benchmark::State& state, int perFolder)
{
    const int variables = static_cast<int>(state.range(0));
    const ZuvoSrv::Value passList = pass_list(variables, perFolder);
    std::shared_ptr<ZuvoOpcUa::SymbolListPart> part;
    for (auto _ : state) {
        // Each round is the first compile in the process: nothing of an earlier round is
        // registered. The earlier round's part is let go of outside the timing.
        state.PauseTiming();
        part.reset();
        ZuvoSrv::unregister_schema_document(ZuvoOpcUa::kServerSchemaUri);
        state.ResumeTiming();
        part = publish(passList);
        if (!part->schema()) {
            state.SkipWithError(part->failure().c_str());
            return;
        }
    }
    state.counters["variables"] = variables;
}

void BM_PublishPartOneFolder(benchmark::State& state) { publish_part(state, static_cast<int>(state.range(0))); }
void BM_PublishPartFoldersOf100(benchmark::State& state) { publish_part(state, 100); }

void BM_FirstGetSchemaOneFolder(benchmark::State& state)
{
    const int variables = static_cast<int>(state.range(0));
    ZuvoSrv::unregister_schema_document(ZuvoOpcUa::kServerSchemaUri);
    const auto part = publish(pass_list(variables, variables));
    int variable = 0;
    for (auto _ : state) {
        const std::string path = "Root::A::" + folder_name(0) + "::" + variable_name(variable);
        variable = (variable + 7919) % variables;
        ZuvoSrv::Value answer;
        std::string why;
        if (ZuvoOpcUa::build_symbol_schema(*part, path, answer, &why) != ZuvoOpcUa::ExtensionResult::Success) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(answer);
    }
    state.counters["variables"] = variables;
}

void namespace_sizes(benchmark::internal::Benchmark* family)
{
    for (const int variables : {15'000, 30'000, 60'000, 120'000}) {
        family->Arg(variables);
    }
}

BENCHMARK(BM_PublishPartOneFolder)->Apply(namespace_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishPartFoldersOf100)->Apply(namespace_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstGetSchemaOneFolder)->Apply(namespace_sizes)->Unit(benchmark::kMicrosecond);

} // namespace
