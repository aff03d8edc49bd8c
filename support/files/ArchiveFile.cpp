// Tar archive files: end blocks, plain or gzip writing (through DeflateStream), header helpers.
#include "support/files/ArchiveFile.h"

#include "support/compression/DeflateStream.h"
#include "support/files/FileIo.h"

#include <algorithm>

namespace ZuvoSrv::File {
namespace {

constexpr int compressionLevel = 9;
// The archive goes to the compression stream in pieces of at most this many bytes.
constexpr std::size_t pieceSize = 4095;

// The whole archive as one gzip stream, fed piece by piece.
bool gzip_compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output)
{
    DeflateStream stream;
    if (!stream.init(gzipWindowBits, compressionLevel)) {
        return false;
    }
    std::size_t position = 0;
    bool compressed = true;
    do {
        const std::size_t count = std::min(pieceSize, input.size() - position);
        const int flags = (position == 0 ? pieceFirst : 0) | (position + count == input.size() ? pieceLast : 0);
        compressed = stream.compress_piece(std::span(input).subspan(position, count), output, flags);
        position += count;
    } while (compressed && position < input.size());
    stream.end();
    return compressed;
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
