// Reading tar entries: header checks, names, data, directories, PaxHeader entries, gzip files.
#include "support/archives/TarReader.h"

#include "support/archives/TarHeader.h"
#include "support/files/FileIo.h"
#include "support/strings/StringCompare.h"

#include <algorithm>
#include <cstring>

namespace ZuvoSrv::File {
namespace {

const char* field_at(const std::uint8_t* header, std::size_t offset)
{
    return reinterpret_cast<const char*>(header + offset);
}

bool checksum_matches(std::span<const std::uint8_t, archiveBlockSize> header, std::uint64_t stored)
{
    const TarChecksums sums = tar_header_checksums(header);
    // Either convention is accepted: the stored value is compared with the unsigned sum and,
    // reinterpreted as signed, with the signed sum.
    return stored == sums.asUnsigned || static_cast<std::int64_t>(stored) == sums.asSigned;
}

// The header checks in the order that names the most telling fault first.
TarReadStatus check_header(std::span<const std::uint8_t, archiveBlockSize> header, std::uint64_t& size)
{
    std::uint64_t stored = 0;
    // Checksum first: the size field is only trusted once the whole header is known to match its
    // sum.
    if (!try_parse_octal(field_at(header.data(), TarField::checksumOffset), TarField::checksumLength, stored)) {
        return TarReadStatus::BadNumber;
    }
    if (!checksum_matches(header, stored)) {
        return TarReadStatus::BadChecksum;
    }
    if (!try_parse_octal(field_at(header.data(), TarField::sizeOffset), TarField::sizeLength, size)) {
        return TarReadStatus::BadNumber;
    }
    // Every name must carry a NUL within its 100-byte field; a name filling all 100 bytes is
    // refused.
    if (std::memchr(header.data() + TarField::nameOffset, 0, TarField::nameLength) == nullptr) {
        return TarReadStatus::UnterminatedName;
    }
    // Ended stands for success here; parse_tar_entry treats any other value as the fault to
    // report.
    return TarReadStatus::Ended; // no fault
}

} // namespace

bool is_tar_failure(TarReadStatus status)
{
    return status != TarReadStatus::Ended && status != TarReadStatus::EndOfData;
}

const char* tar_read_status_text(TarReadStatus status)
{
    switch (status) {
    case TarReadStatus::Ended: return "The archive ends with a zero block";
    case TarReadStatus::EndOfData: return "The archive ends after its last entry without end blocks";
    case TarReadStatus::Truncated: return "The archive ends inside an entry";
    case TarReadStatus::BadNumber: return "A header field is not an octal number";
    case TarReadStatus::BadChecksum: return "A header checksum does not match";
    case TarReadStatus::UnterminatedName: return "An entry name fills its field without a terminating NUL";
    case TarReadStatus::Unreadable: return "The archive file cannot be read";
    case TarReadStatus::BadCompression: return "The compressed archive is corrupt or truncated";
    case TarReadStatus::TooLarge: return "The compressed archive inflates beyond the limit";
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return "Unknown archive status";
}

std::uint64_t parse_tar_entry(const std::uint8_t* start, const std::uint8_t* end, FileContent& entry)
{
    TarReadStatus status;
    return parse_tar_entry(start, end, entry, status);
}

std::uint64_t parse_tar_entry(const std::uint8_t* start, const std::uint8_t* end, FileContent& entry,
                              TarReadStatus& status)
{
    // Cleared first so that every early return leaves an empty record.
    entry.clear();
    // A start at or past end gives 0 rather than a wrapped pointer difference.
    const std::size_t remaining = start < end ? static_cast<std::size_t>(end - start) : 0;
    if (remaining == 0) {
        status = TarReadStatus::EndOfData;
        return 0;
    }
    if (remaining < archiveBlockSize) {
        status = TarReadStatus::Truncated;
        return 0;
    }
    const std::span<const std::uint8_t, archiveBlockSize> header(start, archiveBlockSize);
    // Tested before the header checks, so the all-zero end block is not reported as a checksum
    // fault.
    if (is_zero_block(header)) {
        status = TarReadStatus::Ended;
        return 0;
    }
    // A header needs something after it, as the archive's own end blocks at least.
    if (remaining == archiveBlockSize) {
        status = TarReadStatus::Truncated;
        return 0;
    }
    std::uint64_t size = 0;
    status = check_header(header, size);
    if (status != TarReadStatus::Ended) {
        return 0;
    }
    // Compared with the bytes after the header, not the padded length, so a last entry missing its
    // padding is still read; remaining exceeds 512 here, so the subtraction cannot wrap.
    if (size > remaining - archiveBlockSize) {
        status = TarReadStatus::Truncated;
        return 0;
    }
    const char* name = field_at(start, TarField::nameOffset);
    entry.path.assign(name, ::strnlen(name, TarField::nameLength));
    entry.bytes.assign(start + archiveBlockSize, start + archiveBlockSize + size);
    entry.status.size = size;
    // A directory gets the kindDirectory bit and a trailing slash, added only if missing.
    if (start[TarField::typeOffset] == static_cast<std::uint8_t>(tarTypeDirectory)) {
        entry.status.kind |= kindDirectory;
        if (!ends_with_char(entry.path, '/')) {
            entry.path += '/';
        }
    }
    // Example: size 1000 gives 512 + 2 * 512 = 1536; size 0 gives 512, so an entry that was read
    // never returns 0.
    return archiveBlockSize + (size + archiveBlockSize - 1) / archiveBlockSize * archiveBlockSize;
}

std::uint64_t TarRange::next_entry(FileContent& entry)
{
    const std::uint64_t length = parse_tar_entry(start_, end_, entry, status_);
    // Capped at the bytes left: with 1500 bytes left and a length of 1536 the range moves to end,
    // and the next call reports EndOfData.
    start_ += std::min<std::uint64_t>(length, static_cast<std::uint64_t>(end_ - start_));
    return length;
}

std::vector<FileContent> read_tar_entries(std::span<const std::uint8_t> bytes)
{
    TarReadStatus status;
    return read_tar_entries(bytes, status);
}

std::vector<FileContent> read_tar_entries(std::span<const std::uint8_t> bytes, TarReadStatus& status)
{
    std::vector<FileContent> entries;
    TarRange range(bytes);
    FileContent entry;
    // Stops at the first call that reads nothing; entry is reused after a move because
    // parse_tar_entry clears it first.
    while (range.next_entry(entry) != 0) {
        if (!ends_with(entry.path, "@PaxHeader")) {
            entries.push_back(std::move(entry));
        }
    }
    status = range.status();
    return entries;
}

std::vector<FileContent> read_tar_file(const std::string& path, bool gzip)
{
    TarReadStatus status;
    return read_tar_file(path, gzip, status);
}

std::vector<FileContent> read_tar_file(const std::string& path, bool gzip, TarReadStatus& status,
                                       std::size_t maxInflated)
{
    std::vector<std::uint8_t> bytes;
    if (!read_all(bytes, path, true)) {
        status = TarReadStatus::Unreadable;
        return {};
    }
    if (!gzip) {
        return read_tar_entries(bytes, status);
    }
    std::vector<std::uint8_t> inflated;
    // Mode 0 means the stream must reach its end to succeed, so a truncated gzip file fails here.
    if (!decompress_buffer(bytes, inflated, gzipWindowBits, 0, maxInflated)) {
        // On overflow decompress_buffer cuts the output back to exactly maxOutput bytes, so a size
        // at the limit marks TooLarge; anything shorter is reported as BadCompression.
        status = inflated.size() >= maxInflated ? TarReadStatus::TooLarge : TarReadStatus::BadCompression;
        return {};
    }
    // The compressed bytes are released before parsing, since the entries copy their data out of
    // the inflated buffer.
    bytes.clear();
    bytes.shrink_to_fit();
    return read_tar_entries(inflated, status);
}

} // namespace ZuvoSrv::File
