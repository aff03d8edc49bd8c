// Parse and write speed of the JSON codec against plain RapidJSON (Document parse, Writer) on
// the same texts: a 1 MB symbol list of nested objects, an array of 100,000 doubles, and
// 10,000 short commands. Goals: parse+convert within 2x of the DOM parse (1.5x for the
// commands), writing within 1.5x of the Writer. BM_JsonRatios measures ours and RapidJSON's side
// by side in alternating rounds (thread CPU time) and prints the median ratio of each pair with
// its spread. A quick run for CI: --benchmark_min_time=0.01.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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
    // Records are appended until the text reaches 1,000,000 bytes, so the last record pushes it
    // slightly past that size; the record count follows from the text length rather than from a
    // fixed number.
    std::string text = "{\"symbols\":[";
    for (int i = 0; text.size() < 1000000; ++i) {
        if (i != 0) {
            text += ",";
        }
        std::string n = std::to_string(i);
        // The numbers change with i so the parser meets varied digits: size runs through 64 to 575
        // (64 + i % 512), indexOffset grows by 64 per record, and readOnly is true for every third
        // record. For example, i = 3 gives size 67, indexOffset 192 and readOnly true.
        text += "{\"name\":\"MAIN.station" + n + "\",\"type\":\"ST_Station\",\"size\":" + std::to_string(64 + i % 512) +
                ",\"indexGroup\":16448,\"indexOffset\":" + std::to_string(i * 64) + ",\"comment\":\"Station " + n +
                " of line A\",\"readOnly\":" + (i % 3 == 0 ? "true" : "false") +
                ",\"attributes\":{\"unit\":\"mm\",\"min\":-1000.5,\"max\":1000.25},\"members\":[";
        for (int m = 0; m < 4; ++m) {
            if (m != 0) {
                text += ",";
            }
            // std::to_string writes a double with six decimals, so i = 2 and m = 1 give the value
            // 1.500000.
            text += "{\"name\":\"member" + std::to_string(m) +
                    "\",\"type\":\"LREAL\",\"offset\":" + std::to_string(m * 8) +
                    ",\"value\":" + std::to_string(i * 0.25 + m) + "}";
        }
        text += "]}";
    }
    text += "]}";
    return text;
}

// An array of 100,000 doubles starting at -5000.5 and rising by 1.0001 per element, each written
// with six decimals: i = 0 gives -5000.500000 and i = 1 gives -4999.499900.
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

// The symbol name repeats every 97 texts (i % 97), while writeValue and tag are unique to each
// text. For example, i = 100 gives Motor3, writeValue 100.5 and tag 100.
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

// The function-local statics build each text once, on first use, and every benchmark and argument
// then shares it. Any value of which other than 0 selects the doubles. The first benchmark to call
// this pays the build cost, but outside its timed loop.
const std::string& text_of(int which)
{
    static const std::string symbols = symbol_list_text();
    static const std::string doubles = doubles_text();
    return which == 0 ? symbols : doubles;
}

// --- one large document ---------------------------------------------------------------

void BM_ParseOurs(benchmark::State& state)
{
    // The text is fetched before the loop, so only parsing and the destruction of the result are
    // timed.
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh Value in each iteration means building and freeing the tree both count, just as
        // the RapidJSON Document is rebuilt and destroyed in each iteration.
        Value value;
        ResultPair result = value_from_json_text(text, value);
        benchmark::DoNotOptimize(result);
    }
    // The byte count is the input size times the iterations, so the reported rate is JSON text
    // parsed per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// This reaches a Value in two explicit steps: a parse into a JsonDocument, then json_to_value
// converting that document. It shows how the time splits between the two passes.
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

