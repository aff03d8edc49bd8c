// CPU cost of securing one MSG chunk and of checking a received one under Basic256Sha256, for
// the body sizes that reads of 1 to 10,000 values produce (chunks of at most 64 KiB), next to an
// OpenSecureChannel chunk (RSA), to compare with the per-read client CPU budget.
#include "uaclient/security/ChunkSecurity.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace UaStack;

// Looks up the policy on every call and dereferences the result directly.
const SecurityPolicy& basic256_sha256() { return *find_security_policy(kPolicyUriBasic256Sha256); }

const ChannelKeys& channel_keys()
{
    // Derived once, on first use, from two fixed 32-byte nonces. Every benchmark in the file then
    // shares the same keys, which keeps the runs comparable.
    static const ChannelKeys keys = [] {
        ChannelKeys derived;
        (void)derive_channel_keys(basic256_sha256(), std::vector<std::uint8_t>(32, 1), std::vector<std::uint8_t>(32, 2),
                                  derived);
        return derived;
    }();
    return keys;
}

std::vector<std::uint8_t> plain_chunk(std::size_t body)
{
    // 16 + 8 + body bytes, all 0x5A except the leading 'M'. A body of 100 gives a 124-byte chunk.
    // The protect and unprotect calls receive the same 16.
    std::vector<std::uint8_t> chunk(16 + 8 + body, 0x5A);
    chunk[0] = 'M';
    return chunk;
}

void protect(benchmark::State& state, ChunkProtection protection)
{
    const auto body = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The chunk is rebuilt each iteration so every pass starts from plain bytes. Its
        // allocation and fill are therefore part of the timed cost.
        std::vector<std::uint8_t> chunk = plain_chunk(body);
        benchmark::DoNotOptimize(
            protect_symmetric_chunk(basic256_sha256(), protection, channel_keys().clientKeys, chunk, 16));
    }
    // Only body bytes are counted, not the header, the padding or the signature.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body));
}

void unprotect(benchmark::State& state, ChunkProtection protection)
{
    const auto body = static_cast<std::size_t>(state.range(0));
    // Protected once before the clock starts. Each iteration then works on a copy, so every pass
    // checks the same received bytes.
    std::vector<std::uint8_t> sent = plain_chunk(body);
    (void)protect_symmetric_chunk(basic256_sha256(), protection, channel_keys().clientKeys, sent, 16);
    for (auto _ : state) {
        std::vector<std::uint8_t> chunk = sent;
        std::size_t bodyEnd = 0;
        benchmark::DoNotOptimize(
            unprotect_symmetric_chunk(basic256_sha256(), protection, channel_keys().clientKeys, chunk, 16, bodyEnd));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body));
}

void BM_ProtectSignAndEncrypt(benchmark::State& state) { protect(state, ChunkProtection::SignAndEncrypt); }
void BM_UnprotectSignAndEncrypt(benchmark::State& state) { unprotect(state, ChunkProtection::SignAndEncrypt); }
void BM_ProtectSign(benchmark::State& state) { protect(state, ChunkProtection::Sign); }
void BM_UnprotectSign(benchmark::State& state) { unprotect(state, ChunkProtection::Sign); }

// Bodies up to 65000 stay below the 64 KiB chunk limit that reads of up to 10,000 values produce.
BENCHMARK(BM_ProtectSignAndEncrypt)->Arg(100)->Arg(2000)->Arg(16000)->Arg(65000);
BENCHMARK(BM_UnprotectSignAndEncrypt)->Arg(100)->Arg(2000)->Arg(16000)->Arg(65000);
BENCHMARK(BM_ProtectSign)->Arg(100)->Arg(65000);
BENCHMARK(BM_UnprotectSign)->Arg(100)->Arg(65000);

void BM_OpenSecureChannelChunk(benchmark::State& state)
{
    // Key generation runs once, before the first timed loop. The server key's size comes from the
    // first argument run, and only 2048 is registered.
    static const UaPkiPrivateKey client = UaPkiRsaKeyPair::generate(2048).private_key();
    static const UaPkiPrivateKey server = UaPkiRsaKeyPair::generate(static_cast<int>(state.range(0))).private_key();
    for (auto _ : state) {
        std::vector<std::uint8_t> chunk = plain_chunk(120);
        // A full round trip per iteration: protect with the client key for the server, then
        // unprotect with the server key. Both halves are timed together.
        benchmark::DoNotOptimize(protect_asymmetric_chunk(basic256_sha256(), client, server.evp(), chunk, 16));
        std::size_t bodyEnd = 0;
        benchmark::DoNotOptimize(
            unprotect_asymmetric_chunk(basic256_sha256(), server, client.evp(), chunk, 16, bodyEnd));
    }
}
BENCHMARK(BM_OpenSecureChannelChunk)->Arg(2048)->Unit(benchmark::kMillisecond);

} // namespace
