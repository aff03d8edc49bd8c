// File status records (modification time, size, attribute bits, kind) and FileContent: a whole
// file, or a tar archive entry, held in memory.
#pragma once

#include "support/files/FileHandle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv::File {

// Attribute bits in the Windows numbering that the records carry. On POSIX a path is
// read-only when none of its write permission bits is set.
inline constexpr std::uint32_t attributeReadOnly = 0x1;
inline constexpr std::uint32_t attributeDirectory = 0x10;
inline constexpr std::uint32_t attributeNormal = 0x80;
inline constexpr std::uint32_t invalidAttributes = 0xFFFFFFFF;

// Kinds of FileStatus::kind; kindReadOnly is added for a read-only file or directory.
inline constexpr std::uint32_t kindFile = 0;
inline constexpr std::uint32_t kindDirectory = 1;
inline constexpr std::uint32_t kindMissing = 2;
inline constexpr std::uint32_t kindReadOnly = 8;

struct FileStatus {
    std::int64_t modificationTime = 0; // seconds since 1970
    std::uint64_t size = 0;            // bytes
    std::uint32_t attributes = 0;
    std::uint32_t kind = 0;
};

// invalidAttributes gives kindMissing; otherwise the directory bit gives kindDirectory or
// kindFile, and the read-only bit adds kindReadOnly.
FileStatus make_file_status(std::uint32_t attributes, std::int64_t modificationTime, std::uint64_t size);

struct FileContent {
    FileStatus status; // load() sets only the size
    std::string path;
    std::vector<std::uint8_t> bytes;

    // Every number 0, path and bytes empty.
    void clear();
    // The whole file at the handle's path (see read_all); on success status.size is the number
    // of bytes held (in text mode including the trailing NUL byte).
    bool load(const FileHandle& handle, bool binary);
    bool load(const std::string& path, bool binary);
};

} // namespace ZuvoSrv::File
