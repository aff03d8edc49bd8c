// The schema engine on a symbol list of 10,000 variables: compiling it (a symbol-list pass
// compiles each namespace part it publishes) and answering symbol paths (lookup, export,
// reference collection).
#include "jsonschema/schema/model/JsonSchema.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

using namespace ZuvoSrv;

namespace {

// 100 folders of 100 variables each give the 10,000 variables, and 300 structure definitions back
// the references.
constexpr int folders = 100;
constexpr int variablesPerFolder = 100;
constexpr int structures = 300;

// Builds a one-member object. It is used both for {"type": ...} entries and for {"$ref": ...}
// entries.
Value string_member(const char* name, const std::string& text)
{
    Value object(ValueType::Struct);
    object.insert(name, Value(text));
    return object;
}

// A list shaped like the extension's: one namespace object with folders of variables, each
// variable a built-in type or a reference to a structure definition that refers further.
Value symbol_list()
{
    Value definitions(ValueType::Struct);
    for (int s = 0; s < structures; ++s) {
        Value properties(ValueType::Struct);
        properties.insert("Value", string_member("type", "number"));
        properties.insert("Name", string_member("type", "string"));
        properties.insert("Count", string_member("type", "integer"));
        // From S1 onward each structure refers to its predecessor through Inner. From S2 onward it
        // also refers to S(s/2) through Other. For example, S5 points to S4 and S2, so every chain
        // leads back to S0.
        if (s > 0) {
            properties.insert("Inner", string_member("$ref", "#/definitions/S" + std::to_string(s - 1)));
        }
        if (s > 1) {
            properties.insert("Other", string_member("$ref", "#/definitions/S" + std::to_string(s / 2)));
        }
        Value structure(ValueType::Struct);
        structure.insert("type", Value("object"));
        structure.insert("properties", std::move(properties));
        definitions.insert("S" + std::to_string(s), std::move(structure));
    }
    Value namespaceProperties(ValueType::Struct);
    for (int f = 0; f < folders; ++f) {
        Value variables(ValueType::Struct);
        for (int v = 0; v < variablesPerFolder; ++v) {
            // Every third variable (v = 0, 3, …, 99) refers to structure (f * 7 + v) % 300; for
            // example, f = 2 and v = 3 give S17. Of the rest, v % 3 == 1 is a number and v % 3 ==
            // 2 is a string.
            Value variable = (v % 3 == 0)
                                 ? string_member("$ref", "#/definitions/S" + std::to_string((f * 7 + v) % structures))
                                 : string_member("type", v % 3 == 1 ? "number" : "string");
            variables.insert("V" + std::to_string(v), std::move(variable));
        }
        Value folder(ValueType::Struct);
        folder.insert("type", Value("object"));
        folder.insert("properties", std::move(variables));
        namespaceProperties.insert("F" + std::to_string(f), std::move(folder));
    }
    Value ns(ValueType::Struct);
    ns.insert("type", Value("object"));
    ns.insert("properties", std::move(namespaceProperties));
    Value rootProperties(ValueType::Struct);
    // The nesting is root, then Plant, then F<f>, then V<v>, which matches the three-part paths
    // that paths() builds.
    rootProperties.insert("Plant", std::move(ns));
    Value root(ValueType::Struct);
    root.insert("type", Value("object"));
    root.insert("properties", std::move(rootProperties));
    root.insert("definitions", std::move(definitions));
    return root;
}

// The folder is (i * 37) % 100 and the variable is (i * 11) % 100; i = 3 gives Plant::F11::V33.
// Both repeat when i grows by 100, so the 1,000 paths are 100 distinct ones, each asked 10 times.
std::vector<std::string> paths()
{
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        out.push_back("Plant::F" + std::to_string((i * 37) % folders) + "::V" +
                      std::to_string((i * 11) % variablesPerFolder));
    }
    return out;
}

void answer(const JsonSchema& root, const std::string& path)
{
    // When the lookup finds nothing, both outputs stay empty but are still passed to
    // DoNotOptimize. When it succeeds, the export and the reference walk each get a fresh
    // RecursionCheck.
    ConstSchemaPtr node = root.schema_at_path(path, 0);
    Value written;
    std::set<std::string> refs;
    if (node) {
        RecursionCheck exportCheck;
        node->to_json(written, 0, exportCheck);
        RecursionCheck refsCheck;
        node->collect_refs(refs, refsCheck);
    }
    benchmark::DoNotOptimize(written);
    benchmark::DoNotOptimize(refs);
}

void BM_CompileSymbolList(benchmark::State& state)
{
    // The list is built once; each iteration compiles a new schema from it.
    const Value list = symbol_list();
    for (auto _ : state) {
        JsonSchemaResult result = json_schema_from_value(serverSchemaUri, list, 0, "");
        benchmark::DoNotOptimize(result.schema);
    }
}
BENCHMARK(BM_CompileSymbolList)->Unit(benchmark::kMillisecond);

void BM_AnswerPaths(benchmark::State& state)
{
    // The schema is compiled once outside the loop, so only the lookups, exports and reference
    // walks are timed. The item count is the number of paths.
    const JsonSchemaResult compiled = json_schema_from_value(serverSchemaUri, symbol_list(), 0, "");
    const std::vector<std::string> all = paths();
    for (auto _ : state) {
        for (const std::string& path : all) {
            answer(*compiled.schema, path);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_AnswerPaths)->Unit(benchmark::kMillisecond);

} // namespace
