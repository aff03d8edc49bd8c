// Whole-buffer deflate and inflate.
#include "support/compression/BufferCompression.h"

#include "support/compression/ZlibInput.h"

#include <algorithm>

namespace ZuvoSrv {
namespace {

// The output is inflated straight into the caller's vector, at first this much at a time, then
// in steps as large as the output so far: few inflate calls mean few copies into zlib's window.
constexpr std::size_t firstInflateStep = 65535;

} // namespace

bool compress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int level, int windowBits,
                     int mode)
{
    DeflateStream stream(mode);
    if (!stream.init(windowBits, level)) {
        return false;
    }
    const bool compressed = stream.compress_piece(input, output, pieceFirst | pieceLast);
    stream.end();
    return compressed;
}

bool decompress_buffer(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int windowBits, int mode,
                       std::size_t maxOutput)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        return false;
    }
    const std::size_t start = output.size();
    ZlibInput source(input);
    int result = Z_OK;
    bool failed = false;
    for (;;) {
        source.refill(stream);
        // One byte beyond the limit is allowed in, so that a result of exactly maxOutput bytes
        // is told apart from a larger one.
        const std::size_t produced = output.size() - start;
        const std::size_t step = std::clamp(produced, firstInflateStep, zlibMaxStep);
        const std::size_t allowed = maxOutput - produced;
        const std::size_t room = allowed >= step ? step : allowed + 1;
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
        if (result == Z_STREAM_END || (!bufferFull && source.used_up(stream))) {
            break;
        }
        if (!bufferFull && result == Z_BUF_ERROR) {
            break;
        }
    }
    const bool allInputUsed = source.used_up(stream);
    inflateEnd(&stream);
    if (failed) {
        return false;
    }
    return (mode & deflateSyncFlush) != 0 ? allInputUsed : result == Z_STREAM_END;
}

} // namespace ZuvoSrv
