// Validation speed of the schema engine side by side with RapidJSON's SchemaValidator (draft-04)
// and valijson (over its RapidJSON adapter): a 1 MB array of records (required members,
// patterns, enums, numeric bounds, nested arrays), and one small command value validated again
// and again. Ratios: run BM_DocumentRatios, whose counters give our time over each peer's time.
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <valijson/adapters/rapidjson_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <ctime>
#include <random>
#include <stdexcept>
#include <string>

using namespace ZuvoSrv;

namespace {

// Every record must carry all six required members. Optional unit and tags add length limits, and
// each reading must carry an integer t of at least 0 and a number v.
const char* const documentSchema = R"({
  "type": "array",
  "items": {
    "type": "object",
    "required": ["id", "name", "kind", "value", "enabled", "readings"],
    "properties": {
      "id": {"type": "integer", "minimum": 0},
      "name": {"type": "string", "pattern": "^[A-Za-z][A-Za-z0-9_]*$", "maxLength": 32},
      "kind": {"enum": ["pump", "valve", "motor", "sensor"]},
      "value": {"type": "number", "minimum": -1000, "maximum": 1000},
      "enabled": {"type": "boolean"},
      "unit": {"type": "string", "maxLength": 8},
      "tags": {"type": "array", "maxItems": 8, "items": {"type": "string", "maxLength": 16}},
      "readings": {"type": "array", "items": {"type": "object", "required": ["t", "v"],
                   "properties": {"t": {"type": "integer", "minimum": 0}, "v": {"type": "number"}}}}
    }
  }
})";

const char* const commandSchema = R"({
  "type": "object",
  "required": ["commands"],
  "properties": {
    "commands": {"type": "array", "minItems": 1, "maxItems": 64, "items": {
      "type": "object", "required": ["mapping"],
      "properties": {
        "mapping": {"type": "string", "pattern": "^[A-Za-z][A-Za-z0-9_:]*$"},
        "path": {"type": "string", "maxLength": 256},
        "value": {"type": "number"},
        "timeout": {"type": "integer", "minimum": 0, "maximum": 60000}
      }}}
  }
})";

// A single command that satisfies commandSchema: one entry with all four properties present.
const char* const commandValue =
    R"({"commands":[{"mapping":"Root::Demo","path":"Demo::Scalars::Double","value":3.5,"timeout":500}]})";

// About 1 MB of records, the same every run.
std::string make_document()
{
    // The fixed seed gives the same records every run. The std::mt19937 sequence is fixed by the
    // C++ standard, so the text is also identical on every platform.
    std::mt19937 random(42);
    const char* kinds[] = {"pump", "valve", "motor", "sensor"};
    std::string json = "[";
    for (int i = 0; json.size() < 1000000; ++i) {
        if (i) {
            json += ',';
        }
        // Every value is built to satisfy documentSchema. The value field is (random % 200000) /
        // 100 − 1000, which lies in [-1000, 999.99], and the tags run from line0 to line8.
        json += R"({"id":)" + std::to_string(i) + R"(,"name":"Device_)" + std::to_string(random() % 100000) +
                R"(","kind":")" + kinds[random() % 4] + R"(","value":)" +
                std::to_string(static_cast<double>(random() % 200000) / 100.0 - 1000.0) + R"(,"enabled":)" +
                (random() % 2 ? "true" : "false") + R"(,"unit":"bar","tags":["a","line)" +
                std::to_string(random() % 9) + R"("],"readings":[)";
        for (int r = 0; r < 4; ++r) {
            if (r) {
                json += ',';
            }
            // Readings have t from 1000 to 1003 and v as an integer followed by .25, for example
            // 417.25.
            json += R"({"t":)" + std::to_string(1000 + r) + R"(,"v":)" + std::to_string(random() % 1000) + ".25}";
        }
        json += "]}";
    }
    return json + "]";
}

