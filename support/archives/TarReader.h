// Reading the entries of a tar archive held in memory or in a (gzip-compressed) file. Archives
// are outside data: every field is checked before use, nothing is read beyond the bytes given,
// and entry names are reported as they stand (with "..", a leading "/" and all); nothing here
// writes a file.
#pragma once

#include "support/compression/BufferCompression.h"
#include "support/files/FileContent.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

// Why reading stopped. Ended and EndOfData are the normal ends; the others are faults.
enum class TarReadStatus {
    Ended,            // a zero block ends the archive
    EndOfData,        // the bytes ran out after a whole entry, without end blocks
    Truncated,        // a header, or the data its size field promises, runs past the end
    BadNumber,        // the size or checksum field is not an octal number
    BadChecksum,      // the checksum field does not match the header
    UnterminatedName, // no NUL in the 100 bytes of the name field
    Unreadable,       // the archive file cannot be read
    BadCompression,   // the gzip stream is corrupt or truncated
    TooLarge,         // the gzip stream inflates to more than the limit
};

bool is_tar_failure(TarReadStatus status);
// An English sentence for logs and messages.
const char* tar_read_status_text(TarReadStatus status);

// Reads the entry whose header starts at start: the record gets the name (up to the first NUL; a
// directory entry, type 5, gets a trailing "/" and bit 0 of its kind), the data and its size.
// Returns the entry's length in the archive, 512 plus the data rounded up to whole blocks (the
// padding of a last entry may be missing: advance by no more than end - start), or 0 when no
// entry was read: the record is then empty and status says why. A header needs more than 512
// bytes from start; a zero block ends the archive.
std::uint64_t parse_tar_entry(const std::uint8_t* start, const std::uint8_t* end, FileContent& entry);
std::uint64_t parse_tar_entry(const std::uint8_t* start, const std::uint8_t* end, FileContent& entry,
                              TarReadStatus& status);

// A walk over the entries of archive bytes that the caller keeps alive.
class TarRange {
public:
    TarRange(const std::uint8_t* start, const std::uint8_t* end) : start_(start), end_(end) {}
    explicit TarRange(std::span<const std::uint8_t> bytes) : TarRange(bytes.data(), bytes.data() + bytes.size()) {}

    // parse_tar_entry at the current position, then moves past the entry (never beyond the end).
    std::uint64_t next_entry(FileContent& entry);
    // Why the last next_entry read nothing (Ended before the first call).
    TarReadStatus status() const { return status_; }

private:
    const std::uint8_t* start_;
    const std::uint8_t* end_;
    TarReadStatus status_ = TarReadStatus::Ended;
};

// Every entry in archive order, up to the end or the first fault; entries whose name ends with
// "@PaxHeader" are left out (their content is not interpreted).
std::vector<FileContent> read_tar_entries(std::span<const std::uint8_t> bytes);
std::vector<FileContent> read_tar_entries(std::span<const std::uint8_t> bytes, TarReadStatus& status);

// The entries of the archive file, inflated first when gzip is set (at most maxInflated bytes).
// A file that cannot be read, or a gzip stream that is corrupt or too large, gives no entries.
std::vector<FileContent> read_tar_file(const std::string& path, bool gzip);
std::vector<FileContent> read_tar_file(const std::string& path, bool gzip, TarReadStatus& status,
                                       std::size_t maxInflated = defaultInflateLimit);

} // namespace ZuvoSrv::File
