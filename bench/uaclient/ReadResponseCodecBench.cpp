// Encode and decode speed of a ReadResponse carrying 10,000 Double DataValues with source
// timestamps: the shape of a large batched read.
#include "uaclient/codec/Services.h"

#include <benchmark/benchmark.h>

using namespace UaStack;

namespace {

// Each result sets only a Double value (i × 0.5) and a source timestamp equal to a fixed base plus
// i, so every timestamp is distinct.
ReadResponse make_response(std::size_t count)
{
    ReadResponse response;
    // now() makes each call's header timestamp differ; the payload is unaffected.
    response.responseHeader.timestamp = UaDateTime::now();
    response.responseHeader.requestHandle = 7;
    response.results.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        response.results[i].value.set_double(static_cast<double>(i) * 0.5);
        response.results[i].sourceTimestamp = UaDateTime(133500000000000000LL + static_cast<std::int64_t>(i));
    }
    return response;
}

void BM_EncodeReadResponse10k(benchmark::State& state)
{
    const ReadResponse response = make_response(10000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new writer each iteration, so its buffer allocation is part of the timed encode.
        BinaryWriter writer(256 * 1024);
        encode_message(writer, response);
        // Every iteration encodes the same response, so the last size stands for all of them.
        bytes = writer.size();
        benchmark::DoNotOptimize(writer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeReadResponse10k);

void BM_DecodeReadResponse10k(benchmark::State& state)
{
    // Encoded once before the clock starts; take() moves the bytes out so that the loop decodes a
    // fixed body.
    BinaryWriter writer;
    encode_message(writer, make_response(10000));
    const std::vector<std::uint8_t> body = writer.take();
    for (auto _ : state) {
        ReadResponse decoded;
        // break rather than return: the bytes counter below is still set for the iterations that
        // did finish.
        if (decode_response(body, decoded) != OpcUa_Good) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(decoded.results.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeReadResponse10k);

} // namespace
