// Compressing and decompressing a 10 MB buffer with our stream (compress_buffer /
// decompress_buffer) and with zlib's one-shot compress2 / uncompress, at the same level and with
// the same zlib framing. Goal: ours within 1.1x of zlib's own time. The ratio is reported as a
// counter (compressed size / input size). On a loaded machine compare the minimum of several
// repetitions: --benchmark_repetitions=10 --benchmark_report_aggregates_only=true.
#include "support/compression/BufferCompression.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t inputSize = 10 << 20;
constexpr int level = 6;
constexpr int zlibWindowBits = 15;

// Log-like text: repeated field names with varying numbers, a typical compressible payload.
const Bytes& input()
{
    static const Bytes bytes = [] {
        std::mt19937 generator(1);
        std::string text;
        text.reserve(inputSize + 256);
        const char* names[] = {"pump", "valve", "tank", "motor", "sensor"};
        while (text.size() < inputSize) {
            text += "{\"node\": \"ns=2;s=Plant.";
            text += names[generator() % 5];
            text += std::to_string(generator() % 100) + "\", \"value\": " + std::to_string(generator() % 100000) +
                    ", \"status\": \"Good\"}\n";
        }
        text.resize(inputSize);
        return Bytes(text.begin(), text.end());
    }();
    return bytes;
}

Bytes zlib_compressed()
{
    Bytes out(compressBound(input().size()));
    uLongf size = out.size();
    if (compress2(out.data(), &size, input().data(), input().size(), level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

void report(benchmark::State& state, std::size_t compressedSize)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
    state.counters["ratio"] = static_cast<double>(compressedSize) / static_cast<double>(input().size());
}

void BM_CompressOurStream(benchmark::State& state)
{
    // The output vector gets its memory before the clock runs, as compress2's buffer does.
    Bytes out;
    ZuvoSrv::compress_buffer(input(), out, level, zlibWindowBits, 0);
    for (auto _ : state) {
        out.clear();
        if (!ZuvoSrv::compress_buffer(input(), out, level, zlibWindowBits, 0)) {
            state.SkipWithError("compress_buffer failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out.size());
}

void BM_CompressZlibCompress2(benchmark::State& state)
{
    Bytes out(compressBound(input().size()));
    uLongf size = 0;
    for (auto _ : state) {
        size = out.size();
        if (compress2(out.data(), &size, input().data(), input().size(), level) != Z_OK) {
            state.SkipWithError("compress2 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, size);
}

void BM_DecompressOurStream(benchmark::State& state)
{
    const Bytes packed = zlib_compressed();
    // The output vector gets its memory before the clock runs, as uncompress's buffer does.
    Bytes out;
    ZuvoSrv::decompress_buffer(packed, out, zlibWindowBits, 0);
    for (auto _ : state) {
        out.clear();
        if (!ZuvoSrv::decompress_buffer(packed, out, zlibWindowBits, 0) || out.size() != input().size()) {
            state.SkipWithError("decompress_buffer failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, packed.size());
}

void BM_DecompressZlibUncompress(benchmark::State& state)
{
    const Bytes packed = zlib_compressed();
    Bytes out(input().size());
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK || size != input().size()) {
            state.SkipWithError("uncompress failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, packed.size());
}

double minimum(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(BM_CompressOurStream)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_CompressZlibCompress2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_DecompressOurStream)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
BENCHMARK(BM_DecompressZlibUncompress)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);
