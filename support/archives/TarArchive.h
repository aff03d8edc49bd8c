// TarArchive: a tar archive built in memory, entry by entry (write it out with
// write_archive_file, which adds the end blocks).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

// Each entry is a header block (old-style tar: no magic, regular file, mode 100777, owner and
// group 0, the current time) followed by the data padded with zero bytes to whole blocks.
// Used by one thread at a time.
class TarArchive {
public:
    std::vector<std::uint8_t> bytes;
    std::uint64_t entryCount = 0;

    // False, and nothing appended, for a name of 100 bytes or more, a name holding a NUL byte
    // (the reader would cut it there) and data too large for the size field (8 GiB or more).
    bool add_entry(std::span<const std::uint8_t> data, const std::string& name);
    // The whole file at the path as an entry named by the path, less the prefix when the prefix is
    // not empty and the path starts with it. False when the file cannot be read or add_entry
    // refuses the name.
    bool add_file(const std::string& path, const std::string& prefix);
};

} // namespace ZuvoSrv::File
