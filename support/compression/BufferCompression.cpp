// Whole-buffer deflate and inflate.
#include "support/compression/BufferCompression.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace ZuvoSrv {
namespace {

constexpr std::size_t maxStep = std::numeric_limits<uInt>::max();
// The output is inflated straight into the caller's vector, this much at a time.
constexpr std::size_t inflateStep = 65535;

} // namespace

bool compress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int level,
                     int windowBits, int mode)
{
    DeflateStream stream(mode);
    if (!stream.init(windowBits, level)) {
        return false;
    }
    const bool compressed = stream.compress_piece(input, output, pieceFirst | pieceLast);
    stream.end();
    return compressed;
}

bool decompress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int windowBits,
                       int mode, std::size_t maxOutput)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        return false;
    }
    const std::size_t start = output.size();
    const std::uint8_t* next = input.data();
    std::size_t remaining = input.size();
    int result = Z_OK;
    bool failed = false;
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            const std::size_t step = std::min(remaining, maxStep);
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = static_cast<uInt>(step);
            next += step;
            remaining -= step;
        }
        // One byte beyond the limit is allowed in, so that a result of exactly maxOutput bytes
        // is told apart from a larger one.
        const std::size_t produced = output.size() - start;
        const std::size_t allowed = maxOutput - produced;
        const std::size_t room = allowed >= inflateStep ? inflateStep : allowed + 1;
        const std::size_t before = output.size();
        output.resize(before + room);
        stream.next_out = output.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_SYNC_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) {
            output.resize(before);
            failed = true;
            break;
        }
        output.resize(output.size() - stream.avail_out);
        if (output.size() - start > maxOutput) {
            output.resize(start + maxOutput);
            failed = true;
            break;
        }
        const bool bufferFull = stream.avail_out == 0;
        if (result == Z_STREAM_END || (!bufferFull && stream.avail_in == 0 && remaining == 0)) {
            break;
        }
        if (!bufferFull && result == Z_BUF_ERROR) {
            break;
        }
    }
    const bool allInputUsed = stream.avail_in == 0 && remaining == 0;
    inflateEnd(&stream);
    if (failed) {
        return false;
    }
    return (mode & deflateSyncFlush) != 0 ? allInputUsed : result == Z_STREAM_END;
}

} // namespace ZuvoSrv
