// Fuzzes inflating whole buffers in the gzip, zlib and raw framings and in the sync-flush message
// form: any bytes give a result or a refusal, never more than the limit, and what was in the output
// before stays; an inflated result compressed again inflates to the same bytes.
#include "fuzz/FuzzSupport.h"
#include "support/compression/BufferCompression.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kFuzzOutputLimit = std::size_t{1} << 20;

struct Framing {
    int windowBits;
    int mode;
};

// clang-format off
constexpr Framing kFramings[] = {
    {ZuvoSrv::gzipWindowBits, 0},
    {15, 0},
    {-15, 0},
    {-15, ZuvoSrv::deflateSyncFlush},
    {47, 0}, // zlib or gzip, told apart by the header
    {9, 0},
};
// clang-format on

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    if (size < 2) {
        return 0;
    }
    // First byte: the framing; second: the limit (below the usual one, so that its edge is reached
    // too) and the level of the round trip.
    const Framing framing = kFramings[data[0] % std::size(kFramings)];
    const std::size_t limit = data[1] < 128 ? kFuzzOutputLimit : std::size_t{data[1]} * 64;
    const std::span<const std::uint8_t> input(data + 2, size - 2);

    const std::vector<std::uint8_t> prefix = {0x5a, 0x75, 0x76, 0x6f};
    std::vector<std::uint8_t> output = prefix;
    const bool inflated = decompress_buffer(input, output, framing.windowBits, framing.mode, limit);
    ZuvoFuzz::require(std::equal(prefix.begin(), prefix.end(), output.begin()), "the output's prefix changed");
    ZuvoFuzz::require(output.size() - prefix.size() <= limit, "inflated beyond the limit");
    if (!inflated) {
        return 0;
    }
    const std::span<const std::uint8_t> result(output.data() + prefix.size(), output.size() - prefix.size());
    // gzip or zlib for the header-detecting window bits: either framing reads back.
    const int windowBits = framing.windowBits == 47 ? gzipWindowBits : framing.windowBits;
    // The level (0 stores) comes from the second byte too.
    const int level = data[1] % 10;
    const int bits = windowBits < 0 ? -15 : windowBits;
    std::vector<std::uint8_t> compressed;
    ZuvoFuzz::require(compress_buffer(result, compressed, level, bits, framing.mode),
                      "an inflated result does not compress");
    std::vector<std::uint8_t> again;
    ZuvoFuzz::require(decompress_buffer(compressed, again, bits, framing.mode), "a compressed result does not inflate");
    ZuvoFuzz::require(std::equal(again.begin(), again.end(), result.begin(), result.end()),
                      "a compressed result inflates differently");
    return 0;
}
