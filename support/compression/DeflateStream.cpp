// DeflateStream: zlib deflate driven piece by piece, writing straight into the caller's vector.
#include "support/compression/DeflateStream.h"

#include "support/compression/ZlibInput.h"

#include <algorithm>

namespace ZuvoSrv {
namespace {

// Extra room beyond deflateBound for the flush markers that the bound does not cover.
constexpr std::size_t flushSlack = 64;
// The empty stored block that ends a sync flush.
constexpr std::uint8_t syncTail[] = {0x00, 0x00, 0xFF, 0xFF};

} // namespace

DeflateStream::~DeflateStream() { end(); }

bool DeflateStream::init(int windowBits, int level)
{
    end();
    stream_ = z_stream{};
    const int strategy = (mode_ & deflateSyncFlush) != 0 ? Z_FIXED : Z_DEFAULT_STRATEGY;
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, windowBits, 9, strategy) == Z_OK;
    finished_ = false;
    return ready_;
}

void DeflateStream::end()
{
    if (ready_) {
        deflateEnd(&stream_);
        ready_ = false;
    }
}

bool DeflateStream::compress_piece(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output,
                                   int pieceFlags)
{
    const bool sync = (mode_ & deflateSyncFlush) != 0;
    const bool last = (pieceFlags & pieceLast) != 0 && !sync;
    if (input.empty() && !last) {
        return true;
    }
    if (!ready_ || finished_) {
        return false;
    }
    const int flush = sync ? Z_SYNC_FLUSH : (last ? Z_FINISH : Z_FULL_FLUSH);
    const std::size_t start = output.size();
    std::size_t used = start;
    ZlibInput source(input);
    stream_.avail_in = 0;
    for (;;) {
        source.refill(stream_);
        const std::size_t room =
            std::min<std::size_t>(deflateBound(&stream_, stream_.avail_in) + flushSlack, zlibMaxStep);
        output.resize(used + room);
        stream_.next_out = output.data() + used;
        stream_.avail_out = static_cast<uInt>(room);
        const int result = deflate(&stream_, source.has_more() ? Z_NO_FLUSH : flush);
        used = output.size() - stream_.avail_out;
        if (result == Z_STREAM_END) {
            finished_ = true;
            break;
        }
        // Z_BUF_ERROR only tells that no progress was possible: a flush with room left has nothing
        // more to give. Anything else but Z_OK is a fault.
        const bool nothingMore = result == Z_BUF_ERROR && stream_.avail_out != 0 && !last;
        if (result != Z_OK && !nothingMore) {
            output.resize(start);
            return false;
        }
        if (source.used_up(stream_) && stream_.avail_out != 0 && !last) {
            break;
        }
    }
    output.resize(used);
    if (sync && used - start >= sizeof syncTail &&
        std::equal(std::begin(syncTail), std::end(syncTail), output.end() - sizeof syncTail)) {
        output.resize(used - sizeof syncTail);
    }
    return true;
}

} // namespace ZuvoSrv