// The three validators over one schema and one data text.
struct Contestants {
    explicit Contestants(const std::string& schemaText, const std::string& dataText)
    {
        ours = json_schema_from_text("bench:validation", schemaText, 0, "").schema;
        if (!ours || value_from_json_text(dataText, value).result() != HMI_E_SUCCESS) {
            throw std::runtime_error("setup failed");
        }
        // The order is required: the SchemaDocument is built from the parsed schema document, and
        // the validator from the SchemaDocument.
        rapidSchemaDocument.Parse(schemaText.c_str());
        rapidSchema = std::make_unique<rapidjson::SchemaDocument>(rapidSchemaDocument);
        rapidValidator = std::make_unique<rapidjson::SchemaValidator>(*rapidSchema);
        data.Parse(dataText.c_str());
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft4);
        // valijson reads the schema through an adapter over the same RapidJSON schema document.
        valijson::adapters::RapidJsonAdapter schemaAdapter(rapidSchemaDocument);
        parser.populateSchema(schemaAdapter, valijsonSchema);
        // The first validation converts numbers to their schema types; later ones change nothing.
        if (!validate_ours() || !validate_rapidjson() || !validate_valijson()) {
            throw std::runtime_error("the data does not validate");
        }
    }

    // Only general_exception counts as a failed validation; any other exception type propagates
    // out of the benchmark.
    bool validate_ours()
    {
        try {
            ours->validate(value, &value, 0);
            return true;
        } catch (const general_exception&) {
            return false;
        }
    }
    bool validate_rapidjson()
    {
        // Reset clears what the previous run left in the validator, so one validator object serves
        // every iteration.
        rapidValidator->Reset();
        // Accept streams the data DOM into the validator as events, and IsValid then reports the
        // outcome.
        data.Accept(*rapidValidator);
        return rapidValidator->IsValid();
    }
    bool validate_valijson()
    {
        // The adapter wraps the data DOM again on each call. Passing nullptr asks valijson for no
        // detailed results, only the verdict.
        valijson::adapters::RapidJsonAdapter target(data);
        return valijsonValidator.validate(valijsonSchema, target, nullptr);
    }

    // Members are destroyed in reverse order of declaration, so the validator goes before the
    // SchemaDocument, and that before the schema document it was built from.
    SchemaPtr ours;
    Value value;
    rapidjson::Document rapidSchemaDocument;
    std::unique_ptr<rapidjson::SchemaDocument> rapidSchema;
    std::unique_ptr<rapidjson::SchemaValidator> rapidValidator;
    rapidjson::Document data;
    valijson::Schema valijsonSchema;
    valijson::Validator valijsonValidator;
};

// The static is built on first use, so the 1 MB text is generated only if a document benchmark
// runs. If the constructor throws, the next call tries again.
Contestants& document_contestants()
{
    static Contestants contestants(documentSchema, make_document());
    return contestants;
}

Contestants& command_contestants()
{
    static Contestants contestants(commandSchema, commandValue);
    return contestants;
}

// The validator is chosen at compile time through a member-function pointer. A failed validation
// marks the benchmark with an error instead of reporting a time.
template <bool (Contestants::*Validate)()>
void run(benchmark::State& state, Contestants& contestants)
{
    for (auto _ : state) {
        if (!(contestants.*Validate)()) {
            state.SkipWithError("validation failed");
        }
    }
}

void BM_DocumentOurs(benchmark::State& state) { run<&Contestants::validate_ours>(state, document_contestants()); }
void BM_DocumentRapidJson(benchmark::State& state)
{
    run<&Contestants::validate_rapidjson>(state, document_contestants());
}
void BM_DocumentValijson(benchmark::State& state)
{
    run<&Contestants::validate_valijson>(state, document_contestants());
}

// The CPU time of this thread, in nanoseconds: the machine may be shared, and wall time would
// count other processes' work.
std::int64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// All three in turn in every iteration, so that they share the machine's load; the counters
// are our CPU time divided by the peer's.
void BM_DocumentRatios(benchmark::State& state)
{
    // The three run in a fixed order in each iteration and their times are summed separately.
    // Results are ignored here because the constructor already checked that all three pass.
    Contestants& c = document_contestants();
    std::int64_t ours = 0, rapid = 0, valijson = 0;
    for (auto _ : state) {
        const std::int64_t t0 = thread_cpu_ns();
        c.validate_ours();
        const std::int64_t t1 = thread_cpu_ns();
        c.validate_rapidjson();
        const std::int64_t t2 = thread_cpu_ns();
        c.validate_valijson();
        const std::int64_t t3 = thread_cpu_ns();
        ours += t1 - t0;
        rapid += t2 - t1;
        valijson += t3 - t2;
    }
    // Ratios of the summed times: for example, 30 ms of ours against 20 ms of RapidJSON gives 1.5,
    // and anything above 1 means ours is slower.
    state.counters["ours_vs_rapidjson"] = static_cast<double>(ours) / static_cast<double>(rapid);
    state.counters["ours_vs_valijson"] = static_cast<double>(ours) / static_cast<double>(valijson);
}

// One small command value; each iteration is one validation.
void BM_CommandOurs(benchmark::State& state) { run<&Contestants::validate_ours>(state, command_contestants()); }
void BM_CommandRapidJson(benchmark::State& state)
{
    run<&Contestants::validate_rapidjson>(state, command_contestants());
}
void BM_CommandValijson(benchmark::State& state) { run<&Contestants::validate_valijson>(state, command_contestants()); }

} // namespace

BENCHMARK(BM_DocumentOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentValijson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRatios)->Unit(benchmark::kMillisecond);
// Each command benchmark runs exactly 10,000 single validations and reports in microseconds.
BENCHMARK(BM_CommandOurs)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandRapidJson)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandValijson)->Iterations(10000)->Unit(benchmark::kMicrosecond);
