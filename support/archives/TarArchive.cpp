// Building tar entries: header fields, checksum, padded data.
#include "support/archives/TarArchive.h"

#include "support/archives/TarHeader.h"
#include "support/files/FileIo.h"
#include "support/strings/StringEdit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace ZuvoSrv::File {

// Fills a zeroed header block field by field, checksums it last, then appends header, data and
// zero padding; a refused entry leaves bytes and entryCount untouched.
bool TarArchive::add_entry(std::span<const std::uint8_t> data, const std::string& name)
{
    // At most 99 name bytes keep a zero byte in the 100-byte field, which the reader requires.
    if (name.size() >= TarField::nameLength || name.find('\0') != std::string::npos || data.size() > maxTarEntrySize) {
        return false;
    }
    std::array<std::uint8_t, archiveBlockSize> header{};
    char* field = reinterpret_cast<char*>(header.data());
    std::memcpy(field + TarField::nameOffset, name.data(), name.size());
    std::memcpy(field + TarField::modeOffset, "00100777", TarField::idLength);
    write_octal(field + TarField::ownerOffset, 0, TarField::idLength);
    write_octal(field + TarField::groupOffset, 0, TarField::idLength);
    // Eleven digits with the twelfth byte left zero; example: 1000 bytes give 00000001750.
    write_octal(field + TarField::sizeOffset, data.size(), TarField::sizeLength - 1);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock reading before the epoch is written as 0, not wrapped.
    write_octal(field + TarField::timeOffset, static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)),
                TarField::timeLength - 1);
    header[TarField::typeOffset] = static_cast<std::uint8_t>(tarTypeFile);
    // Runs after every other field is set; the checksum field is summed as spaces, so its zero
    // bytes do not count.
    write_octal(field + TarField::checksumOffset, tar_header_checksums(header).asUnsigned, TarField::checksumLength);

    // Example: 1000 bytes give 512 - 488 = 24; the outer modulo makes a whole-block size such as
    // 1024 pad 0, not 512.
    const std::size_t padding = (archiveBlockSize - data.size() % archiveBlockSize) % archiveBlockSize;
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), padding, std::uint8_t{0});
    ++entryCount;
    return true;
}

bool TarArchive::add_file(const std::string& path, const std::string& prefix)
{
    std::vector<std::uint8_t> data;
    if (!read_all(data, path, true)) {
        return false;
    }
    std::string name = path;
    if (!prefix.empty()) {
        remove_prefix(name, prefix);
    }
    return add_entry(data, name);
}

} // namespace ZuvoSrv::File
