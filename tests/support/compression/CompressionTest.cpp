// Buffer compression and DeflateStream: round trips in every framing and mode, pieces, sync-flush
// messages, bad and oversized input, and the machine's gzip as the peer in both directions.
#include "support/compression/BufferCompression.h"

#include "tests/support/files/RunCommand.h"
#include "tests/support/files/TempDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

namespace ZuvoSrv {
namespace compression_test {

using Bytes = std::vector<std::uint8_t>;
using testing::run_command;
using testing::shell_quoted;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compressible: words repeated with variations.
Bytes sample(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The 20-character phrase repeats, and every 997 bytes each char shifts by 0, 1 or 2, so
        // the data compresses well without being a single repeat.
        bytes[i] = static_cast<std::uint8_t>("the quick brown fox "[i % 20] + (i / 997) % 3);
    }
    return bytes;
}

Bytes random_bytes(std::size_t size)
{
    // The fixed seed makes every call yield the same sequence, so shorter results are prefixes of
    // longer ones.
    std::mt19937 generator(42);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The four bytes that end a zlib sync flush: an empty stored block.
const Bytes syncTail{0x00, 0x00, 0xFF, 0xFF};

TEST(BufferCompression, RoundTripsInEveryFramingAndSize)
{
    const struct {
        const char* label;
        Bytes input;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"four bytes", text_bytes("abcd")},
        {"four inflate buffers", sample(200000)},
        {"incompressible", random_bytes(300000)},
    };
    // gzipWindowBits gives gzip framing, 15 a zlib wrapper and -15 raw deflate; level 0 stores the
    // data without compressing it.
    for (int windowBits : {gzipWindowBits, 15, -15}) {
        for (int level : {0, 1, 9}) {
            for (const auto& in : inputs) {
                const std::string label =
                    std::string(in.label) + " bits " + std::to_string(windowBits) + " level " + std::to_string(level);
                // The 0xEE sentinel shows that compress_buffer appends its output rather than
                // replacing what is already there.
                Bytes packed{0xEE};
                ASSERT_TRUE(compress_buffer(in.input, packed, level, windowBits, 0)) << label;
                ASSERT_EQ(packed[0], 0xEE) << label; // appended, not replaced
                packed.erase(packed.begin());
                if (windowBits == gzipWindowBits) {
                    // Even empty input yields at least the 10-byte gzip header and the 8-byte
                    // trailer.
                    ASSERT_GE(packed.size(), 18U) << label;
                    EXPECT_EQ(packed[0], 0x1F) << label;
                    EXPECT_EQ(packed[1], 0x8B) << label;
                }
                // Decompression also appends, after the "kept" already in the buffer.
                Bytes unpacked = text_bytes("kept");
                EXPECT_TRUE(decompress_buffer(packed, unpacked, windowBits, 0)) << label;
                EXPECT_EQ(unpacked, concat(text_bytes("kept"), in.input)) << label;
            }
        }
    }
}

TEST(DeflateStream, PiecesEndReadableAndTheLastFinishesTheStream)
{
    const Bytes first = sample(10000);
    const Bytes second = random_bytes(3000);
    const Bytes third{0x7A};
    DeflateStream stream;
    Bytes packed;
    // compress_piece fails until init succeeds.
    EXPECT_FALSE(stream.compress_piece(first, packed, pieceFirst)); // not initialised
    ASSERT_TRUE(stream.init(gzipWindowBits, 9));

    ASSERT_TRUE(stream.compress_piece(first, packed, pieceFirst));
    // A full flush: what is there so far inflates to the first piece, though the stream goes on.
    Bytes sofar;
    // With deflateSyncFlush, decompress_buffer accepts a stream that has not yet ended; with 0 it
    // requires the end of the stream.
    EXPECT_TRUE(decompress_buffer(packed, sofar, gzipWindowBits, deflateSyncFlush));
    EXPECT_EQ(sofar, first);
    EXPECT_FALSE(decompress_buffer(packed, sofar, gzipWindowBits, 0)); // no end yet

    const std::size_t size = packed.size();
    // An empty middle piece appends nothing.
    EXPECT_TRUE(stream.compress_piece({}, packed, 0));
    EXPECT_EQ(packed.size(), size);
    ASSERT_TRUE(stream.compress_piece(second, packed, 0));
    ASSERT_TRUE(stream.compress_piece(third, packed, pieceLast));  // a one-byte last piece
    // After the last piece, further pieces are refused.
    EXPECT_FALSE(stream.compress_piece(third, packed, pieceLast)); // finished
    Bytes all;
    EXPECT_TRUE(decompress_buffer(packed, all, gzipWindowBits, 0));
    EXPECT_EQ(all, concat(concat(first, second), third));

    // Once the stream has finished, init refuses to start it again and the stream reports that it
    // is not ready.
    EXPECT_FALSE(stream.init(gzipWindowBits, 10));
    EXPECT_FALSE(stream.is_ready());
}

TEST(DeflateStream, SyncFlushPiecesAreMessagesSharingOneWindow)
{
    const Bytes one = text_bytes("{\"name\": \"pump\", \"speed\": 1200, \"state\": \"running\"}");
    const Bytes two = text_bytes("{\"name\": \"pump\", \"speed\": 1250, \"state\": \"running\"}");
    // Raw deflate with pieces cut at sync flushes, as messages that all share one compression
    // window.
    DeflateStream stream(deflateSyncFlush);
    ASSERT_TRUE(stream.init(-15, 9));
    Bytes first;
    Bytes second;
    ASSERT_TRUE(stream.compress_piece(one, first, pieceFirst));
    ASSERT_TRUE(stream.compress_piece(two, second, pieceLast)); // never finishes in this mode
    ASSERT_GE(first.size(), 4U);
    // The sync tail is stripped from each piece, so a reader has to put it back between pieces, as
    // the concat below does.
    EXPECT_NE(Bytes(first.end() - 4, first.end()), syncTail);
    // The second message is smaller because it can refer back to the first, which is still in the
    // shared window.
    EXPECT_LT(second.size(), first.size()); // the second refers back to the first

    Bytes out;
    EXPECT_TRUE(decompress_buffer(first, out, -15, deflateSyncFlush));
    EXPECT_EQ(out, one);
    out.clear();
    EXPECT_TRUE(decompress_buffer(concat(concat(first, syncTail), second), out, -15, deflateSyncFlush));
    EXPECT_EQ(out, concat(one, two));
    // The same data read as a complete stream is not one.
    out.clear();
    // Without a final block, a read that requires the stream to end fails.
    EXPECT_FALSE(decompress_buffer(first, out, -15, 0));
}

// Builds a zlib stream that needs a preset dictionary; the output buffer is sized from
// deflateBound so that one Z_FINISH call completes the stream.
Bytes with_preset_dictionary(const Bytes& input)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    const Bytes dictionary = text_bytes("quick brown");
    deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    Bytes out(deflateBound(&stream, input.size()) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(BufferCompression, BadOrOversizedInputFailsWithinTheLimit)
{
    const Bytes data = sample(100000);
    Bytes packed;
    ASSERT_TRUE(compress_buffer(data, packed, 6, gzipWindowBits, 0));
    Bytes corrupt = packed;
    // Flipping a byte in the middle damages the deflate data.
    corrupt[packed.size() / 2] ^= 0x55;
    Bytes badCrc = packed;
    // The gzip trailer is a CRC-32 then the length, four bytes each, so size - 6 falls within the
    // CRC and leaves the deflate data intact.
    badCrc[packed.size() - 6] ^= 0x01;
    // 8 MiB of zeros packs into under 10000 bytes, a high ratio that the 1 MiB limit has to stop.
    Bytes zeros(8 << 20);
    Bytes bomb;
    ASSERT_TRUE(compress_buffer(zeros, bomb, 9, gzipWindowBits, 0));
    ASSERT_LT(bomb.size(), 10000U);

    // The default limit is far above anything these cases inflate, so for them it acts as no
    // limit.
    constexpr std::size_t unlimited = defaultInflateLimit;
    const struct {
        const char* label;
        Bytes input;
        int windowBits;
        std::size_t limit;
        bool ok;
        std::size_t maxOutput;
    } cases[] = {
        {"intact", packed, gzipWindowBits, unlimited, true, data.size()},
        {"exactly the limit", packed, gzipWindowBits, data.size(), true, data.size()},
        {"one byte over the limit", packed, gzipWindowBits, data.size() - 1, false, data.size() - 1},
        {"zip bomb", bomb, gzipWindowBits, 1 << 20, false, 1 << 20},
        {"corrupt", corrupt, gzipWindowBits, unlimited, false, data.size()},
        {"wrong checksum", badCrc, gzipWindowBits, unlimited, false, data.size()},
        {"truncated", Bytes(packed.begin(), packed.begin() + packed.size() / 3), gzipWindowBits, unlimited, false,
         data.size()},
        {"header only", Bytes(packed.begin(), packed.begin() + 10), gzipWindowBits, unlimited, false, 0},
        {"empty", {}, gzipWindowBits, unlimited, false, 0},
        {"not compressed", data, gzipWindowBits, unlimited, false, 0},
        {"gzip read as zlib", packed, 15, unlimited, false, 0},
        {"window bits zlib refuses", packed, 99, unlimited, false, 0},
        {"preset dictionary", with_preset_dictionary(data), 15, unlimited, false, 0},
    };
    for (const auto& c : cases) {
        // An exactly sized copy, so that a read beyond the input shows under AddressSanitizer.
        auto input = std::make_unique<std::uint8_t[]>(c.input.size());
        std::copy(c.input.begin(), c.input.end(), input.get());
        Bytes out;
        // Even a failing decompression must keep its output within maxOutput, which shows it stops
        // at the limit; with a limit of data.size() - 1, at most 99999 bytes come out.
        EXPECT_EQ(decompress_buffer({input.get(), c.input.size()}, out, c.windowBits, 0, c.limit), c.ok) << c.label;
        EXPECT_LE(out.size(), c.maxOutput) << c.label;
        if (c.ok) {
            // The content is compared only when decompression succeeded.
            EXPECT_EQ(out, data) << c.label;
        }
    }
}

TEST(BufferCompression, MachineGzipReadsOursAndWeReadItsOutput)
{
    testing::TempDirectory dir;
    // Compressible text followed by random bytes, so the stream has compressed blocks as well as
    // barely compressed ones.
    const Bytes data = concat(sample(150000), random_bytes(20000));
    Bytes packed;
    ASSERT_TRUE(compress_buffer(data, packed, 9, gzipWindowBits, 0));
    dir.write("ours.gz", std::string(packed.begin(), packed.end()));
    // gzip -dc writes the decompressed data to stdout, which is compared byte for byte.
    const auto unpacked = run_command("gzip -dc " + shell_quoted(dir / "ours.gz"));
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_TRUE(unpacked.output == std::string(data.begin(), data.end()));

    dir.write("theirs", std::string(data.begin(), data.end()));
    for (const char* level : {"-1", "-9"}) {
        // -n leaves the file name and timestamp out of the gzip header, and -c writes to stdout;
        // both the fastest and the strongest level are read back.
        const auto theirs = run_command(std::string("gzip -nc ") + level + " " + shell_quoted(dir / "theirs"));
        ASSERT_EQ(theirs.status, 0);
        Bytes out;
        EXPECT_TRUE(decompress_buffer(text_bytes(theirs.output), out, gzipWindowBits, 0)) << level;
        EXPECT_EQ(out, data) << level;
    }
}

} // namespace compression_test
} // namespace ZuvoSrv
