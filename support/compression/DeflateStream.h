// DeflateStream: one zlib compression stream fed piece by piece, with gzip, zlib or raw framing,
// and optionally in the sync-flush form used for message-by-message compression.
#pragma once

#include <cstdint>
#include <span>
#include <vector>
#include <zlib.h>

namespace ZuvoSrv {

// Mode flags of a stream.
// Sync-flush mode: every piece is compressed with the fixed Huffman strategy and ends with a
// sync flush whose empty stored block (00 00 FF FF) is cut off, so each piece is one message; a
// reader puts 00 00 FF FF back behind a message before it inflates the next one. The stream is
// never finished in this mode.
inline constexpr int deflateSyncFlush = 4;

// Flags of one piece.
inline constexpr int pieceFirst = 1;
inline constexpr int pieceLast = 2;

// Window bits that select gzip framing (15 + 16); 8..15 give zlib framing, -8..-15 raw deflate.
inline constexpr int gzipWindowBits = 31;

// Used by one thread at a time; the zlib state is released by end() or the destructor.
class DeflateStream {
public:
    explicit DeflateStream(int mode = 0) : mode_(mode) {}
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // Starts a new stream (ending one that is running): deflated method, memory level 9, the
    // fixed strategy in sync-flush mode and the default one otherwise. False when zlib refuses
    // the window bits or the level.
    bool init(int windowBits, int level);
    // Releases the zlib state; the stream is no longer ready.
    void end();
    bool is_ready() const { return ready_; }
    int mode() const { return mode_; }

    // Compresses the piece and appends what it gives to the output. A piece that is not the last
    // ends with a full flush (sync flush in sync-flush mode), so its output can be read up to its
    // end; the last piece finishes the stream (framing trailer included). An empty piece that is
    // not the last does nothing. False when the stream is not ready, was already finished, or
    // zlib reports an error; what was appended before stays in the output.
    bool compress_piece(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output, int pieceFlags);

private:
    bool ready_ = false;
    bool finished_ = false;
    z_stream stream_{};
    int mode_ = 0;
};

} // namespace ZuvoSrv
