// Tar archive files: end blocks, plain or gzip writing, header helpers.
#include "support/files/ArchiveFile.h"

#include "support/files/FileIo.h"

#include <algorithm>
#include <zlib.h>

namespace ZuvoSrv::File {
namespace {

// gzip framing (window bits 15 + 16) at the best compression level.
constexpr int gzipWindowBits = 31;
constexpr int compressionLevel = 9;
constexpr std::size_t pieceSize = 4095;

// The whole input as one gzip stream, fed in pieces of at most pieceSize bytes.
bool gzip_compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output)
{
    z_stream stream{};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, gzipWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    std::uint8_t buffer[16384];
    std::size_t position = 0;
    int result = Z_OK;
    for (bool last = false; !last && result != Z_STREAM_ERROR;) {
        const std::size_t count = std::min(pieceSize, input.size() - position);
        last = position + count == input.size();
        stream.next_in = const_cast<Bytef*>(input.data() + position);
        stream.avail_in = static_cast<uInt>(count);
        position += count;
        // Until the piece is consumed (and, for the last one, the stream is finished).
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) {
                break;
            }
            output.insert(output.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

void append_archive_end(std::vector<std::uint8_t>& archive)
{
    archive.insert(archive.end(), 2 * archiveBlockSize, std::uint8_t{0});
}

bool write_archive_file(std::vector<std::uint8_t>& archive, const std::string& path, bool compress)
{
    append_archive_end(archive);
    if (!compress) {
        return write_file(archive, path, OpenMode::Write);
    }
    // Compressed before the file is opened, so that a failure leaves an existing file as it is.
    std::vector<std::uint8_t> compressed;
    if (!gzip_compress(archive, compressed)) {
        return false;
    }
    return write_file(compressed, path, OpenMode::Write);
}

bool write_archive_file(std::vector<std::uint8_t>& archive, const FileHandle& handle, bool compress)
{
    return write_archive_file(archive, handle.path(), compress);
}

void clear_archive_header(std::span<std::uint8_t, archiveBlockSize> block)
{
    std::fill(block.begin(), block.end(), std::uint8_t{0});
}

std::uint64_t archive_entry_size(std::span<const std::uint8_t, archiveBlockSize> block)
{
    constexpr std::size_t sizeOffset = 124;
    constexpr std::size_t sizeDigits = 11;
    std::uint64_t value = block[sizeOffset] & 7U;
    for (std::size_t i = 1; i < sizeDigits; ++i) {
        const std::uint8_t c = block[sizeOffset + i];
        if (c != ' ') {
            value = (value << 3) | (c & 7U);
        }
    }
    return value;
}

} // namespace ZuvoSrv::File
