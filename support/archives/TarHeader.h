// The layout of a tar header block and the octal number fields it carries.
#pragma once

#include "support/files/ArchiveFile.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZuvoSrv::File {

// Offsets and lengths of the header fields (every block is archiveBlockSize bytes).
namespace TarField {
inline constexpr std::size_t nameOffset = 0;
inline constexpr std::size_t nameLength = 100;
inline constexpr std::size_t modeOffset = 100;
inline constexpr std::size_t ownerOffset = 108;
inline constexpr std::size_t groupOffset = 116;
inline constexpr std::size_t idLength = 8;
inline constexpr std::size_t sizeOffset = 124;
inline constexpr std::size_t sizeLength = 12;
inline constexpr std::size_t timeOffset = 136;
inline constexpr std::size_t timeLength = 12;
inline constexpr std::size_t checksumOffset = 148;
inline constexpr std::size_t checksumLength = 8;
inline constexpr std::size_t typeOffset = 156;
} // namespace TarField

inline constexpr char tarTypeFile = '0';
inline constexpr char tarTypeDirectory = '5';

// The largest data size that the 11 octal digits of the size field hold (8 GiB - 1).
inline constexpr std::uint64_t maxTarEntrySize = (std::uint64_t{1} << 33) - 1;

// Reads length characters as octal: spaces are skipped and every other character adds its low
// three bits (a NUL adds 0), without any check; bits shifted beyond 64 are lost. For fields that
// are known to be well formed.
std::uint64_t parse_octal(const char* text, std::size_t length);

// The checked reading of a header number: optional leading spaces, at least one octal digit,
// then the end of the field or a space or NUL, after which only spaces and NULs may follow.
// False for anything else and for a value beyond 64 bits; value is written only on success.
bool try_parse_octal(const char* text, std::size_t length, std::uint64_t& value);

// Writes exactly digits octal digits, zero-padded, most significant first; higher bits of the
// value are dropped.
void write_octal(char* buffer, std::uint64_t value, std::size_t digits);

bool is_zero_block(std::span<const std::uint8_t, archiveBlockSize> block);

// The sums a header's checksum field may hold: all 512 bytes with the checksum field counted as
// eight spaces, added as unsigned bytes (the standard) and as signed bytes (some old writers).
struct TarChecksums {
    std::uint64_t asUnsigned = 0;
    std::int64_t asSigned = 0;
};
TarChecksums tar_header_checksums(std::span<const std::uint8_t, archiveBlockSize> block);

} // namespace ZuvoSrv::File
