// Writing a tar archive built in memory to a file (plain or gzip-compressed) and the two tar
// header helpers that the archive code shares with the file layer.
#pragma once

#include "support/files/FileHandle.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

inline constexpr std::size_t archiveBlockSize = 512;

// Appends the two zero blocks (1,024 bytes) that end a tar archive.
void append_archive_end(std::vector<std::uint8_t>& archive);

// Appends the end blocks to the archive (the vector keeps them) and writes it to the path:
// as it is, or gzip-compressed at level 9. False when the file cannot be opened, the
// compression fails or not every byte was written.
bool write_archive_file(std::vector<std::uint8_t>& archive, const std::string& path, bool compress);
bool write_archive_file(std::vector<std::uint8_t>& archive, const FileHandle& handle, bool compress);

// Sets all 512 bytes of a header block to zero.
void clear_archive_header(std::span<std::uint8_t, archiveBlockSize> block);

// The size field of a tar header: the 11 characters at offsets 124..134 read as octal from left
// to right; a blank after the first character is skipped, every other character counts with its
// low three bits.
std::uint64_t archive_entry_size(std::span<const std::uint8_t, archiveBlockSize> block);

} // namespace ZuvoSrv::File
