// Parse and write speed of the JSON codec against plain RapidJSON (Document parse, Writer) on
// the same texts: a 1 MB symbol list of nested objects, an array of 100,000 doubles, and
// 10,000 short commands. Goals: parse+convert within 2x of the DOM parse, writing within 1.5x
// of the Writer. A quick run for CI: --benchmark_min_time=0.01.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

using namespace ZuvoSrv;

// Keep freed memory in the process between iterations. Otherwise glibc hands the top of the heap
// back to the system after each freed tree, and on virtual machines, where every fresh page
// fault is expensive, the figures measure the kernel rather than the codec. A long-running host
// process reaches the same steady heap by itself.
const bool steadyHeap = [] {
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    return true;
}();

// A symbol list: symbols with type information, comments, attributes and nested members,
// about 1 MB of text.
std::string symbol_list_text()
{
    std::string text = "{\"symbols\":[";
    for (int i = 0; text.size() < 1000000; ++i) {
        if (i != 0) {
            text += ",";
        }
        std::string n = std::to_string(i);
        text += "{\"name\":\"MAIN.station" + n + "\",\"type\":\"ST_Station\",\"size\":" + std::to_string(64 + i % 512) +
                ",\"indexGroup\":16448,\"indexOffset\":" + std::to_string(i * 64) +
                ",\"comment\":\"Station " + n + " of line A\",\"readOnly\":" + (i % 3 == 0 ? "true" : "false") +
                ",\"attributes\":{\"unit\":\"mm\",\"min\":-1000.5,\"max\":1000.25},\"members\":[";
        for (int m = 0; m < 4; ++m) {
            if (m != 0) {
                text += ",";
            }
            text += "{\"name\":\"member" + std::to_string(m) + "\",\"type\":\"LREAL\",\"offset\":" +
                    std::to_string(m * 8) + ",\"value\":" + std::to_string(i * 0.25 + m) + "}";
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

std::string doubles_text()
{
    std::string text = "[";
    for (int i = 0; i < 100000; ++i) {
        if (i != 0) {
            text += ",";
        }
        text += std::to_string(i * 1.0001 - 5000.5);
    }
    text += "]";
    return text;
}

std::vector<std::string> command_texts()
{
    std::vector<std::string> texts;
    texts.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        texts.push_back("{\"symbol\":\"Root::Plant::Motor" + std::to_string(i % 97) +
                        "::Speed\",\"commandOptions\":[\"SendErrorMessage\"],\"writeValue\":" + std::to_string(i) +
                        ".5,\"tag\":" + std::to_string(i) + "}");
    }
    return texts;
}

const std::string& text_of(int which)
{
    static const std::string symbols = symbol_list_text();
    static const std::string doubles = doubles_text();
    return which == 0 ? symbols : doubles;
}

// --- one large document ---------------------------------------------------------------

void BM_ParseOurs(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Value value;
        ResultPair result = value_from_json_text(text, value);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseOursDocumentRoad(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        JsonDocument document;
        parse_json_document(document, text);
        Value value;
        ResultPair result;
        json_to_value(result, document, value, 0, "");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseRapidJson(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteOurs(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    Value value;
    value_from_json_text(text, value);
    for (auto _ : state) {
        std::string out;
        value_to_json_text(value, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteRapidJson(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    rapidjson::Document document;
    document.Parse(text.c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Argument 0: the symbol list; 1: the doubles.
BENCHMARK(BM_ParseOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOursDocumentRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- 10,000 short commands ----------------------------------------------------------------

void BM_ParseCommandsOurs(benchmark::State& state)
{
    static const std::vector<std::string> texts = command_texts();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            Value value;
            ResultPair result = value_from_json_text(text, value);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseCommandsOurs)->Unit(benchmark::kMillisecond);

void BM_ParseCommandsRapidJson(benchmark::State& state)
{
    static const std::vector<std::string> texts = command_texts();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            rapidjson::Document document;
            document.Parse(text.c_str());
            benchmark::DoNotOptimize(document.HasParseError());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ParseCommandsRapidJson)->Unit(benchmark::kMillisecond);

void BM_WriteCommandsOurs(benchmark::State& state)
{
    static const std::vector<std::string> texts = command_texts();
    std::vector<Value> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        value_from_json_text(texts[i], values[i]);
    }
    for (auto _ : state) {
        for (const Value& value : values) {
            std::string out;
            value_to_json_text(value, out, false);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_WriteCommandsOurs)->Unit(benchmark::kMillisecond);

void BM_WriteCommandsRapidJson(benchmark::State& state)
{
    static const std::vector<std::string> texts = command_texts();
    std::vector<rapidjson::Document> documents(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        documents[i].Parse(texts[i].c_str());
    }
    for (auto _ : state) {
        for (const rapidjson::Document& document : documents) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_WriteCommandsRapidJson)->Unit(benchmark::kMillisecond);

} // namespace