// This is the reference point: RapidJSON's DOM parse alone, with no conversion into a Value.
void BM_ParseRapidJson(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        // Parse reads a null-terminated string, which is why it is given c_str().
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The Value is built once before the loop, so only writing is timed. The byte count uses the input
// text length, not the written length, which keeps the rate comparable with BM_WriteRapidJson,
// which does the same.
void BM_WriteOurs(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    Value value;
    value_from_json_text(text, value);
    for (auto _ : state) {
        // A new string in each iteration makes its growth and allocations part of the time,
        // matching the new StringBuffer on the RapidJSON side.
        std::string out;
        value_to_json_text(value, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteRapidJson(benchmark::State& state)
{
    const std::string& text = text_of(static_cast<int>(state.range(0)));
    // The document is parsed once, outside the timed loop.
    rapidjson::Document document;
    document.Parse(text.c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // Accept walks the whole DOM and feeds its events to the Writer, which appends compact
        // text to the buffer.
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Argument 0: the symbol list; 1: the doubles.
BENCHMARK(BM_ParseOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each registration runs twice, with argument 0 (symbol list) and argument 1 (doubles), and
// reports in milliseconds.
BENCHMARK(BM_ParseOursDocumentRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- 10,000 short commands ----------------------------------------------------------------

void BM_ParseCommandsOurs(benchmark::State& state)
{
    // Each command benchmark holds its own static copy of the 10,000 texts, built on its first run
    // and kept for later repetitions.
    static const std::vector<std::string> texts = command_texts();
    for (auto _ : state) {
        // One iteration parses the whole batch of 10,000 texts. The items count is therefore
        // iterations times 10,000, and the rate is commands per second.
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
    // The values are converted before the loop, so the loop times only the writing of each one.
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
    // Each of the 10,000 Documents is parsed before the loop and keeps its own allocator and tree.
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

// --- ours against RapidJSON, side by side ----------------------------------------------------

namespace {

// CLOCK_THREAD_CPUTIME_ID counts only the CPU time this thread has used, so sleeping, waiting and
// other processes do not enter the ratio. Seconds and nanoseconds are combined into one double.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The thread CPU time of reps runs of work.
double cpu_time_of(const std::function<void()>& work, int reps)
{
    // The work runs reps times back to back between two clock readings. Both sides go through the
    // same std::function call, so its indirection cost is equal on each side.
    double start = thread_cpu_seconds();
    for (int i = 0; i < reps; ++i) {
        work();
    }
    return thread_cpu_seconds() - start;
}

// One comparison. name labels the printed row and the counter, ours and theirs run the same input
// through each library, and ratios gains one entry per round.
struct RatioPair {
    const char* name;
    std::function<void()> ours;
    std::function<void()> theirs;
    std::vector<double> ratios;
};

void parse_ours(const std::string& text)
{
    // The Value is destroyed on return, so freeing the tree is timed together with the parse.
    Value value;
    ResultPair result = value_from_json_text(text, value);
    benchmark::DoNotOptimize(result);
}

void parse_theirs(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.HasParseError());
}

} // namespace

// Each iteration is one round: every pair runs ours and RapidJSON's in turn (the order swapped
// every other round) and records the ratio of their CPU times. The counters are the medians.
void BM_JsonRatios(benchmark::State& state)
{
    // Everything the write pairs need is prepared before the rounds: both large texts and every
    // command are parsed once into a Value and once into a Document, so the write timings contain
    // no parsing.
    static const std::vector<std::string> commands = command_texts();
    const std::string& symbols = text_of(0);
    const std::string& doubles = text_of(1);
    Value symbolsValue;
    Value doublesValue;
    value_from_json_text(symbols, symbolsValue);
    value_from_json_text(doubles, doublesValue);
    rapidjson::Document symbolsDocument;
    rapidjson::Document doublesDocument;
    symbolsDocument.Parse(symbols.c_str());
    doublesDocument.Parse(doubles.c_str());
    std::vector<Value> commandValues(commands.size());
    std::vector<rapidjson::Document> commandDocuments(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        value_from_json_text(commands[i], commandValues[i]);
        commandDocuments[i].Parse(commands[i].c_str());
    }
    auto writeOurs = [](const Value& value) {
        std::string out;
        value_to_json_text(value, out, false);
        benchmark::DoNotOptimize(out.data());
    };
    auto writeTheirs = [](const rapidjson::Document& document) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    };

    // Six pairs: three that parse and three that write. The lambdas capture the locals above by
    // reference, and those locals live until the function returns, after the last round.
    std::vector<RatioPair> pairs;
    pairs.push_back({"parse symbols", [&] { parse_ours(symbols); }, [&] { parse_theirs(symbols); }, {}});
    pairs.push_back({"parse commands",
                     [&] {
                         for (const std::string& text : commands) {
                             parse_ours(text);
                         }
                     },
                     [&] {
                         for (const std::string& text : commands) {
                             parse_theirs(text);
                         }
                     },
                     {}});
    pairs.push_back({"parse doubles", [&] { parse_ours(doubles); }, [&] { parse_theirs(doubles); }, {}});
    pairs.push_back({"write symbols", [&] { writeOurs(symbolsValue); }, [&] { writeTheirs(symbolsDocument); }, {}});
    pairs.push_back({"write commands",
                     [&] {
                         for (const Value& value : commandValues) {
                             writeOurs(value);
                         }
                     },
                     [&] {
                         for (const rapidjson::Document& document : commandDocuments) {
                             writeTheirs(document);
                         }
                     },
                     {}});
    pairs.push_back({"write doubles", [&] { writeOurs(doublesValue); }, [&] { writeTheirs(doublesDocument); }, {}});

    // Each timing covers three runs, so every sample holds more CPU time than a single run would.
    const int reps = 3;
    // Alternating which side runs first stops either library from always inheriting the caches and
    // heap state the other one left behind.
    bool oursFirst = true;
    for (auto _ : state) {
        for (RatioPair& pair : pairs) {
            // One untimed run of each warms the caches and the heap.
            pair.ours();
            pair.theirs();
            double ours = 0;
            double theirs = 0;
            if (oursFirst) {
                ours = cpu_time_of(pair.ours, reps);
                theirs = cpu_time_of(pair.theirs, reps);
            } else {
                theirs = cpu_time_of(pair.theirs, reps);
                ours = cpu_time_of(pair.ours, reps);
            }
            // A ratio above 1 means ours is slower. For example, 0.030 s against 0.020 s gives
            // 1.5, exactly the goal for writing.
            pair.ratios.push_back(ours / theirs);
        }
        // Flipped once per round, so across 11 rounds ours goes first in six rounds and second in
        // five.
        oursFirst = !oursFirst;
    }
    // Each round appends one ratio to every pair, so the first pair's count is the round count for
    // all of them.
    std::printf("%-16s %8s %8s %8s  (ours / RapidJSON, CPU time, %zu rounds)\n", "", "median", "min", "max",
                pairs.front().ratios.size());
    for (RatioPair& pair : pairs) {
        std::sort(pair.ratios.begin(), pair.ratios.end());
        // After sorting, index size / 2 is the middle value. With 11 rounds it is index 5, which
        // has five ratios below it and five above.
        double median = pair.ratios[pair.ratios.size() / 2];
        std::printf("%-16s %8.2f %8.2f %8.2f\n", pair.name, median, pair.ratios.front(), pair.ratios.back());
        // Counter names replace spaces with underscores: "parse symbols" becomes "parse_symbols".
        std::string counter = pair.name;
        std::replace(counter.begin(), counter.end(), ' ', '_');
        state.counters[counter] = median;
    }
}
// Exactly 11 iterations gives 11 rounds, an odd count, so the median is a single measured ratio. A
// fixed Iterations count also takes precedence over --benchmark_min_time.
BENCHMARK(BM_JsonRatios)->Iterations(11)->Unit(benchmark::kMillisecond);
